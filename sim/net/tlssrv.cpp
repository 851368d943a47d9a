/* tlssrv.cpp - tlssrv.h with OpenSSL. */
#include "tlssrv.h"

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <errno.h>
#include <stdint.h>
#include <stdio.h>
#include <sys/socket.h>

// Makes a self-signed certificate and runs the server side of TLS on sockets that the caller
// keeps. FTlsMakeCert writes the key and certificate files, PtlssrvNew loads them into a context,
// and PtlsAccept makes each session from that context, reading through OpenSSL's socket BIO and
// writing through a custom one. OpenSSL's error queue belongs to the thread, so the calls empty it
// after use; a leftover entry would make a later SSL_get_error misjudge another session.
struct TLSSRV {
    SSL_CTX *pctx;
};

struct TLSSESS {
    SSL *pssl;
};

namespace {
/* "IP:a.b.c.d,IP:..." as the subject alternative name extension. */
bool FAddIpNames(X509 *px509, const std::vector<std::string> &rgszIp)
{
    if (rgszIp.empty())
        return true;
    // Extensions need a version 3 certificate.
    if (X509_set_version(px509, X509_VERSION_3) != 1)
        return false;
    std::string szNames;
    for (const std::string &szIp : rgszIp)
        szNames += (szNames.empty() ? "IP:" : ",IP:") + szIp;
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, px509, px509, NULL, NULL, 0);
    X509_EXTENSION *pext = X509V3_EXT_conf_nid(NULL, &ctx, NID_subject_alt_name, szNames.c_str());
    bool fOk = pext != NULL && X509_add_ext(px509, pext, -1) == 1;
    // X509_add_ext stores a copy, so this one is freed whether or not it was added; freeing NULL
    // does nothing.
    X509_EXTENSION_free(pext);
    return fOk;
}
} // namespace

bool FTlsMakeCert(const std::string &szKeyPath, const std::string &szCertPath, const char *szCn,
                  const std::vector<std::string> &rgszIp)
{
    EVP_PKEY *pkey = EVP_EC_gen("P-256");
    X509 *px509 = X509_new();
    bool fOk = pkey != NULL && px509 != NULL;
    if (fOk) {
        ASN1_INTEGER_set(X509_get_serialNumber(px509), 1);
        // Valid from one hour ago, so that a client whose clock runs a little behind accepts it,
        // to 604800 seconds (seven days) from now.
        X509_gmtime_adj(X509_getm_notBefore(px509), -3600);
        X509_gmtime_adj(X509_getm_notAfter(px509), 7L * 24 * 3600);
        X509_set_pubkey(px509, pkey);
        X509_NAME *pname = X509_get_subject_name(px509);
        X509_NAME_add_entry_by_txt(pname, "CN", MBSTRING_ASC, (const unsigned char *)szCn, -1, -1, 0);
        X509_set_issuer_name(px509, pname);
        // The signature covers the extensions, so the names must be in place before signing.
        // X509_sign returns the signature's length, hence the test for more than 0.
        fOk = FAddIpNames(px509, rgszIp) && X509_sign(px509, pkey, EVP_sha256()) > 0;
    }
    FILE *pfKey = fOk ? fopen(szKeyPath.c_str(), "wb") : NULL;
    FILE *pfCert = fOk ? fopen(szCertPath.c_str(), "wb") : NULL;
    fOk = pfKey != NULL && pfCert != NULL && PEM_write_PrivateKey(pfKey, pkey, NULL, NULL, 0, NULL, NULL) == 1 &&
          PEM_write_X509(pfCert, px509) == 1;
    // fclose comes first in the condition so that the file is closed even after a failure; its
    // result counts because buffered bytes may be written only here.
    if (pfKey != NULL)
        fOk = fclose(pfKey) == 0 && fOk;
    if (pfCert != NULL)
        fOk = fclose(pfCert) == 0 && fOk;
    X509_free(px509);
    EVP_PKEY_free(pkey);
    ERR_clear_error();
    return fOk;
}

TLSSRV *PtlssrvNew(const std::string &szKeyPath, const std::string &szCertPath)
{
    SSL_CTX *pctx = SSL_CTX_new(TLS_server_method());
    if (pctx == NULL)
        return NULL;
    // The certificate is loaded first: OpenSSL then checks the private key against it and refuses
    // one that does not match.
    if (SSL_CTX_use_certificate_file(pctx, szCertPath.c_str(), SSL_FILETYPE_PEM) != 1 ||
        SSL_CTX_use_PrivateKey_file(pctx, szKeyPath.c_str(), SSL_FILETYPE_PEM) != 1) {
        SSL_CTX_free(pctx);
        ERR_clear_error();
        return NULL;
    }
    return new TLSSRV{pctx};
}

void TlssrvFree(TLSSRV *psrv)
{
    if (psrv == NULL)
        return;
    SSL_CTX_free(psrv->pctx);
    delete psrv;
}

/*
 * The records go out through a BIO of ours that sends with MSG_NOSIGNAL:
 * OpenSSL's socket BIO writes with write(2), and a client that has closed
 * or reset the connection would raise SIGPIPE in whatever program embeds
 * the server (a test suite, not only korsim, which ignores the signal).
 * The write then fails like any broken connection. Records are read through
 * the socket BIO as usual.
 */
int BioSendWrite(BIO *pbio, const char *pb, size_t cb, size_t *pcb)
{
    BIO_clear_retry_flags(pbio);
    int fd = (int)(intptr_t)BIO_get_data(pbio);
    ssize_t c;
    do
        c = send(fd, pb, cb, MSG_NOSIGNAL);
    while (c < 0 && errno == EINTR);
    if (c < 0) {
        if (errno == EAGAIN || errno == EWOULDBLOCK)
            BIO_set_retry_write(pbio);
        return 0;
    }
    *pcb = size_t(c);
    return 1;
}

// OpenSSL flushes its write BIO during the hand-shake and takes a refusal as an error, so flush
// must report success although nothing is buffered here.
long BioSendCtrl(BIO *, int cmd, long, void *) { return cmd == BIO_CTRL_FLUSH ? 1 : 0; }

int BioSendCreate(BIO *pbio)
{
    // OpenSSL refuses to write to a BIO that is not marked as initialised.
    BIO_set_init(pbio, 1);
    return 1;
}

BIO *PbioSend(int fd)
{
    // Built once, on first use, and shared by the sessions of all threads; C++ guards the
    // initialisation of a local static.
    static BIO_METHOD *pbiometh = [] {
        BIO_METHOD *pm = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "korsim send");
        if (pm != NULL && (BIO_meth_set_write_ex(pm, BioSendWrite) != 1 || BIO_meth_set_ctrl(pm, BioSendCtrl) != 1 ||
                           BIO_meth_set_create(pm, BioSendCreate) != 1)) {
            BIO_meth_free(pm);
            pm = NULL;
        }
        return pm;
    }();
    BIO *pbio = pbiometh != NULL ? BIO_new(pbiometh) : NULL;
    if (pbio != NULL)
        BIO_set_data(pbio, (void *)(intptr_t)fd);
    return pbio;
}

/* Gives pssl its read and write BIOs on fd; false when either could not be
 * made (pssl then owns neither). */
bool FSetBios(SSL *pssl, int fd)
{
    BIO *pbioRead = BIO_new_socket(fd, BIO_NOCLOSE);
    BIO *pbioWrite = PbioSend(fd);
    if (pbioRead == NULL || pbioWrite == NULL) {
        BIO_free(pbioRead);
        BIO_free(pbioWrite);
        return false;
    }
    // From here pssl owns both BIOs and SSL_free frees them. Neither closes fd, which stays with
    // the caller.
    SSL_set_bio(pssl, pbioRead, pbioWrite);
    return true;
}

TLSSESS *PtlsAccept(TLSSRV *psrv, int fd)
{
    SSL *pssl = SSL_new(psrv->pctx);
    if (pssl == NULL || !FSetBios(pssl, fd) || SSL_accept(pssl) != 1) {
        if (pssl != NULL)
            SSL_free(pssl);
        ERR_clear_error();
        return NULL;
    }
    return new TLSSESS{pssl};
}

long CbTlsRead(TLSSESS *psess, void *pb, size_t cb)
{
    size_t c = 0;
    if (SSL_read_ex(psess->pssl, pb, cb, &c) == 1)
        return (long)c;
    // SSL_get_error looks at the error queue, so it has to run before the queue is cleared. Only a
    // close-notify from the peer counts as an orderly end (0).
    int err = SSL_get_error(psess->pssl, 0);
    ERR_clear_error();
    return err == SSL_ERROR_ZERO_RETURN ? 0 : -1;
}

bool FTlsWriteAll(TLSSESS *psess, const void *pb, size_t cb)
{
    size_t c = 0;
    // Zero bytes succeed without a call, as OpenSSL does not define a write of length 0. Without
    // partial-write mode, success means that the whole buffer was written.
    bool f = cb == 0 || SSL_write_ex(psess->pssl, pb, cb, &c) == 1;
    ERR_clear_error();
    return f;
}

size_t CbTlsPending(TLSSESS *psess) { return size_t(SSL_pending(psess->pssl)); }

void TlsEnd(TLSSESS *psess)
{
    if (psess == NULL)
        return;
    // Called once, this sends close-notify without waiting for the peer's answer.
    SSL_shutdown(psess->pssl);
    SSL_free(psess->pssl);
    ERR_clear_error();
    delete psess;
}
