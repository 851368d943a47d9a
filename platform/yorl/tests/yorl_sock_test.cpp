/*
 * yorl_sock_test.cpp - the library's socket layer (ybsock.h) on its own,
 * compiled in as the D2XX stand-in compiles it, against plain system
 * sockets on loopback: the simulator's address, dialling (the local
 * socket beside TCP on Linux), gathered sends that the system takes in
 * parts, receives with and without a wait, a peer that went away (no
 * SIGPIPE), and a wait that another socket cancels. Runs in the suite's
 * private network namespace.
 */
#include "await.h"
#include "netpeer.h"
#include "ybsock.h"

#include <gtest/gtest.h>
#include <string.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#if defined(_WIN32)
#include <winsock2.h>
#else
#include <stddef.h>
#include <poll.h>
#include <stdio.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#endif

namespace {

const uint32_t ipLoop = Ipv4Of("127.0.0.1");

class YorlSock : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(FPeerStart()); }
};

/* A connection from the layer to a plain peer socket. */
struct LINK {
    YBSOCK sock = ybsockNil;
    PEERSOCK sockPeer = peersockNil;
    ~LINK()
    {
        YbSockClose(sock);
        PeerClose(sockPeer);
    }
};

void Connect(LINK *plink)
{
    uint16_t port;
    PEERSOCK sockL = PeerListen(ipLoop, 4, &port);
    ASSERT_NE(sockL, peersockNil);
    ASSERT_EQ(YbSockDial("127.0.0.1:" + std::to_string(port), false, &plink->sock), 0u);
    plink->sockPeer = PeerAccept(sockL);
    PeerClose(sockL);
    ASSERT_NE(plink->sockPeer, peersockNil);
}

/* Small system buffers on both ends, so that a large send goes in parts. */
void ShrinkBuffers(const LINK &link)
{
    int cb = 8192;
#if defined(_WIN32)
    setsockopt((SOCKET)link.sock, SOL_SOCKET, SO_SNDBUF, (const char *)&cb, sizeof(cb));
    setsockopt((SOCKET)link.sockPeer, SOL_SOCKET, SO_RCVBUF, (const char *)&cb, sizeof(cb));
#else
    setsockopt((int)link.sock, SOL_SOCKET, SO_SNDBUF, &cb, sizeof(cb));
    setsockopt((int)link.sockPeer, SOL_SOCKET, SO_RCVBUF, &cb, sizeof(cb));
#endif
}

TEST_F(YorlSock, SimulatorAddressesParseOrAreRefused)
{
    struct CASE {
        const char *sz;
        bool fOk;
        uint8_t rgbIp[4];
        uint16_t port;
    };
    const CASE rgcase[] = {
        {"127.0.0.1:40123", true, {127, 0, 0, 1}, 40123},
        {"10.1.2.254:1", true, {10, 1, 2, 254}, 1},
        {"0.0.0.0:65535", true, {0, 0, 0, 0}, 65535},
        {"", false, {}, 0},
        {"127.0.0.1", false, {}, 0},
        {"127.0.0.1:", false, {}, 0},
        {"127.0.0.1:0", false, {}, 0},
        {"127.0.0.1:65536", false, {}, 0},
        {"256.0.0.1:80", false, {}, 0},
        {"1.2.3:80", false, {}, 0},
        {"127.0.0.1:80x", false, {}, 0},
        {"localhost:80", false, {}, 0},
    };
    for (const CASE &c : rgcase) {
        uint32_t ip = 0;
        uint16_t port = 0;
        EXPECT_EQ(FYbSockParseAddr(c.sz, &ip, &port), c.fOk) << c.sz;
        if (c.fOk) {
            EXPECT_EQ(memcmp(&ip, c.rgbIp, 4), 0) << c.sz;
            EXPECT_EQ(port, c.port) << c.sz;
        }
    }
    YBSOCK sock = ybsockNil;
    EXPECT_EQ(YbSockDial("127.0.0.1", false, &sock), (ERC)ercAbsInvalidParameter);
    EXPECT_EQ(sock, ybsockNil);
}

TEST_F(YorlSock, DialToAPortNobodyListensOnFails)
{
    uint16_t port;
    PEERSOCK sockL = PeerListen(ipLoop, 1, &port);
    ASSERT_NE(sockL, peersockNil);
    PeerClose(sockL);
    YBSOCK sock = ybsockNil;
    EXPECT_EQ(YbSockDial("127.0.0.1:" + std::to_string(port), true, &sock), (ERC)ercAbsFailed);
    EXPECT_EQ(sock, ybsockNil);
}

/* Sixteen pieces, some empty, far more than the small buffers hold: the
 * system takes them in parts, and the peer must get every byte once, in
 * order. */
TEST_F(YorlSock, GatheredSendArrivesWholeAndInOrder)
{
    LINK link;
    ASSERT_NO_FATAL_FAILURE(Connect(&link));
    ShrinkBuffers(link);
    std::vector<std::vector<uint8_t>> vvb;
    std::vector<uint8_t> vbAll;
    for (int i = 0; i < cybsockbufMax; i++) {
        size_t cb = i % 5 == 3 ? 0 : (size_t)(i + 1) * 1000 + (size_t)i;
        std::vector<uint8_t> vb(cb);
        for (size_t ib = 0; ib < cb; ib++)
            vb[ib] = (uint8_t)(ib * 7 + i * 31 + (ib >> 9));
        vbAll.insert(vbAll.end(), vb.begin(), vb.end());
        vvb.push_back(vb);
    }
    YBSOCKBUF rgbuf[cybsockbufMax];
    for (int i = 0; i < cybsockbufMax; i++)
        rgbuf[i] = YBSOCKBUF{vvb[i].data(), vvb[i].size()};
    std::vector<uint8_t> vbGot(vbAll.size());
    bool fGot = false;
    std::thread thdPeer([&] { fGot = FPeerRecvAll(link.sockPeer, vbGot.data(), vbGot.size()); });
    EXPECT_EQ(YbSockSendAll(link.sock, rgbuf, cybsockbufMax), 0u);
    thdPeer.join();
    ASSERT_TRUE(fGot);
    EXPECT_TRUE(vbGot == vbAll);
    EXPECT_EQ(YbSockSendAll(link.sock, rgbuf, cybsockbufMax + 1), (ERC)ercAbsInvalidParameter);
}

TEST_F(YorlSock, ReceivesWaitOnlyAsAsked)
{
    LINK link;
    ASSERT_NO_FATAL_FAILURE(Connect(&link));
    uint8_t rgb[16];
    size_t cb = 0;
    /* nothing there: 0 looks only, a time-out waits and gives up */
    EXPECT_EQ(YbSockRecvSome(link.sock, rgb, sizeof(rgb), 0, &cb), (ERC)ercAbsTimeout);
    EXPECT_EQ(YbSockRecvSome(link.sock, rgb, sizeof(rgb), 50, &cb), (ERC)ercAbsTimeout);
    /* what the peer sends comes, with a wait or without one once it is there */
    ASSERT_TRUE(FPeerSendAll(link.sockPeer, "abc", 3));
    ASSERT_EQ(YbSockRecvSome(link.sock, rgb, sizeof(rgb), 60000, &cb), 0u);
    EXPECT_EQ(std::string((char *)rgb, cb), std::string("abc").substr(0, cb));
    size_t cbAll = cb;
    while (cbAll < 3) {
        ASSERT_EQ(YbSockRecvSome(link.sock, rgb + cbAll, sizeof(rgb) - cbAll, 60000, &cb), 0u);
        cbAll += cb;
    }
    EXPECT_EQ(memcmp(rgb, "abc", 3), 0);
    ASSERT_TRUE(FPeerSendAll(link.sockPeer, "0123456789", 10));
    memset(rgb, 0, sizeof(rgb));
    ASSERT_EQ(YbSockRecvAll(link.sock, rgb, 10), 0u);
    EXPECT_EQ(memcmp(rgb, "0123456789", 10), 0);
    /* the peer closes: a failure, with or without a wait */
    PeerClose(link.sockPeer);
    link.sockPeer = peersockNil;
    EXPECT_EQ(YbSockRecvSome(link.sock, rgb, sizeof(rgb), 60000, &cb), (ERC)ercAbsFailed);
    EXPECT_EQ(YbSockRecvSome(link.sock, rgb, sizeof(rgb), 0, &cb), (ERC)ercAbsFailed);
    EXPECT_EQ(YbSockRecvAll(link.sock, rgb, 1), (ERC)ercAbsFailed);
}

/* Sending to a peer that is gone fails; on Linux the process (whose
 * SIGPIPE does what it does by default) lives on. */
TEST_F(YorlSock, SendingToAPeerThatIsGoneFails)
{
    LINK link;
    ASSERT_NO_FATAL_FAILURE(Connect(&link));
    PeerClose(link.sockPeer);
    link.sockPeer = peersockNil;
    std::vector<uint8_t> vb(65536, 0x5A);
    const YBSOCKBUF buf = {vb.data(), vb.size()};
    ERC erc = 0;
    /* the first sends may still be taken before the reset comes back */
    for (int i = 0; i < 1000 && erc == 0; i++)
        erc = YbSockSendAll(link.sock, &buf, 1);
    EXPECT_EQ(erc, (ERC)ercAbsFailed);
}

/* A wait on a socket that stays quiet ends when a second socket of the
 * same wait, the cancel signal, becomes readable from another thread. */
TEST_F(YorlSock, AWaitEndsOnItsCancelSocket)
{
    LINK linkQuiet, linkCancel;
    ASSERT_NO_FATAL_FAILURE(Connect(&linkQuiet));
    ASSERT_NO_FATAL_FAILURE(Connect(&linkCancel));
    std::thread thdCancel([&] { FPeerSendAll(linkCancel.sockPeer, "x", 1); });
    const YBSOCK rgsock[2] = {linkQuiet.sock, linkCancel.sock};
    const int rgev[2] = {ybpollRead, ybpollRead};
    int rgrev[2] = {-1, -1};
    ERC erc = YbSockPoll(rgsock, rgev, rgrev, 2, tmsInfinite);
    thdCancel.join();
    ASSERT_EQ(erc, 0u);
    EXPECT_EQ(rgrev[0], 0);
    EXPECT_EQ(rgrev[1], ybpollRead);
    int rgrevIdle[1] = {-1};
    EXPECT_EQ(YbSockPoll(rgsock, rgev, rgrevIdle, 1, 0), (ERC)ercAbsTimeout);
}

/* Two threads waiting to read one socket at once: one without pause in
 * short waits, the other in a long one. What the peer sends ends the long
 * wait: the short waits do not take the socket's readiness from it (on
 * Windows a socket's network event, bound by each wait, is one for all
 * threads). */
TEST_F(YorlSock, AWaitEndsWhileAnotherThreadWaitsOnTheSameSocket)
{
    LINK link;
    ASSERT_NO_FATAL_FAILURE(Connect(&link));
    std::atomic<bool> fLongDone{false};
    std::atomic<int> cShort{0};
    std::thread thdShort([&] {
        const int ev = ybpollRead;
        while (!fLongDone) {
            int rev = 0;
            YbSockPoll(&link.sock, &ev, &rev, 1, 20);
            cShort++;
        }
    });
    ERC ercLong = 99;
    int revLong = -1;
    std::thread thdLong([&] {
        const int ev = ybpollRead;
        ercLong = YbSockPoll(&link.sock, &ev, &revLong, 1, uint32_t(MsAwaitLimit(std::chrono::seconds(60)).count()));
        fLongDone = true;
    });
    /* the short waits have come and gone beside the long one */
    EXPECT_TRUE(FAwait([&] { return cShort >= 20; }));
    ASSERT_TRUE(FPeerSendAll(link.sockPeer, "x", 1));
    thdLong.join();
    thdShort.join();
    EXPECT_EQ(ercLong, 0u);
    EXPECT_EQ(revLong, ybpollRead);
}

#if !defined(_WIN32)
/* The simulator's local socket for port, as korsim announces it. */
int FdListenLocal(uint16_t port)
{
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un sun = {};
    sun.sun_family = AF_UNIX;
    int cch = snprintf(sun.sun_path + 1, sizeof(sun.sun_path) - 1, "korsim.%u", (unsigned)port);
    socklen_t cbSun = (socklen_t)(offsetof(sockaddr_un, sun_path) + 1 + (size_t)cch);
    if (fd < 0 || bind(fd, (sockaddr *)&sun, cbSun) != 0 || listen(fd, 4) != 0) {
        if (fd >= 0)
            close(fd);
        return -1;
    }
    return fd;
}

/* Which of the two listeners a dial reached: the bytes sent arrive there. */
TEST_F(YorlSock, DialTakesTheLocalSocketBesideTcpWhenAsked)
{
    uint16_t port;
    PEERSOCK sockTcp = PeerListen(ipLoop, 4, &port);
    ASSERT_NE(sockTcp, peersockNil);
    std::string szAddr = "127.0.0.1:" + std::to_string(port);
    struct CASE {
        bool fLocalListens, fLocal, fViaLocal;
    };
    const CASE rgcase[] = {
        {true, true, true},
        {true, false, false},
        {false, true, false},
    };
    for (const CASE &c : rgcase) {
        int fdLocal = c.fLocalListens ? FdListenLocal(port) : -1;
        ASSERT_EQ(fdLocal >= 0, c.fLocalListens);
        YBSOCK sock = ybsockNil;
        ASSERT_EQ(YbSockDial(szAddr, c.fLocal, &sock), 0u);
        const YBSOCKBUF buf = {"hi", 2};
        EXPECT_EQ(YbSockSendAll(sock, &buf, 1), 0u);
        /* the listener that was reached becomes readable, the other stays quiet */
        pollfd rgpfd[2] = {{(int)sockTcp, POLLIN, 0}, {fdLocal, POLLIN, 0}};
        ASSERT_EQ(poll(rgpfd, fdLocal >= 0 ? 2 : 1, 60000), 1);
        ASSERT_EQ(rgpfd[1].revents != 0, c.fViaLocal);
        PEERSOCK sockAcc = c.fViaLocal ? (PEERSOCK)accept(fdLocal, NULL, NULL) : PeerAccept(sockTcp);
        ASSERT_NE(sockAcc, peersockNil);
        char rgb[2] = {};
        EXPECT_TRUE(FPeerRecvAll(sockAcc, rgb, 2));
        EXPECT_EQ(memcmp(rgb, "hi", 2), 0);
        /* the local socket waits non-blocking too */
        size_t cb = 0;
        EXPECT_EQ(YbSockRecvSome(sock, rgb, 2, 0, &cb), (ERC)ercAbsTimeout);
        PeerClose(sockAcc);
        YbSockClose(sock);
        if (fdLocal >= 0)
            close(fdLocal);
    }
    PeerClose(sockTcp);
}
#endif

} // namespace
