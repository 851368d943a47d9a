/* tls_wincert.cpp - trusted certificates and the peer certificate check of
 * tls_schannel.cpp, with the platform's certificate functions. */
#include "tls_wincert.h"
#include "tls_winlib.h"

#include <stdio.h>
#include <string.h>
#include <vector>

// Reads PEM certificates into a memory store and checks a peer certificate against them.
// FTlsLoadRoots fills the store that FTlsCertVerifies walks, and the destructor closes it;
// FTlsCertNamesIpv4 needs no store and looks only at the certificate's own names. The functions
// call through the table from Wintls(), which is NULL when binding failed, so PwintlslibBind must
// have succeeded before.
YBTLSROOTS::~YBTLSROOTS()
{
    if (hstore != NULL)
        Wintls()->CertCloseStore(hstore, 0);
}

namespace {
const char szBegin[] = "-----BEGIN CERTIFICATE-----";
const char szEnd[] = "-----END CERTIFICATE-----";

bool FReadFile(const std::string &szFile, std::string *psz)
{
    FILE *pf = fopen(szFile.c_str(), "rb");
    if (pf == NULL)
        return false;
    char rgb[4096];
    size_t c;
    while ((c = fread(rgb, 1, sizeof(rgb), pf)) > 0)
        psz->append(rgb, c);
    // fread gives 0 at the end of the file and on an error alike; ferror tells them apart and must
    // be asked before fclose.
    bool fOk = !ferror(pf);
    fclose(pf);
    return fOk;
}

// A NULL time means now; the call gives 0 inside the period, -1 before it and 1 after it.
bool FWithinValidity(PCCERT_CONTEXT pcert) { return Wintls()->CertVerifyTimeValidity(NULL, pcert->pCertInfo) == 0; }
} // namespace

bool FTlsLoadRoots(const std::string &szFile, YBTLSROOTS *proots)
{
    std::string sz;
    if (!FReadFile(szFile, &sz))
        return false;
    proots->hstore = Wintls()->CertOpenStore(CERT_STORE_PROV_MEMORY, 0, 0, 0, NULL);
    if (proots->hstore == NULL)
        return false;
    int ccert = 0;
    // A block that does not decode is skipped and the search goes on one byte further, so one bad
    // entry does not lose the others.
    for (size_t ib = sz.find(szBegin); ib != std::string::npos; ib = sz.find(szBegin, ib + 1)) {
        size_t ibEnd = sz.find(szEnd, ib);
        if (ibEnd == std::string::npos)
            break;
        // The block includes its end marker, without the NUL that sizeof counts: with ib 0 and
        // ibEnd 1000 it is 1000 + 26 - 1 = 1025 bytes.
        DWORD cbBlock = (DWORD)(ibEnd + sizeof(szEnd) - 1 - ib);
        DWORD cbDer = 0;
        // With no buffer the call only gives the decoded size; the second call fills a buffer of
        // that size.
        if (!Wintls()->CryptStringToBinaryA(sz.data() + ib, cbBlock, CRYPT_STRING_BASE64HEADER, NULL, &cbDer, NULL,
                                            NULL))
            continue;
        std::vector<BYTE> rgbDer(cbDer);
        if (!Wintls()->CryptStringToBinaryA(sz.data() + ib, cbBlock, CRYPT_STRING_BASE64HEADER, rgbDer.data(), &cbDer,
                                            NULL, NULL))
            continue;
        if (Wintls()->CertAddEncodedCertificateToStore(proots->hstore, X509_ASN_ENCODING, rgbDer.data(), cbDer,
                                             CERT_STORE_ADD_ALWAYS, NULL))
            ccert++;
    }
    return ccert > 0;
}

bool FTlsCertVerifies(PCCERT_CONTEXT pcert, const YBTLSROOTS &roots)
{
    if (pcert == NULL || roots.hstore == NULL || !FWithinValidity(pcert))
        return false;
    bool fOk = false;
    PCCERT_CONTEXT pcertRoot = NULL;
    while (!fOk && (pcertRoot = Wintls()->CertEnumCertificatesInStore(roots.hstore, pcertRoot)) != NULL) {
        /* A trusted certificate itself, or one it signed. */
        if (pcertRoot->cbCertEncoded == pcert->cbCertEncoded &&
            memcmp(pcertRoot->pbCertEncoded, pcert->pbCertEncoded, pcert->cbCertEncoded) == 0) {
            // Byte equality needs no signature check, and the dates were already checked on pcert.
            fOk = true;
        } else if (Wintls()->CertCompareCertificateName(X509_ASN_ENCODING, &pcert->pCertInfo->Issuer,
                                              &pcertRoot->pCertInfo->Subject) &&
                   FWithinValidity(pcertRoot)) {
            // The issuer name only picks the candidate; the signature, checked with the
            // candidate's key, decides. If it fails, the loop goes on, as several roots may share
            // a name.
            fOk = Wintls()->CryptVerifyCertificateSignatureEx(0, X509_ASN_ENCODING, CRYPT_VERIFY_CERT_SIGN_SUBJECT_CERT,
                                                    (void *)pcert, CRYPT_VERIFY_CERT_SIGN_ISSUER_CERT,
                                                    (void *)pcertRoot, 0, NULL) != FALSE;
        }
    }
    // The enumeration frees the context passed back to it, so one is left to free only when a
    // match ended the loop early.
    if (pcertRoot != NULL)
        Wintls()->CertFreeCertificateContext(pcertRoot);
    return fOk;
}

bool FTlsCertNamesIpv4(PCCERT_CONTEXT pcert, uint32_t ipv4)
{
    if (pcert == NULL)
        return false;
    PCERT_EXTENSION pext = Wintls()->CertFindExtension(szOID_SUBJECT_ALT_NAME2, pcert->pCertInfo->cExtension,
                                             pcert->pCertInfo->rgExtension);
    if (pext == NULL)
        return false;
    CERT_ALT_NAME_INFO *pinfo = NULL;
    DWORD cb = 0;
    if (!Wintls()->CryptDecodeObjectEx(X509_ASN_ENCODING, X509_ALTERNATE_NAME, pext->Value.pbData, pext->Value.cbData,
                             CRYPT_DECODE_ALLOC_FLAG, NULL, &pinfo, &cb))
        return false;
    bool fFound = false;
    for (DWORD i = 0; i < pinfo->cAltEntry && !fFound; i++) {
        const CERT_ALT_NAME_ENTRY &entry = pinfo->rgAltEntry[i];
        // The length test keeps 16-byte IPv6 entries out; ipv4 is already in network order, so its
        // bytes compare directly.
        fFound = entry.dwAltNameChoice == CERT_ALT_NAME_IP_ADDRESS && entry.IPAddress.cbData == 4 &&
                 memcmp(entry.IPAddress.pbData, &ipv4, 4) == 0;
    }
    // CRYPT_DECODE_ALLOC_FLAG made the decoder allocate pinfo, and LocalFree is its counterpart.
    LocalFree(pinfo);
    return fFound;
}
