/*
 * tls_winlib.h - the security-package and certificate calls of the Windows
 * TLS client, bound at the first TLS connection of the process from the
 * system folder's libraries: a process that never dials TLS loads neither
 * (loading the security-package library brings its packages in). All names
 * or none; the libraries stay loaded until the process ends.
 */
#ifndef TLS_WINLIB_H
#define TLS_WINLIB_H

#include "yorli.h"

#define SECURITY_WIN32
#include <windows.h>
#include <security.h>
#include <schannel.h>
#include <wincrypt.h>

#define WINTLS_SECUR32_NAMES(X)                                                                            \
    X(AcquireCredentialsHandleW) X(FreeCredentialsHandle) X(InitializeSecurityContextW)                    \
    X(DeleteSecurityContext) X(ApplyControlToken) X(QueryContextAttributesW) X(EncryptMessage)             \
    X(DecryptMessage) X(FreeContextBuffer)
#define WINTLS_CRYPT32_NAMES(X)                                                                            \
    X(CertOpenStore) X(CertCloseStore) X(CertAddEncodedCertificateToStore) X(CertEnumCertificatesInStore)  \
    X(CertCompareCertificateName) X(CertFindExtension) X(CertFreeCertificateContext)                       \
    X(CertVerifyTimeValidity) X(CryptDecodeObjectEx) X(CryptStringToBinaryA)                               \
    X(CryptVerifyCertificateSignatureEx)

/* The security-package library's calls first, then the certificate library's. */
struct WINTLSLIB {
#define WINTLS_MEMBER(name) decltype(&::name) name;
    WINTLS_SECUR32_NAMES(WINTLS_MEMBER)
    WINTLS_CRYPT32_NAMES(WINTLS_MEMBER)
#undef WINTLS_MEMBER
};

/* The bound table, or NULL with *perc set (3: a library or one of its names
 * is missing). Binds on the first call; thread-safe. */
const WINTLSLIB *PwintlslibBind(ERC *perc);

/* The bound table, once PwintlslibBind succeeded. */
inline const WINTLSLIB *Wintls()
{
    ERC erc = 0;
    return PwintlslibBind(&erc);
}

#endif /* TLS_WINLIB_H */
