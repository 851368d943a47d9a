// test_concurrency.cpp - several hosts on one board at once: the claim keeps
// their transactions apart, and the control channel can look on meanwhile.

#include "simfixture.h"

#include "await.h"
#include "emulated.h"

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using namespace usbwire;

namespace {

using BYTES = std::vector<uint8_t>;

// One claimed stream-loopback transaction; returns whether the bytes came back.
bool FLoopback(WIRECLIENT &wc, uint8_t bSeed, size_t cb)
{
    while (wc.Claim() == stsBusy)
        std::this_thread::yield();
    BYTES rgbOut(cb);
    for (size_t i = 0; i < cb; i++)
        rgbOut[i] = uint8_t(bSeed + i);
    BYTES rgbCmd = { 11, 11, 3, 0 };
    for (uint8_t b : RgbU32(uint32_t(cb))) rgbCmd.push_back(b);
    for (uint8_t b : RgbU32(uint32_t(cb))) rgbCmd.push_back(b);
    bool fOk = wc.Command(rgbCmd) == BYTES{ 1, 0 };
    uint32_t tagIn = wc.Submit(epDataIn, uint32_t(cb));
    uint32_t tagOut = wc.Submit(epDataOut, uint32_t(cb), rgbOut);
    fOk = fOk && wc.Wait(tagOut).cb == cb;
    fOk = fOk && wc.Wait(tagIn).rgb == rgbOut;
    fOk = fOk && wc.Command({ 3, 11, 0x83, 0 }).size() == 10;
    wc.Release();
    return fOk;
}

TEST_F(SIMTEST, ClaimedTransactionsNeverInterleave)
{
    OpenBoard(host, "alpha");
    ASSERT_EQ(host.Claim(), stsOk);
    ASSERT_EQ(host.Command({ 3, 11, 0, 0 }), (BYTES{ 1, 0 }));
    ASSERT_EQ(host.Release(), stsOk);
    ASSERT_TRUE(simctl.FCmd("LOGCLEAR alpha"));

    constexpr int chost = 4, ctrans = 15;
    std::string szPath = SzPath("alpha");
    uint16_t port = simctl.Port();
    std::atomic<int> cfail(0);
    std::vector<std::thread> rgth;
    for (int ihost = 0; ihost < chost; ihost++) {
        rgth.emplace_back([&, ihost] {
            WIRECLIENT wc;
            if (!wc.FConnect(port) || wc.Open(szPath) != stsOk) {
                cfail++;
                return;
            }
            for (int i = 0; i < ctrans; i++)
                if (!FLoopback(wc, uint8_t(ihost * 40 + i), 300 + 97 * ihost))
                    cfail++;
        });
    }
    // The control channel and another host's enumeration run alongside.
    WIRECLIENT wcEnum;
    ASSERT_TRUE(wcEnum.FConnect(port));
    for (int i = 0; i < 20; i++) {
        EXPECT_EQ(wcEnum.Enum().size(), 6u);
        EXPECT_FALSE(simctl.SzState("alpha", "phase").empty());
    }
    for (auto &th : rgth)
        th.join();
    EXPECT_EQ(cfail.load(), 0);

    // Every transfer command is followed by its own completion.
    std::vector<std::string> rgsz;
    ASSERT_TRUE(simctl.FCmd("LOG alpha", &rgsz));
    int ctransfer = 0;
    bool fOpen = false;
    for (auto &sz : rgsz) {
        if (sz.compare(0, 10, "CMD 0B0B03") == 0) {
            EXPECT_FALSE(fOpen);
            fOpen = true;
            ctransfer++;
        } else if (sz == "CMD 030B8300") {
            EXPECT_TRUE(fOpen);
            fOpen = false;
        }
    }
    EXPECT_EQ(ctransfer, chost * ctrans);
}

// Bits LSB first into bytes, as the batch packs one operation's TDO.
BYTES RgbPacked(const std::vector<bool> &rgf)
{
    BYTES rgb((rgf.size() + 7) / 8, 0);
    for (size_t i = 0; i < rgf.size(); i++)
        if (rgf[i])
            rgb[i / 8] = uint8_t(rgb[i / 8] | (1u << (i % 8)));
    return rgb;
}

// A JTAG batch on the two-device chain of alpha's kind: to Shift-DR with the
// capture of the first bit, then cclk clocks with TMS and TDI low (the
// IDCODEs of both devices, then the zeros shifted in). Its command packet,
// operations, the TDO it must give, and the final status of its phase.
struct LONGBATCH {
    explicit LONGBATCH(uint32_t cclk)
    {
        rgbOps = { 4, 9, 0, 0, 0, 0x5F, 0x00, 7 };
        for (uint8_t b : RgbU32(cclk)) rgbOps.push_back(b);
        rgbOps.push_back(0);
        const uint64_t dr = 0x0504509301C22093ull;
        std::vector<bool> rgfTms(8, true), rgfRun(cclk, false);
        rgfTms.push_back(dr & 1);
        for (uint32_t i = 0; i < 63; i++)
            rgfRun[i] = (dr >> (i + 1)) & 1;
        rgbWant = RgbPacked(rgfTms);
        BYTES rgbRun = RgbPacked(rgfRun);
        rgbWant.insert(rgbWant.end(), rgbRun.begin(), rgbRun.end());
        rgbCmd = { 11, 2, 23, 0 };
        rgbDone = { 9, 0xC0 };
        for (BYTES *prgb : { &rgbCmd, &rgbDone }) {
            for (uint8_t b : RgbU32(uint32_t(rgbOps.size()))) prgb->push_back(b);
            for (uint8_t b : RgbU32(uint32_t(rgbWant.size()))) prgb->push_back(b);
        }
    }

    BYTES rgbOps, rgbWant, rgbCmd, rgbDone;
};

uint32_t CclkLongBatch()
{
    return FSmallDataRun() ? 3000000 : 50000000;
}

// Runs long batches (fnBatch runs and checks one of cclk clocks and gives
// how many rounds another host finished meanwhile) until one saw cwant
// rounds, each batch twice as long as the one before, three at most; the
// most rounds one saw. A loaded machine can leave the other host little time
// in a short batch; a host held up for the whole batch finishes one or two
// rounds in every one of them.
int CRoundsDuringLongBatch(int cwant, const std::function<int(uint32_t cclk)> &fnBatch)
{
    int cmost = 0;
    uint32_t cclk = CclkLongBatch();
    for (int itry = 0; itry < 3 && cmost < cwant; itry++, cclk *= 2) {
        int c = fnBatch(cclk);
        if (c < cwant)
            printf("a batch of %u clocks saw %d rounds of the other host\n", unsigned(cclk), c);
        cmost = std::max(cmost, c);
    }
    return cmost;
}

// A second host on a thread of its own, doing round after round until
// stopped: it opens its board (and claims it when fClaim), and each round
// says whether the board's answers were right. Another board's host doing
// transactions, or a host of the same board asking it for its serial.
class BUSYHOST {
public:
    using FNROUND = std::function<bool(WIRECLIENT &)>;
    BUSYHOST(uint16_t port, const std::string &szPath, bool fClaim, FNROUND fnRound)
        : th([this, port, szPath, fClaim, fnRound] {
              WIRECLIENT wc;
              if (!wc.FConnect(port) || wc.Open(szPath) != stsOk || (fClaim && wc.Claim() != stsOk)) {
                  cfail++;
                  return;
              }
              while (!fStop) {
                  if (!fnRound(wc))
                      cfail++;
                  cround++;
              }
          })
    {
    }
    ~BUSYHOST() { Stop(); }
    void Stop()
    {
        fStop = true;
        if (th.joinable())
            th.join();
    }

    std::atomic<int> cround{0}, cfail{0};

private:
    std::atomic<bool> fStop{false};
    std::thread th;
};

// A host of beta doing transactions (JTAG port on and off): the other board
// of a long batch.
BUSYHOST::FNROUND FnPortOnOff()
{
    return [](WIRECLIENT &wc) {
        return wc.Command({ 3, 2, 0, 0 }) == BYTES{ 1, 0 } && wc.Command({ 3, 2, 1, 0 }) == BYTES{ 1, 0 };
    };
}

// One long batch of cclk clocks on the claimed board of host, its TDO and
// final status checked; the rounds another host (cround) finished before
// the batch's first TDO came, which comes once the whole run is done.
int CRoundsDuringUsbBatch(WIRECLIENT &host, uint32_t cclk, const std::atomic<int> &cround)
{
    const LONGBATCH batch(cclk);
    EXPECT_EQ(host.Command(batch.rgbCmd), (BYTES{ 1, 0 }));
    uint32_t tagFirst = host.Submit(epDataIn, 8);
    int cBefore = cround;
    uint32_t tagOut = host.Submit(epDataOut, uint32_t(batch.rgbOps.size()), batch.rgbOps);
    WXFER xferIn = host.Wait(tagFirst);
    int cDuring = cround - cBefore;

    EXPECT_EQ(host.Wait(tagOut).sts, stsOk);
    WXFER xferRest = host.Wait(host.Submit(epDataIn, uint32_t(batch.rgbWant.size() - 8)));
    EXPECT_EQ(xferIn.sts, stsOk);
    EXPECT_EQ(xferRest.sts, stsOk);
    xferIn.rgb.insert(xferIn.rgb.end(), xferRest.rgb.begin(), xferRest.rgb.end());
    EXPECT_TRUE(xferIn.rgb == batch.rgbWant) << SzHexOf(BYTES(xferIn.rgb.begin(), xferIn.rgb.begin() + 16));
    EXPECT_EQ(SzHexOf(host.Command({ 3, 2, 0x97, 0 })), SzHexOf(batch.rgbDone));
    return cDuring;
}

// A long JTAG run on one board holds up no other board, as real boards are
// independent: while a batch of tens of millions of TDO reads runs on
// alpha, a host of beta goes on with its transactions. The batch's TDO is
// the chain's all the same.
TEST_F(SIMTEST, LongBatchOnOneBoardHoldsUpNoOther)
{
    OpenBoard(host, "alpha");
    ASSERT_EQ(host.Claim(), stsOk);
    ASSERT_EQ(host.Command({ 3, 2, 0, 0 }), (BYTES{ 1, 0 }));

    BUSYHOST other(simctl.Port(), SzPath("beta"), true, FnPortOnOff());
    ASSERT_TRUE(FAwait([&] { return other.cround > 0 || other.cfail > 0; }));

    int ctransDuring = CRoundsDuringLongBatch(
        10, [&](uint32_t cclk) { return CRoundsDuringUsbBatch(host, cclk, other.cround); });
    other.Stop();
    EXPECT_EQ(other.cfail.load(), 0);
    // Beta's host finished many transactions before alpha's batch ended (a
    // bus held for the whole batch lets it finish the one under way at most).
    EXPECT_GE(ctransDuring, 10);
}

// A board in the middle of a long batch on its bulk endpoints answers the
// reading requests on endpoint 0 meanwhile, as its chip does: another host's
// requests for the serial are answered while alpha's batch runs (not held
// until it ends), and the batch's TDO and final status are the chain's all
// the same.
TEST_F(SIMTEST, LongBatchLeavesTheBoardsReadingRequestsAnswered)
{
    OpenBoard(host, "alpha");
    BYTES rgbSerial;
    ASSERT_EQ(host.VendorIn(0xE4, 0, 0, 12, rgbSerial), stsOk);
    ASSERT_EQ(rgbSerial.size(), 12u);
    ASSERT_EQ(host.Claim(), stsOk);
    ASSERT_EQ(host.Command({ 3, 2, 0, 0 }), (BYTES{ 1, 0 }));

    // A second host of alpha asking it, again and again, for its serial (as a
    // host opening a board by serial asks every board).
    BUSYHOST asker(simctl.Port(), SzPath("alpha"), false, [rgbSerial](WIRECLIENT &wc) {
        BYTES rgb;
        return wc.VendorIn(0xE4, 0, 0, 12, rgb) == stsOk && rgb == rgbSerial;
    });
    ASSERT_TRUE(FAwait([&] { return asker.cround > 0 || asker.cfail > 0; }));

    int canswerDuring = CRoundsDuringLongBatch(
        20, [&](uint32_t cclk) { return CRoundsDuringUsbBatch(host, cclk, asker.cround); });
    asker.Stop();
    EXPECT_EQ(asker.cfail.load(), 0);
    // Many answers came before the batch's first TDO did (a request held
    // until the batch is idle lets one or two through at most: the one
    // under way when the batch started, and one after its end).
    EXPECT_GE(canswerDuring, 20);
}

// The simulator's test boards with a network board of alpha's kind (no TLS,
// no discovery) on a loopback address of its own.
class NETBUSTEST : public SIMTEST {
protected:
    void SetUp() override
    {
        std::string szCfg = std::string(SzTestConfig()) + R"(board netalpha
  serial 210183A1B2C9
  product KorvanelNet
  pdid 0x00700121
  fwver 0x0305
  caps 0x00000801 0x00000000
  jtag XC3S500E 0x01C22093 6 0x09
  jtag XCF04S 0x05045093 8 0xFE
  jtagprops 0x00020003
  net 127.0.6.1 33890
  nettls plain
  netdatatls off
  netdisc off
)";
        std::string szErr;
        ASSERT_TRUE(simctl.FStart(szCfg.c_str(), &szErr)) << szErr;
        ASSERT_TRUE(host.FConnect(simctl.Port()));
    }
};

// A host of a network board: its control connection (authenticated) and
// one data connection. Reads fail after a generous time instead of hanging.
class NETHOST {
public:
    ~NETHOST()
    {
        for (int sock : { sockCtrl, sockData })
            if (sock >= 0)
                close(sock);
    }

    // cbRcvBuf, when not 0, bounds what the data connection buffers towards
    // the host.
    bool FConnect(const char *szAddr, uint16_t port, int cbRcvBuf = 0)
    {
        sockaddr_in sa = {};
        sa.sin_family = AF_INET;
        sa.sin_port = htons(port);
        if (inet_pton(AF_INET, szAddr, &sa.sin_addr) != 1 || (sockCtrl = SockConnect(sa)) < 0)
            return false;
        // Authenticate (any account: the board asks none), then the data
        // connection: status 2 with its address and port.
        if (Ctrl(0, { 0, 0 }) != BYTES{ 0 })
            return false;
        BYTES rgb = Ctrl(2, {});
        if (rgb.size() != 7 || rgb[0] != 2)
            return false;
        sockaddr_in saData = {};
        saData.sin_family = AF_INET;
        memcpy(&saData.sin_addr.s_addr, &rgb[1], 4);
        memcpy(&saData.sin_port, &rgb[5], 2);
        return (sockData = SockConnect(saData, cbRcvBuf)) >= 0;
    }

    // One command packet and the status packet it gets (empty: none).
    BYTES Command(const BYTES &rgbCmd)
    {
        BYTES rgbMsg = { 4 };
        rgbMsg.insert(rgbMsg.end(), rgbCmd.begin(), rgbCmd.end());
        BYTES rgb;
        if (!FSendMsg(rgbMsg) || !FRecvMsg(rgb) || rgb.empty() || rgb[0] != 5)
            return {};
        return BYTES(rgb.begin() + 1, rgb.end());
    }

    bool FSendData(const BYTES &rgb) { return FSendAll(sockData, rgb); }
    // A command packet sent without waiting for its status.
    bool FSendCommand(const BYTES &rgbCmd)
    {
        BYTES rgbMsg = { 4 };
        rgbMsg.insert(rgbMsg.end(), rgbCmd.begin(), rgbCmd.end());
        return FSendMsg(rgbMsg);
    }
    // Sends data, never reading, until fBoardWaits() says the board waits
    // to write the looped bytes back (it then reads nothing more from this
    // host); false on a broken connection or when it never does.
    template <class FN>
    bool FSendDataUntilBoardWaits(const BYTES &rgb, FN fBoardWaits)
    {
        size_t ib = 0;
        auto tEnd = std::chrono::steady_clock::now() + MsAwaitLimit(std::chrono::seconds(60));
        for (;;) {
            ssize_t c = send(sockData, rgb.data() + ib, rgb.size() - ib, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (c > 0) {
                ib = (ib + size_t(c)) % rgb.size();
                continue;
            }
            if (c < 0 && errno != EAGAIN && errno != EWOULDBLOCK)
                return false;
            if (fBoardWaits())
                return true;
            if (std::chrono::steady_clock::now() >= tEnd)
                return false;
            pollfd pfd = { sockData, POLLOUT, 0 };
            poll(&pfd, 1, 20);
        }
    }
    // The host process dies: its connections reset, what it sent before
    // still on the way to the board.
    void Die()
    {
        for (int *psock : { &sockCtrl, &sockData }) {
            linger lin = { 1, 0 };
            setsockopt(*psock, SOL_SOCKET, SO_LINGER, &lin, sizeof(lin));
            close(*psock);
            *psock = -1;
        }
    }
    BYTES RgbRecvData(size_t cb)
    {
        BYTES rgb(cb);
        return FRecvAll(sockData, rgb.data(), cb) ? rgb : BYTES();
    }

private:
    static int SockConnect(const sockaddr_in &sa, int cbRcvBuf = 0)
    {
        int sock = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (sock < 0)
            return -1;
        if (cbRcvBuf != 0)
            setsockopt(sock, SOL_SOCKET, SO_RCVBUF, &cbRcvBuf, sizeof(cbRcvBuf));
        if (connect(sock, reinterpret_cast<const sockaddr *>(&sa), sizeof(sa)) != 0) {
            close(sock);
            return -1;
        }
        int fOn = 1;
        setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, &fOn, sizeof(fOn));
        timeval tv = { 120, 0 };
        setsockopt(sock, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));
        return sock;
    }
    static bool FSendAll(int sock, const BYTES &rgb)
    {
        for (size_t ib = 0; ib < rgb.size();) {
            ssize_t c = send(sock, rgb.data() + ib, rgb.size() - ib, MSG_NOSIGNAL);
            if (c <= 0)
                return false;
            ib += size_t(c);
        }
        return true;
    }
    static bool FRecvAll(int sock, uint8_t *pb, size_t cb)
    {
        for (size_t ib = 0; ib < cb;) {
            ssize_t c = recv(sock, pb + ib, cb - ib, 0);
            if (c <= 0)
                return false;
            ib += size_t(c);
        }
        return true;
    }
    bool FSendMsg(const BYTES &rgbMsg)
    {
        BYTES rgb = RgbU32(uint32_t(rgbMsg.size()));
        rgb.insert(rgb.end(), rgbMsg.begin(), rgbMsg.end());
        return FSendAll(sockCtrl, rgb);
    }
    bool FRecvMsg(BYTES &rgbMsg)
    {
        uint8_t rgbLen[4];
        if (!FRecvAll(sockCtrl, rgbLen, 4))
            return false;
        uint32_t cb = rgbLen[0] | (rgbLen[1] << 8) | (rgbLen[2] << 16) | (uint32_t(rgbLen[3]) << 24);
        if (cb == 0 || cb > 65536 + 16)
            return false;
        rgbMsg.resize(cb);
        return FRecvAll(sockCtrl, rgbMsg.data(), cb);
    }
    // A control command; its answer's status code and data (empty: none).
    BYTES Ctrl(uint8_t cmd, const BYTES &rgbPay)
    {
        BYTES rgbMsg = { 0, uint8_t(rgbPay.size() + 1), uint8_t((rgbPay.size() + 1) >> 8), cmd };
        rgbMsg.insert(rgbMsg.end(), rgbPay.begin(), rgbPay.end());
        BYTES rgb;
        if (!FSendMsg(rgbMsg) || !FRecvMsg(rgb) || rgb.size() < 4 || rgb[0] != 1)
            return {};
        return BYTES(rgb.begin() + 3, rgb.end());
    }

    int sockCtrl = -1;
    int sockData = -1;
};

// The same on a network board: its long batch runs outside the bus lock too,
// so beta's host goes on meanwhile, and the batch's TDO and final status are
// the chain's.
TEST_F(NETBUSTEST, LongBatchOnANetworkBoardHoldsUpNoOther)
{
    NETHOST net;
    ASSERT_TRUE(net.FConnect("127.0.6.1", 33890));
    ASSERT_EQ(net.Command({ 3, 2, 0, 0 }), (BYTES{ 1, 0 }));

    BUSYHOST other(simctl.Port(), SzPath("beta"), true, FnPortOnOff());
    ASSERT_TRUE(FAwait([&] { return other.cround > 0 || other.cfail > 0; }));

    int ctransDuring = CRoundsDuringLongBatch(10, [&](uint32_t cclk) {
        const LONGBATCH batch(cclk);
        EXPECT_EQ(net.Command(batch.rgbCmd), (BYTES{ 1, 0 }));
        int ctransBefore = other.cround;
        if (!net.FSendData(batch.rgbOps)) {
            ADD_FAILURE() << "the batch's operations could not be sent";
            return 0;
        }
        // The first bytes of TDO come once the whole run is done.
        BYTES rgbTdo = net.RgbRecvData(8);
        int ctrans = other.cround - ctransBefore;

        BYTES rgbRest = net.RgbRecvData(batch.rgbWant.size() - 8);
        EXPECT_EQ(rgbTdo.size(), 8u);
        rgbTdo.insert(rgbTdo.end(), rgbRest.begin(), rgbRest.end());
        EXPECT_TRUE(rgbTdo == batch.rgbWant) << SzHexOf(BYTES(rgbTdo.begin(), rgbTdo.begin() + 16));
        EXPECT_EQ(SzHexOf(net.Command({ 3, 2, 0x97, 0 })), SzHexOf(batch.rgbDone));
        return ctrans;
    });
    other.Stop();
    EXPECT_EQ(other.cfail.load(), 0);
    // Beta's host finished many transactions before the batch ended.
    EXPECT_GE(ctransDuring, 10);
}

// A host process killed in the middle of its stream transfer, while the
// board was writing the looped bytes back to it (its data connection full,
// so its control connection not read meanwhile), after it had sent a last
// command packet (its completion). Another host has taken the board over
// and started its own transfer. The dead host's packet, read only once its
// connections broke, must not touch the live host's transaction: the live
// host gets its bytes back and its final status.
TEST_F(NETBUSTEST, DeadHostsLastPacketLeavesTheNextHostsTransferAlone)
{
    NETHOST dead;
    ASSERT_TRUE(dead.FConnect("127.0.6.1", 33890, 65536));
    ASSERT_EQ(dead.Command({ 3, 11, 0, 0 }), (BYTES{ 1, 0 }));
    // 32 MiB out and in; the host sends and never reads.
    ASSERT_EQ(dead.Command({ 11, 11, 3, 0, 0, 0, 0, 2, 0, 0, 0, 2 }), (BYTES{ 1, 0 }));
    ASSERT_TRUE(simctl.FCmd("LOGCLEAR netalpha"));
    ASSERT_TRUE(dead.FSendDataUntilBoardWaits(BYTES(65536, 0x33), [&] {
        std::vector<std::string> rgsz;
        simctl.FCmd("LOG netalpha", &rgsz);
        for (const std::string &sz : rgsz)
            if (sz.find("the host's connection is full") != std::string::npos)
                return true;
        return false;
    }));

    // The next host: its first command ends the dead host's phase (the
    // final status of that phase answers it), the second enables the port.
    NETHOST live;
    ASSERT_TRUE(live.FConnect("127.0.6.1", 33890));
    if (live.Command({ 3, 11, 0, 0 }) != BYTES{ 1, 0 }) {
        ASSERT_EQ(live.Command({ 3, 11, 0, 0 }), (BYTES{ 1, 0 }));
    }
    ASSERT_EQ(live.Command({ 11, 11, 3, 0, 0xA0, 0x86, 1, 0, 0xA0, 0x86, 1, 0 }), (BYTES{ 1, 0 }));

    ASSERT_TRUE(simctl.FCmd("LOGCLEAR netalpha"));
    ASSERT_TRUE(dead.FSendCommand({ 3, 11, 0x83, 0 }));
    dead.Die();
    // The board has read the dead host's last packet (and carried it out
    // or dropped it).
    ASSERT_TRUE(FAwait([&] {
        std::vector<std::string> rgsz;
        simctl.FCmd("LOG netalpha", &rgsz);
        for (const std::string &sz : rgsz)
            if (sz == "CMD 030B8300" || sz.find("dropped") != std::string::npos)
                return true;
        return false;
    }));

    BYTES rgbOut(100000);
    for (size_t i = 0; i < rgbOut.size(); i++)
        rgbOut[i] = uint8_t(i * 7);
    ASSERT_TRUE(live.FSendData(rgbOut));
    BYTES rgbIn = live.RgbRecvData(rgbOut.size());
    EXPECT_TRUE(rgbIn == rgbOut);
    // The final status: no error, 100000 bytes each way.
    EXPECT_EQ(SzHexOf(live.Command({ 3, 11, 0x83, 0 })), "09C0A0860100A0860100");
    EXPECT_EQ(simctl.SzState("netalpha", "phase"), "idle");
}

} // namespace
