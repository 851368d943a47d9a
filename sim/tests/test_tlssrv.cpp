// test_tlssrv.cpp - the TLS server sessions of the simulated network boards
// against a client that goes away: the session's write fails, and the
// program that serves (korsim or a test suite that embeds the server) lives
// on with SIGPIPE at its default action, which would end it.

#include "tlssrv.h"

#include <gtest/gtest.h>
#include <openssl/ssl.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <future>
#include <string>
#include <thread>

namespace {

class TLSSRVTEST : public ::testing::Test {
protected:
    void SetUp() override
    {
        const char *szTmp = getenv("KOR_TEST_TMP");
        szDir = std::string(szTmp != nullptr ? szTmp : "/tmp") + "/tlssrv-" + std::to_string(getpid());
        ASSERT_TRUE(FTlsMakeCert(szDir + ".key", szDir + ".crt", "board"));
        psrv = PtlssrvNew(szDir + ".key", szDir + ".crt");
        ASSERT_NE(psrv, nullptr);
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, rgfd), 0);
        pfnOld = signal(SIGPIPE, SIG_DFL);
    }
    void TearDown() override
    {
        signal(SIGPIPE, pfnOld);
        for (int fd : rgfd)
            if (fd >= 0)
                close(fd);
        TlssrvFree(psrv);
        unlink((szDir + ".key").c_str());
        unlink((szDir + ".crt").c_str());
    }
    // A client's whole life on rgfd[1]: the hand-shake (the certificate is
    // not checked: what the server does afterwards is under test), then,
    // once the server's side of it has ended (its last records, the session
    // tickets, may follow the client's end of it), its end of the
    // connection closed without a word.
    void ClientConnectsAndLeaves(std::shared_future<void> futAccepted)
    {
        SSL_CTX *pctx = SSL_CTX_new(TLS_client_method());
        SSL *pssl = pctx != nullptr ? SSL_new(pctx) : nullptr;
        fClientShook = pssl != nullptr && SSL_set_fd(pssl, rgfd[1]) == 1 && SSL_connect(pssl) == 1;
        futAccepted.wait();
        SSL_free(pssl);
        SSL_CTX_free(pctx);
        close(rgfd[1]);
        rgfd[1] = -1;
    }
    std::string szDir;
    TLSSRV *psrv = nullptr;
    int rgfd[2] = {-1, -1};
    bool fClientShook = false;
    void (*pfnOld)(int) = SIG_DFL;
};

TEST_F(TLSSRVTEST, WriteToAClientThatLeftFailsWithoutEndingTheProgram)
{
    std::promise<void> promAccepted;
    std::thread thrClient([this, fut = promAccepted.get_future().share()] { ClientConnectsAndLeaves(fut); });
    TLSSESS *psess = PtlsAccept(psrv, rgfd[0]);
    promAccepted.set_value();
    thrClient.join();
    ASSERT_TRUE(fClientShook);
    ASSERT_NE(psess, nullptr);
    // The client's end is closed: every write meets a broken connection.
    const std::string szReply(4096, 'r');
    bool fWrote = true;
    for (int i = 0; i < 8 && fWrote; i++)
        fWrote = FTlsWriteAll(psess, szReply.data(), szReply.size());
    EXPECT_FALSE(fWrote);
    TlsEnd(psess);
}

TEST_F(TLSSRVTEST, SessionStillCarriesDataBothWays)
{
    std::string szGot;
    std::thread thrClient([&] {
        SSL_CTX *pctx = SSL_CTX_new(TLS_client_method());
        SSL *pssl = pctx != nullptr ? SSL_new(pctx) : nullptr;
        char rgch[16] = {};
        size_t cb = 0;
        if (pssl != nullptr && SSL_set_fd(pssl, rgfd[1]) == 1 && SSL_connect(pssl) == 1 &&
            SSL_write_ex(pssl, "ping", 4, &cb) == 1 && SSL_read_ex(pssl, rgch, sizeof(rgch), &cb) == 1)
            szGot.assign(rgch, cb);
        SSL_free(pssl);
        SSL_CTX_free(pctx);
    });
    TLSSESS *psess = PtlsAccept(psrv, rgfd[0]);
    char rgch[16] = {};
    long cb = psess != nullptr ? CbTlsRead(psess, rgch, sizeof(rgch)) : -1;
    bool fWrote = cb == 4 && FTlsWriteAll(psess, "pong", 4);
    if (!fWrote)
        shutdown(rgfd[0], SHUT_RDWR);  // the client would wait for the server for ever
    thrClient.join();
    ASSERT_NE(psess, nullptr);
    EXPECT_EQ(std::string(rgch, cb > 0 ? size_t(cb) : 0), "ping");
    EXPECT_TRUE(fWrote);
    EXPECT_EQ(szGot, "pong");
    TlsEnd(psess);
}

} // namespace
