/* tls_openssl.cpp - ybnet.h's TLS client with OpenSSL. */
#include "ybnet.h"
#include "tls_ossllib.h"

// Owns the context and the SSL object, and through the SSL object its BIO; the socket stays the
// caller's. Either pointer may be NULL while YbTlsConnect is still building, which TlsFree allows
// for.
struct YBTLS {
    SSL_CTX *pctx;
    SSL *pssl;
};

namespace {
/* The library's calls, bound by the first connection (YbTlsConnect); every
 * other function here runs only on what a connection made. */
const OSSLLIB *Ossl()
{
    // erc can be dropped: PossllibBind keeps its first result for the process, and YbTlsConnect
    // has already given up if that was NULL.
    ERC erc = 0;
    return PossllibBind(&erc);
}

/* Result of an SSL call that did not succeed: what to wait for, or the
 * failure. */
ERC ErcSsl(SSL *pssl, int r, int *pev)
{
    switch (Ossl()->SSL_get_error(pssl, r)) {
    case SSL_ERROR_WANT_READ:
        *pev = ybpollRead;
        return ercYbAgain;
    case SSL_ERROR_WANT_WRITE:
        *pev = ybpollWrite;
        return ercYbAgain;
    default:
        // Entries left in the thread's error queue would make a later SSL_get_error misjudge
        // another call.
        Ossl()->ERR_clear_error();
        return ercAbsFailed;
    }
}

/*
 * The TLS records travel through the socket layer's own send and receive
 * (a BIO of ours, not OpenSSL's socket BIO): its send never raises
 * SIGPIPE when the peer has closed or reset the connection, it fails.
 */
int BioWrite(BIO *pbio, const char *pb, size_t cb, size_t *pcb)
{
    // OpenSSL tells waiting from failure by these flags, so a stale one must go first. A 0 result
    // with the retry flag becomes SSL_ERROR_WANT_WRITE and then ercYbAgain in ErcSsl; without it
    // the send has failed.
    Ossl()->BIO_clear_flags(pbio, BIO_FLAGS_RWS | BIO_FLAGS_SHOULD_RETRY);
    ERC erc = YbSockSend((YBSOCK)(intptr_t)Ossl()->BIO_get_data(pbio), pb, cb, pcb);
    if (erc == ercYbAgain)
        Ossl()->BIO_set_flags(pbio, BIO_FLAGS_WRITE | BIO_FLAGS_SHOULD_RETRY);
    return erc == 0 ? 1 : 0;
}

int BioRead(BIO *pbio, char *pb, size_t cb, size_t *pcb)
{
    Ossl()->BIO_clear_flags(pbio, BIO_FLAGS_RWS | BIO_FLAGS_SHOULD_RETRY);
    ERC erc = YbSockRecv((YBSOCK)(intptr_t)Ossl()->BIO_get_data(pbio), pb, cb, pcb);
    if (erc == ercYbAgain)
        Ossl()->BIO_set_flags(pbio, BIO_FLAGS_READ | BIO_FLAGS_SHOULD_RETRY);
    return erc == 0 ? 1 : 0;
}

// The hand-shake flushes its BIO and needs success; nothing is buffered here, so there is nothing
// to do.
long BioCtrl(BIO *, int cmd, long, void *) { return cmd == BIO_CTRL_FLUSH ? 1 : 0; }

int BioCreate(BIO *pbio)
{
    // OpenSSL refuses to read or write a BIO whose init flag is not set.
    Ossl()->BIO_set_init(pbio, 1);
    return 1;
}

const BIO_METHOD *PbiomethSock()
{
    // Built once per process, and a NULL result is kept as well, so later connections then fail
    // too.
    static BIO_METHOD *pbiometh = [] {
        const OSSLLIB *plib = Ossl();
        BIO_METHOD *pm = plib->BIO_meth_new(plib->BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "yorl socket");
        if (pm != NULL &&
            (plib->BIO_meth_set_write_ex(pm, BioWrite) != 1 || plib->BIO_meth_set_read_ex(pm, BioRead) != 1 ||
             plib->BIO_meth_set_ctrl(pm, BioCtrl) != 1 || plib->BIO_meth_set_create(pm, BioCreate) != 1)) {
            plib->BIO_meth_free(pm);
            pm = NULL;
        }
        return pm;
    }();
    return pbiometh;
}

void TlsFree(YBTLS *ptls)
{
    if (ptls->pssl != NULL)
        Ossl()->SSL_free(ptls->pssl);
    if (ptls->pctx != NULL)
        Ossl()->SSL_CTX_free(ptls->pctx);
    delete ptls;
}
} // namespace

ERC YbTlsConnect(YBSOCK sock, uint32_t ipv4Peer, const std::string &szCaFile, uint32_t tms, YBTLS **pptls)
{
    ERC ercLib = 0;
    if (PossllibBind(&ercLib) == NULL)
        return ercLib;
    YBTLS *ptls = new (std::nothrow) YBTLS{NULL, NULL};
    if (ptls == NULL)
        return ercAbsOutOfMemory;
    ptls->pctx = Ossl()->SSL_CTX_new(Ossl()->TLS_client_method());
    if (ptls->pctx == NULL) {
        TlsFree(ptls);
        return ercAbsFailed;
    }
    Ossl()->SSL_CTX_ctrl(ptls->pctx, SSL_CTRL_SET_MIN_PROTO_VERSION, TLS1_2_VERSION, NULL);
    if (!szCaFile.empty()) {
        if (Ossl()->SSL_CTX_load_verify_locations(ptls->pctx, szCaFile.c_str(), NULL) != 1) {
            Ossl()->ERR_clear_error();
            TlsFree(ptls);
            return ercAbsNotFound;
        }
        Ossl()->SSL_CTX_set_verify(ptls->pctx, SSL_VERIFY_PEER, NULL);
    } else {
        Ossl()->SSL_CTX_set_verify(ptls->pctx, SSL_VERIFY_NONE, NULL);
    }
    ptls->pssl = Ossl()->SSL_new(ptls->pctx);
    BIO *pbio = ptls->pssl != NULL && PbiomethSock() != NULL ? Ossl()->BIO_new(PbiomethSock()) : NULL;
    if (pbio == NULL) {
        Ossl()->ERR_clear_error();
        TlsFree(ptls);
        return ercAbsFailed;
    }
    Ossl()->BIO_set_data(pbio, (void *)(intptr_t)sock);
    // From here the SSL object owns pbio, so the error paths below release it through TlsFree and
    // must not free it themselves.
    Ossl()->SSL_set_bio(ptls->pssl, pbio, pbio);
    /* A verified certificate must be the one of the address dialled. */
    if (!szCaFile.empty() &&
        Ossl()->X509_VERIFY_PARAM_set1_ip(Ossl()->SSL_get0_param(ptls->pssl), (const unsigned char *)&ipv4Peer,
                                          4) != 1) {
        Ossl()->ERR_clear_error();
        TlsFree(ptls);
        return ercAbsFailed;
    }
    uint64_t tickEnd = YbTickMs() + (tms == tmsInfinite ? (uint64_t)1 << 40 : tms);
    for (;;) {
        int r = Ossl()->SSL_connect(ptls->pssl);
        if (r == 1)
            break;
        int ev = 0;
        ERC erc = ErcSsl(ptls->pssl, r, &ev);
        if (erc != ercYbAgain) {
            // ErcSsl has emptied the error queue, but the verify result is kept in the SSL object
            // and can still be read; it separates a rejected certificate from other hand-shake
            // failures.
            if (!szCaFile.empty() && Ossl()->SSL_get_verify_result(ptls->pssl) != X509_V_OK)
                erc = ercAbsTlsVerify;
            TlsFree(ptls);
            return erc;
        }
        uint64_t tick = YbTickMs();
        int rev = 0;
        if (tick >= tickEnd || YbSockPoll(&sock, &ev, &rev, 1, (uint32_t)(tickEnd - tick)) == ercAbsTimeout) {
            TlsFree(ptls);
            return ercAbsConnectTimeout;
        }
    }
    *pptls = ptls;
    return 0;
}

ERC YbTlsSend(YBTLS *ptls, const void *pb, size_t cb, size_t *pcb, int *pev)
{
    size_t c = 0;
    // A send that reported ercYbAgain must be repeated with the same bytes; FMoveAll and
    // WaitTransfers do so because their offsets have not moved.
    int r = Ossl()->SSL_write_ex(ptls->pssl, pb, cb, &c);
    if (r == 1) {
        *pcb = c;
        return 0;
    }
    return ErcSsl(ptls->pssl, r, pev);
}

ERC YbTlsRecv(YBTLS *ptls, void *pb, size_t cb, size_t *pcb, int *pev)
{
    size_t c = 0;
    // Can deliver fewer bytes than asked, since one call returns data from at most one record; the
    // callers loop for the rest.
    int r = Ossl()->SSL_read_ex(ptls->pssl, pb, cb, &c);
    if (r == 1) {
        *pcb = c;
        return 0;
    }
    return ErcSsl(ptls->pssl, r, pev);
}

void YbTlsClose(YBTLS *ptls)
{
    if (ptls == NULL)
        return;
    // Sends close_notify without waiting for the peer's. The result is not needed, but errors it
    // queues must not reach the next call on this thread.
    Ossl()->SSL_shutdown(ptls->pssl);
    Ossl()->ERR_clear_error();
    TlsFree(ptls);
}
