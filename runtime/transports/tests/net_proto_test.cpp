/*
 * net_proto_test.cpp - the network manager's own pieces against a scripted
 * device: the connection-string parser (table of strings), and control
 * commands and vendor requests answered with well-formed and malformed
 * messages by a peer on loopback that plays back bytes. Every length in an
 * answer is checked against the buffer it lands in; nothing is written
 * beyond it. DNS-SD service records read into discovery answers. Linux.
 */
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include <map>

#include "netc.h"
#include "netdisc.h"
#include "usbtestenv.h"

namespace {

// Written once for the whole suite. A failed runtime start leaves it false, so SetUp fails each
// test by itself and the suite's end does not stop a runtime that never started.
bool fStarted = false;

class NetProto : public ::testing::Test {
protected:
    static void SetUpTestSuite() { fStarted = FUsbRuntimeStart("net-proto"); }
    static void TearDownTestSuite()
    {
        if (fStarted)
            UsbRuntimeStop();
    }
    void SetUp() override { ASSERT_TRUE(fStarted); }
};

/* ---- connection strings ---- */

TEST_F(NetProto, ConnectionStringsParse)
{
    // Strings at a limit and one past it: 64 characters pass for account and password, 65 do not.
    // The host limit counts the host alone: "@" plus 250 characters is accepted although the whole
    // string has 251, while a bare host of 251 is refused.
    std::string sz64(64, 'a'), sz65(65, 'a'), szHost250(250, 'h'), szHost251(251, 'h');
    struct CASE {
        std::string szConn;
        bool fOk;
        // The defaults let a refused row give only its string and false; the parts are not
        // compared in that case.
        const char *szHost = "", *szAccount = "", *szPassword = "", *szPort = "";
        int fModifier = 0, fTls = 0;
    } rgcase[] = {
        {"me:pw@board.lan", true, "board.lan", "me", "pw", "33890", 0, 0},
        {"me@board.lan:4000", true, "board.lan", "me", "", "4000", 0, 0},
        {"@board.lan", true, "board.lan", "", "", "33890", 0, 0},
        {"board.lan", true, "board.lan", "", "", "", 0, 0},
        {"board.lan:", true, "board.lan", "", "", "33890", 0, 0},
        {"board.lan:4000:DISABLE_TLS", true, "board.lan", "", "", "4000", 1, 0},
        {"board.lan:ENABLE_TLS", true, "board.lan", "", "", "33890", 1, 1},
        {"a:b:c@h", true, "h", "a", "b:c", "33890", 0, 0},
        {sz64 + ":" + sz64 + "@h", true, "h", sz64.c_str(), sz64.c_str(), "33890", 0, 0},
        {"@" + szHost250, true, szHost250.c_str(), "", "", "33890", 0, 0},
        {"board.lan:4000:PLAIN", false},
        {"board.lan:PLAIN", false},
        {"board.lan:123456", false},
        {sz65 + "@h", false},
        {"me:" + sz65 + "@h", false},
        {szHost251, false},
        {std::string(261, 'x'), false},
    };
    for (const CASE &c : rgcase) {
        SCOPED_TRACE(c.szConn.substr(0, 40));
        NETSZPARTS parts;
        // The fill is non-zero so that a part the parser forgets to write shows up. For
        // "board.lan" the port must really be set to an empty text; with a zeroed structure that
        // would pass by accident.
        memset(&parts, 0x5A, sizeof(parts));
        int fOk = NETC::FSzConnToParts(c.szConn.c_str(), &parts);
        EXPECT_EQ(fOk != 0, c.fOk);
        if (!fOk) {
            EXPECT_EQ(TvxGetLastError(), ercInvalidParameter);
            continue;
        }
        EXPECT_STREQ(parts.szHost, c.szHost);
        EXPECT_STREQ(parts.szAccount, c.szAccount);
        EXPECT_STREQ(parts.szPassword, c.szPassword);
        EXPECT_STREQ(parts.szPort, c.szPort);
        EXPECT_EQ(parts.fModifier, c.fModifier);
        // fTls has a meaning only when the string carried a TLS modifier, so without one its value
        // is left unchecked.
        if (c.fModifier) {
            EXPECT_EQ(parts.fTls, c.fTls);
        }
    }
    /* A bare host is no network connection string; the manager's strings are. */
    EXPECT_FALSE(netc.FCheckSzConn("board.lan"));
    EXPECT_TRUE(netc.FCheckSzConn("board.lan:33890"));
    EXPECT_TRUE(netc.FCheckSzConn(":@127.0.0.1:33890"));
    EXPECT_FALSE(netc.FCheckSzConn("#tpt_0001#ptc_0001#ksim-1-1.0"));
}

/* ---- a device that plays back bytes ---- */

/* Every answer below is whole and sent at once, so a connect or a command
 * never waits for the peer to run out of time: the limit only bounds a peer
 * thread that a loaded machine runs late. */
const uint32_t tmsPeer = 60000;

/* Accepts one connection on loopback, reads what the host sends first and
 * answers with the given bytes, then waits for the host to close. */
class PEER {
public:
    // cbRequest must be the exact size of the host's message: with a larger value the thread keeps
    // waiting for bytes and the host for its answer. The listener is ready before the thread
    // starts, so a host may connect as soon as the constructor returns, even if accept has not run
    // yet. The thread holds this, so the object must stay where it is until it is destroyed.
    explicit PEER(std::vector<uint8_t> rgbAnswer, size_t cbRequest) : rgb(std::move(rgbAnswer)), cbReq(cbRequest)
    {
        sockL = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in sa = {};
        sa.sin_family = AF_INET;
        sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t cb = sizeof(sa);
        // sin_port is still 0 here, which lets the kernel choose a free port; getsockname below
        // reads back which one it took.
        bind(sockL, (sockaddr *)&sa, sizeof(sa));
        listen(sockL, 1);
        getsockname(sockL, (sockaddr *)&sa, &cb);
        port = ntohs(sa.sin_port);
        thd = std::thread([this] {
            int s = accept(sockL, nullptr, nullptr);
            std::vector<uint8_t> rgbReq(cbReq);
            size_t cbGot = 0;
            // TCP may deliver the request in pieces, so the loop collects until cbReq bytes are
            // there. If the host closes early, the rest stays zero and the comparison in the test
            // shows it.
            while (cbGot < cbReq) {
                ssize_t c = recv(s, rgbReq.data() + cbGot, cbReq - cbGot, 0);
                if (c <= 0)
                    break;
                cbGot += (size_t)c;
            }
            // Stored before the answer goes out, because the tests read it once they have the
            // answer and before the destructor joins the thread.
            rgbRequest = rgbReq;
            // MSG_NOSIGNAL turns a send to a host that has already gone into an error return
            // instead of a SIGPIPE that would end the test process.
            send(s, rgb.data(), rgb.size(), MSG_NOSIGNAL);
            char b;
            // Holding the connection open until the host closes makes sure that a refused answer
            // is refused for its content, not because the stream ended.
            while (recv(s, &b, 1, 0) > 0) {
            }
            close(s);
        });
    }
    ~PEER()
    {
        // The thread ends only after a host has connected and its connection has ended, so a test
        // must call Release on its connection before the PEER leaves scope, or this join blocks.
        thd.join();
        close(sockL);
    }
    uint16_t port = 0;
    std::vector<uint8_t> rgbRequest;

private:
    std::vector<uint8_t> rgb;
    size_t cbReq;
    int sockL = -1;
    std::thread thd;
};

// Gives the length field that starts each message, lowest byte first: 65538 (0x10002) becomes 2,
// 0, 1, 0.
std::vector<uint8_t> RgbLe32(uint32_t dw) { return {(uint8_t)dw, (uint8_t)(dw >> 8), (uint8_t)(dw >> 16), (uint8_t)(dw >> 24)}; }

std::vector<uint8_t> operator+(std::vector<uint8_t> a, const std::vector<uint8_t> &b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Takes the port in host order, as PEER keeps it, but the address in network order. The checks are
// EXPECT because ASSERT cannot be used in a function that returns a value. The caller hands the
// result to Release.
ABSTCPIP *PtcpipTo(uint16_t port)
{
    ABSTCPIP *p = pabsfact->InstABSTCPIP();
    EXPECT_TRUE(p->Init());
    EXPECT_TRUE(p->Connect(htonl(INADDR_LOOPBACK), port, tmsPeer));
    return p;
}

void Release(ABSTCPIP *p)
{
    // The close is what ends the peer's last recv loop; it has to come before the PEER is
    // destroyed.
    p->Close();
    p->Term();
    pabsfact->RlsABSTCPIP(p);
}

TEST_F(NetProto, ControlAnswersAreCheckedBeforeUse)
{
    // A control answer is L (4 bytes), then type 1, m (2 bytes) and m bytes that begin with the
    // scode. L counts all that follows it, so a good answer has L = m + 3: the first row has m 7
    // (scode and 6 data bytes) and L 10. "m of 0" keeps that sum but has no room for a scode; "m
    // beside L" claims 9 bytes where L 5 leaves 2.
    struct CASE {
        const char *szCase;
        std::vector<uint8_t> rgbAnswer;
        bool fOk;
        const char *szMsg;
    } rgcase[] = {
        {"scode 2 with data", RgbLe32(10) + std::vector<uint8_t>{1, 7, 0, 2, 1, 2, 3, 4, 5, 6}, true, nullptr},
        {"m of 0", RgbLe32(3) + std::vector<uint8_t>{1, 0, 0}, false,
         "NETC::FCtrlCmd received improperly formatted control status mesage"},
        {"L beyond the buffer", RgbLe32(65538) + std::vector<uint8_t>{1}, false,
         "NETC::FCtrlCmd invalid csts message length: 65538"},
        {"wrong type", RgbLe32(4) + std::vector<uint8_t>{3, 1, 0, 0}, false,
         "NETC::FCtrlCmd received incorrect message type: 3"},
        {"L of 0", RgbLe32(0) + std::vector<uint8_t>{1}, false, "NETC::FCtrlCmd message length does not include type"},
        {"m beside L", RgbLe32(5) + std::vector<uint8_t>{1, 9, 0, 0, 0}, false,
         "NETC::FCtrlCmd received improperly formatted control status mesage"},
    };
    for (const CASE &c : rgcase) {
        SCOPED_TRACE(c.szCase);
        PEER peer(c.rgbAnswer, 8);
        ABSTCPIP *p = PtcpipTo(peer.port);
        // The 16 bytes past the answer's maximum are a guard: a write beyond cbNetCstsMax changes
        // the 0xEE checked below.
        std::vector<uint8_t> rgbCsts(cbNetCstsMax + 16, 0xEE);
        USBLOG log;
        // Starts at -1, so the check for 0 also proves that the call sets it. It is 0 even for
        // refused answers: the bytes did arrive, only their content was wrong.
        int fRecvFailed = -1;
        int fOk = NETC::FCtrlCmd(p, cmdEstPasiveDataConn, nullptr, 0, rgbCsts.data(), &fRecvFailed, tmsPeer);
        EXPECT_EQ(fOk != 0, c.fOk);
        EXPECT_EQ(fRecvFailed, 0);
        // The answer buffer starts at m, without L and type, so the two bytes of m come first and
        // the scode is at index 2.
        if (!c.fOk)
            EXPECT_TRUE(log.FHas(ercControlTransferFailed, c.szMsg));
        else
            EXPECT_EQ(rgbCsts[2], 2);
        EXPECT_EQ(rgbCsts[cbNetCstsMax], 0xEE) << "nothing beyond the answer buffer";
        Release(p);
        /* The request: L 4, type 0, n 1, the command. */
        EXPECT_TRUE(peer.rgbRequest == RgbLe32(4) + std::vector<uint8_t>({0, 1, 0, cmdEstPasiveDataConn}));
    }
}

TEST_F(NetProto, VendorAnswersAreBoundedByTheRequest)
{
    // A vendor answer is L, type 3, a status byte, cb (2 bytes) and the data, so a good one has L
    // = cb + 4. cbDone is expected even on failure: with 6 bytes sent for 4 asked it tells the
    // device's 6, and with cb 4 but L 6 it tells the 2 that came.
    struct CASE {
        const char *szCase;
        std::vector<uint8_t> rgbAnswer;
        uint32_t cbDone;
        int erc;
        const char *szMsg;
    } rgcase[] = {
        {"exact", RgbLe32(8) + std::vector<uint8_t>{3, 0, 4, 0, 'a', 'b', 'c', 'd'}, 4, 0, nullptr},
        {"fewer", RgbLe32(6) + std::vector<uint8_t>{3, 0, 2, 0, 'a', 'b'}, 2, 0, nullptr},
        {"more than asked", RgbLe32(10) + std::vector<uint8_t>{3, 0, 6, 0, 'a', 'b', 'c', 'd', 'e', 'f'}, 6,
         ercInternalError, "NETC::FVreq received 6 bytes but requested 4"},
        {"cb beyond the message", RgbLe32(6) + std::vector<uint8_t>{3, 0, 4, 0, 'a', 'b'}, 2,
         ercControlTransferFailed, "NETC::FVreq received 2 of 4 bytes of vsts"},
        {"status stall", RgbLe32(4) + std::vector<uint8_t>{3, 1, 0, 0}, 0, ercControlTransferFailed,
         "NETC::FVreq vendor command failed"},
        {"L beyond the buffer", RgbLe32(70000) + std::vector<uint8_t>{3, 0, 4, 0}, 0, ercControlTransferFailed,
         "NETC::FVreq invalid vsts length"},
        {"wrong type", RgbLe32(4) + std::vector<uint8_t>{1, 0, 0, 0}, 0, ercControlTransferFailed,
         "NETC::FVreq received message type 1 insead of VendorSts"},
    };
    for (const CASE &c : rgcase) {
        SCOPED_TRACE(c.szCase);
        PEER peer(c.rgbAnswer, 13);
        ABSTCPIP *p = PtcpipTo(peer.port);
        uint8_t rgb[8];
        memset(rgb, 0xEE, sizeof(rgb));
        // 99 is no row's expected count, so a call that leaves cbDone unwritten is noticed.
        uint32_t cbDone = 99;
        USBLOG log;
        int fOk = NETC::FVreq(p, 0, 0xE2, 0, 0, 4, rgb, &cbDone, tmsPeer);
        EXPECT_EQ(fOk != 0, c.erc == 0);
        EXPECT_EQ(cbDone, c.cbDone);
        if (c.erc != 0) {
            EXPECT_TRUE(log.FHas(c.erc, c.szMsg));
        }
        // Matters most in the row that sends 6 bytes: the count says 6, yet the fifth byte must
        // not reach the caller's buffer.
        EXPECT_EQ(rgb[4], 0xEE) << "nothing beyond the caller's wLength";
        Release(p);
        // The 13 bytes the peer waits for: L 9, type 2, the request type sent as 0x80, the request
        // 0xE2, then value 0, index 0 and length 4 as 16-bit numbers, low byte first.
        EXPECT_TRUE(peer.rgbRequest == RgbLe32(9) + std::vector<uint8_t>({2, 0x80, 0xE2, 0, 0, 0, 0, 4, 0}));
    }
}

/* ---- DNS-SD service records ---- */

/* A service record as a browser hands it out. */
class FAKESVC : public ASERVICEINFO {
public:
    // The defaults form a complete record that converts, so a test case needs to change just the
    // one thing it is about.
    std::string szIpv4 = "127.0.2.9";
    bool fIpv4 = true;
    uint16_t port = 33890;
    bool fTxt = true;
    std::map<std::string, std::string> mpTxt = {{"VER", "1"},          {"PDID", "00700121"}, {"DcapPub", "00000807"},
                                                {"DcapPriv", "00000000"}, {"FWVER", "0305"}};
    const char *GetIpv4() override { return fIpv4 ? szIpv4.c_str() : nullptr; }
    uint16_t GetPort() override { return port; }
    // A null key asks only whether there is a TXT record, and a null pszValue only whether the key
    // is present. The text handed out belongs to mpTxt and is valid until that entry is changed or
    // erased.
    bool GetTxtRecord(const char *szKey, const char **pszValue) override
    {
        if (!fTxt)
            return false;
        if (szKey == nullptr)
            return true;
        auto it = mpTxt.find(szKey);
        if (it == mpTxt.end())
            return false;
        if (pszValue != nullptr)
            *pszValue = it->second.c_str();
        return true;
    }
};

/* A discovery answer's port text names a 16-bit port or the answer is
 * dropped: a larger number would wrap to another port, and text that is no
 * number names none. */
TEST_F(NetProto, DiscoveryAnswersWithoutA16BitPortNumberAreDropped)
{
    struct CASE {
        const char *szPort;
        bool fTaken;
    } rgcase[] = {{"33890", true}, {"65535", true}, {"0", true},     {"65536", false}, {"99999", false},
                  {"", false},     {"http", false}, {"33a", false}, {"-1", false},    {" 80", false},
                  {"8 0", false}};
    for (const CASE &c : rgcase) {
        SCOPED_TRACE(c.szPort);
        // The zero fill terminates the texts, which are copied in without their NUL. The address
        // at 34 has 16 bytes before the port text at 50.
        std::vector<uint8_t> rgb(cbEnumResp, 0);
        memcpy(rgb.data(), rgbNetDiscSig, sizeof(rgbNetDiscSig));
        memcpy(rgb.data() + 34, "127.0.2.9", 9);
        memcpy(rgb.data() + 50, c.szPort, strlen(c.szPort));
        ENUMRESP er;
        EXPECT_EQ(FEnumrespFromDatagram(rgb.data(), (uint32_t)rgb.size(), htonl(INADDR_LOOPBACK), &er) != 0, c.fTaken);
        if (c.fTaken) {
            EXPECT_STREQ(er.szPort, c.szPort);
        }
    }
}

TEST_F(NetProto, ServiceRecordsConvertOrAreIgnored)
{
    ENUMRESP er;
    FAKESVC svc;
    ASSERT_TRUE(NETC::FEnumrespFromServiceInfo(&svc, &er));
    EXPECT_STREQ(er.szIPv4, "127.0.2.9");
    EXPECT_STREQ(er.szPort, "33890");
    EXPECT_EQ(er.ver, 1);
    EXPECT_EQ(er.pdid, 0x00700121u);
    EXPECT_EQ(er.dcapPub, 0x807u);
    EXPECT_EQ(er.fwver, 0x0305);
    EXPECT_EQ(er.fs, 0);
    EXPECT_TRUE(er.fDnssd);
    EXPECT_FALSE(NETC::FEnumrespFromServiceInfo(nullptr, &er));

    struct CASE {
        const char *szWhat;
        // Lambdas without captures convert to this plain pointer. Each one changes a fresh
        // FAKESVC, so no case sees the change of another.
        void (*pfnChange)(FAKESVC &);
        bool fOk;
    } rgcase[] = {
        {"no address", [](FAKESVC &s) { s.fIpv4 = false; }, false},
        {"address of 16 characters", [](FAKESVC &s) { s.szIpv4 = "127.000.002.0009"; }, false},
        {"address of 15 characters", [](FAKESVC &s) { s.szIpv4 = "127.000.002.009"; }, true},
        {"no TXT record", [](FAKESVC &s) { s.fTxt = false; }, false},
        {"no FWVER", [](FAKESVC &s) { s.mpTxt.erase("FWVER"); }, false},
        {"PDID not hexadecimal", [](FAKESVC &s) { s.mpTxt["PDID"] = "zz"; }, false},
        {"VER empty", [](FAKESVC &s) { s.mpTxt["VER"] = ""; }, false},
        {"no DcapPriv", [](FAKESVC &s) { s.mpTxt.erase("DcapPriv"); }, false},
    };
    for (const CASE &c : rgcase) {
        SCOPED_TRACE(c.szWhat);
        FAKESVC svcCase;
        c.pfnChange(svcCase);
        EXPECT_EQ(NETC::FEnumrespFromServiceInfo(&svcCase, &er) != 0, c.fOk);
    }

    /* Optional texts only when they fit; flags from the keys present. */
    FAKESVC svcTexts;
    // A text that is too long is left empty and the record is still taken, unlike a missing or
    // malformed required key, which drops it.
    svcTexts.mpTxt["SN"] = "2101830000A1X";
    svcTexts.mpTxt["MAC"] = "00:11:22:33:44:A1";
    svcTexts.mpTxt["UsrName"] = std::string(17, 'u');
    svcTexts.mpTxt["ProdName"] = std::string(28, 'p');
    // The values are an empty text and a meaningless one on purpose: the presence of the two keys
    // alone sets the two bits checked in fs, which was 0 for the record without them.
    svcTexts.mpTxt["DTLS"] = "";
    svcTexts.mpTxt["AUTHEN"] = "whatever";
    ASSERT_TRUE(NETC::FEnumrespFromServiceInfo(&svcTexts, &er));
    EXPECT_STREQ(er.szSN, "") << "13 characters";
    EXPECT_STREQ(er.szMAC, "00:11:22:33:44:A1");
    EXPECT_STREQ(er.szUsrName, "") << "17 characters";
    EXPECT_EQ(std::string(er.szProdName), std::string(28, 'p'));
    EXPECT_EQ(er.fs, 2 | 8);
}

} // namespace
