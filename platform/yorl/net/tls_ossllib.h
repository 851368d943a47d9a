/*
 * tls_ossllib.h - the OpenSSL calls of the TLS client, bound at the first
 * TLS connection of the process: a process that never dials TLS never
 * loads libssl and libcrypto. All names or none; the library stays loaded
 * until the process ends.
 */
#ifndef TLS_OSSLLIB_H
#define TLS_OSSLLIB_H

#include "yorli.h"

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

/* The functions called, from libssl and (through it) libcrypto. */
#define OSSL_NAMES(X)                                                                                      \
    X(TLS_client_method) X(SSL_CTX_new) X(SSL_CTX_free) X(SSL_CTX_ctrl) X(SSL_CTX_load_verify_locations)   \
    X(SSL_CTX_set_verify) X(SSL_new) X(SSL_free) X(SSL_set_bio) X(SSL_get0_param) X(SSL_connect)           \
    X(SSL_get_error) X(SSL_get_verify_result) X(SSL_write_ex) X(SSL_read_ex) X(SSL_shutdown)               \
    X(ERR_clear_error) X(X509_VERIFY_PARAM_set1_ip) X(BIO_new) X(BIO_set_data) X(BIO_get_data)             \
    X(BIO_set_init) X(BIO_set_flags) X(BIO_clear_flags) X(BIO_get_new_index) X(BIO_meth_new)               \
    X(BIO_meth_free) X(BIO_meth_set_write_ex) X(BIO_meth_set_read_ex) X(BIO_meth_set_ctrl)                 \
    X(BIO_meth_set_create)

struct OSSLLIB {
#define OSSL_MEMBER(name) decltype(&::name) name;
    OSSL_NAMES(OSSL_MEMBER)
#undef OSSL_MEMBER
};

/* The bound table, or NULL with *perc set (3: the library or one of its
 * names is missing). Binds on the first call; thread-safe. */
const OSSLLIB *PossllibBind(ERC *perc);

#endif /* TLS_OSSLLIB_H */
