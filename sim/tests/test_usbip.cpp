// test_usbip.cpp - the boards exported over USB/IP, driven by a host written
// from the protocol: the device list, imports, the chip's own descriptors and
// requests, vendor requests and bulk transfers on the firmware's endpoints,
// halts, unlinks, and the board leaving the bus.

#include "simfixture.h"
#include "usbipclient.h"

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>
#include <unistd.h>

namespace {

using BYTES = std::vector<uint8_t>;

constexpr int32_t errPipe = -32, errConnReset = -104, errOverflow = -75;

// The test boards (simfixture.h), an FTDI board, which the export leaves
// out: it is not on the maker's USB wire, and a board on a full-speed port.
std::string SzConfig()
{
    return std::string(SzTestConfig()) + "board ft\n  ftdi 2232h\n  serial 210183F0AB01\n" +
           "board slow\n  serial 210183F00002\n  fullspeed yes\n";
}

BYTES RgbFwImage(uint32_t pdid, uint16_t fwver, uint32_t dcapPub)
{
    BYTES rgb = { 0x02, 0x00, 0x06, 0x00, 'K', 'S', 'I', 'M', 'F', 'W', '0', '1' };
    for (uint8_t b : RgbU32(pdid)) rgb.push_back(b);
    rgb.push_back(uint8_t(fwver));
    rgb.push_back(uint8_t(fwver >> 8));
    for (uint8_t b : RgbU32(dcapPub)) rgb.push_back(b);
    for (uint8_t b : RgbU32(0)) rgb.push_back(b);
    return rgb;
}

class UsbipTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        szPortFile = "/tmp/korsim-usbip-test." + std::to_string(getpid()) + ".port";
        unlink(szPortFile.c_str());
        setenv("KORSIM_USBIP_PORT", "0", 1);
        setenv("KORSIM_USBIP_PORT_FILE", szPortFile.c_str(), 1);
        std::string szErr;
        ASSERT_TRUE(simctl.FStart(SzConfig(), &szErr)) << szErr;
        unsetenv("KORSIM_USBIP_PORT");
        unsetenv("KORSIM_USBIP_PORT_FILE");
        // Written before korsim told its own port.
        unsigned portRead = 0;
        std::ifstream(szPortFile) >> portRead;
        port = uint16_t(portRead);
        ASSERT_NE(port, 0);
    }
    void TearDown() override
    {
        unlink(szPortFile.c_str());
    }

    // Imports busid and sets configuration 1, as the kernel does.
    void ImportConfigured(USBIPCLIENT &host, const std::string &szBusId)
    {
        ASSERT_EQ(host.Import(port, szBusId), 0);
        ASSERT_EQ(host.Control(0x00, 0x09, 1, 0, 0).status, 0);
    }
    URBRET BulkOut(USBIPCLIENT &host, uint8_t ep, const BYTES &rgb)
    {
        return host.Wait(host.Submit(false, ep, uint32_t(rgb.size()), rgb));
    }
    URBRET BulkIn(USBIPCLIENT &host, uint8_t ep, uint32_t cb) { return host.Wait(host.Submit(true, ep, cb)); }
    // 1000 bytes out and back through the board's stream port.
    void StreamLoop(const std::string &szBoard, const std::string &szBusId);

    // Waits (bounded) until the condition holds.
    template <class FN>
    bool FWaitFor(FN fn, int tmsMax = 20000)
    {
        auto tEnd = std::chrono::steady_clock::now() + std::chrono::milliseconds(tmsMax);
        while (!fn()) {
            if (std::chrono::steady_clock::now() > tEnd)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return true;
    }

    SIMCTL simctl;
    std::string szPortFile;
    uint16_t port = 0;
};

struct LISTCASE {
    const char *szBusId;
    uint16_t bcdDevice;
    uint8_t bSubClass;      // 0xFF: the FX2's own default interface
    uint32_t speed;         // as the kernel numbers it: 3 high, 2 full
};

TEST_F(UsbipTest, ListsTheUsbBoardsAsTheirChipsEnumerate)
{
    const LISTCASE rgcase[] = {
        { "1-1", 0x0305, 0x00, 3 },     // alpha: fixed firmware 0x0305
        { "1-2", 0x0300, 0x00, 3 },     // beta: FX2 running the maker's firmware
        { "1-3", 0xA001, 0xFF, 3 },     // blank: FX2 without firmware, REVID 1
        { "1-4", 0x0300, 0x00, 3 },     // gamma: the maker's FX3 boot loader
        { "1-5", 0x0201, 0x00, 3 },
        { "1-6", 0x0300, 0x00, 3 },
        { "1-8", 0x0300, 0x00, 2 },     // slow, after the FTDI board's slot
    };
    std::vector<EXPDEV> rgdev;
    ASSERT_TRUE(USBIPCLIENT::FDevlist(port, rgdev));
    ASSERT_EQ(rgdev.size(), 7u) << "the FTDI board is not exported";
    for (size_t i = 0; i < rgdev.size(); i++) {
        const EXPDEV &dev = rgdev[i];
        const LISTCASE &lc = rgcase[i];
        EXPECT_EQ(dev.szBusId, lc.szBusId);
        EXPECT_EQ(dev.busnum, 1u);
        EXPECT_EQ(dev.devnum, std::stoul(lc.szBusId + 2));
        EXPECT_EQ(dev.speed, lc.speed) << lc.szBusId;
        EXPECT_EQ(dev.idVendor, 0xFFF0);
        EXPECT_EQ(dev.idProduct, 0x0007);
        EXPECT_EQ(dev.bcdDevice, lc.bcdDevice) << lc.szBusId;
        EXPECT_EQ(dev.bConfigurationValue, 1);
        EXPECT_EQ(dev.bNumConfigurations, 1);
        ASSERT_EQ(dev.rgintf.size(), 1u);
        EXPECT_EQ(dev.rgintf[0], (BYTES{ 0xFF, lc.bSubClass, lc.bSubClass })) << lc.szBusId;
    }

    // An unplugged board is not on the bus.
    ASSERT_TRUE(simctl.FCmd("UNPLUG alpha"));
    ASSERT_TRUE(USBIPCLIENT::FDevlist(port, rgdev));
    ASSERT_EQ(rgdev.size(), 6u);
    EXPECT_EQ(rgdev[0].szBusId, "1-2");
}

struct DESCCASE {
    const char *szBusId;
    const char *szDevice;       // device descriptor, hex
    uint8_t bEpDataIn;
    const char *szSerial;       // empty: no strings
    unsigned cbBulk;            // wMaxPacketSize at the speed it runs (the other speed: the other size)
};

TEST_F(UsbipTest, DescriptorsAreThoseOfTheChipAndItsFirmware)
{
    const DESCCASE rgcase[] = {
        { "1-2", "120100020000004" "0F0FF07000003010203" "01", 0x86, "210183B00001", 512 },
        { "1-4", "120100020000004" "0F0FF07000003010203" "01", 0x82, "210183C00001", 512 },
        { "1-3", "120100020000004" "0F0FF070001A0000000" "01", 0, "", 512 },
        { "1-8", "120100020000004" "0F0FF07000003010203" "01", 0x86, "210183F00002", 64 },
    };
    for (const DESCCASE &dc : rgcase) {
        SCOPED_TRACE(dc.szBusId);
        USBIPCLIENT host;
        EXPDEV dev;
        ASSERT_EQ(host.Import(port, dc.szBusId, &dev), 0);
        EXPECT_EQ(dev.szBusId, dc.szBusId);
        // The kernel first reads 8 bytes of the device descriptor.
        URBRET ret = host.Control(0x80, 0x06, 0x0100, 0, 8);
        EXPECT_EQ(ret.status, 0);
        EXPECT_EQ(SzHexOf(ret.rgb), std::string(dc.szDevice).substr(0, 16));
        ret = host.Control(0x80, 0x06, 0x0100, 0, 64);
        EXPECT_EQ(SzHexOf(ret.rgb), dc.szDevice);

        ret = host.Control(0x80, 0x06, 0x0200, 0, 9);
        ASSERT_EQ(ret.rgb.size(), 9u);
        unsigned cbTotal = ret.rgb[2] | (ret.rgb[3] << 8);
        ret = host.Control(0x80, 0x06, 0x0200, 0, uint16_t(cbTotal));
        ASSERT_EQ(ret.rgb.size(), cbTotal);
        ASSERT_GE(cbTotal, 18u);
        EXPECT_EQ(ret.rgb[4], 1) << "one interface";
        const uint8_t *pbIntf = &ret.rgb[9];
        EXPECT_EQ(pbIntf[1], 4);
        unsigned cep = pbIntf[4];
        ASSERT_EQ(cbTotal, 18 + 7 * cep);
        // Every bulk endpoint of a high-speed device has 512-byte packets,
        // of a full-speed one 64; the other-speed configuration the other.
        URBRET retOther = host.Control(0x80, 0x06, 0x0700, 0, uint16_t(cbTotal));
        ASSERT_EQ(retOther.rgb.size(), cbTotal);
        EXPECT_EQ(retOther.rgb[1], 7);
        std::vector<uint8_t> rgbAddr;
        for (unsigned iep = 0; iep < cep; iep++) {
            const uint8_t *pbEp = &ret.rgb[18 + 7 * iep];
            EXPECT_EQ(pbEp[1], 5);
            EXPECT_EQ(pbEp[3], 2) << "bulk";
            EXPECT_EQ(pbEp[4] | (pbEp[5] << 8), dc.cbBulk);
            const uint8_t *pbEpOther = &retOther.rgb[18 + 7 * iep];
            EXPECT_EQ(pbEpOther[4] | (pbEpOther[5] << 8), dc.cbBulk == 512 ? 64 : 512);
            rgbAddr.push_back(pbEp[2]);
        }
        if (dc.bEpDataIn) {
            // Command OUT, status IN, data OUT, data IN, in this order.
            EXPECT_EQ(rgbAddr, (BYTES{ 0x01, 0x81, 0x02, dc.bEpDataIn }));
        } else {
            EXPECT_EQ(rgbAddr.size(), 6u);
        }
        ret = host.Control(0x80, 0x06, 0x0600, 0, 10);
        EXPECT_EQ(SzHexOf(ret.rgb), "0A060002000000400100");

        ret = host.Control(0x80, 0x06, 0x0303, 0x0409, 255);
        if (*dc.szSerial) {
            EXPECT_EQ(host.Control(0x80, 0x06, 0x0300, 0, 255).rgb, (BYTES{ 4, 3, 0x09, 0x04 }));
            std::string sz;
            for (size_t i = 2; i + 1 < ret.rgb.size(); i += 2)
                sz += char(ret.rgb[i]);
            EXPECT_EQ(ret.status, 0);
            EXPECT_EQ(sz, dc.szSerial);
        } else {
            EXPECT_EQ(ret.status, errPipe);
        }
        // What the chip does not know stalls: a BOS descriptor, a class request.
        EXPECT_EQ(host.Control(0x80, 0x06, 0x0F00, 0, 5).status, errPipe);
        EXPECT_EQ(host.Control(0xA1, 0x01, 0, 0, 1).status, errPipe);
        EXPECT_EQ(host.Control(0x00, 0x09, 1, 0, 0).status, 0);
        EXPECT_EQ(host.Control(0x80, 0x08, 0, 0, 1).rgb, (BYTES{ 1 }));
        EXPECT_EQ(host.Control(0x00, 0x09, 2, 0, 0).status, errPipe) << "no configuration 2";
    }
}

TEST_F(UsbipTest, VendorRequestsReachTheFirmwareAndUnknownOnesStall)
{
    USBIPCLIENT host;
    ImportConfigured(host, "1-2");
    URBRET ret = host.Control(0xC0, 0xE4, 0, 0, 64);
    EXPECT_EQ(ret.status, 0);
    EXPECT_EQ(std::string(ret.rgb.begin(), ret.rgb.end()).substr(0, 12), "210183B00001");
    EXPECT_EQ(host.Control(0xC0, 0x42, 0, 0, 4).status, errPipe);
    EXPECT_EQ(host.Control(0x40, 0x42, 0, 0, 2, { 1, 2 }).status, errPipe);
    // The stall ended that request only.
    EXPECT_EQ(host.Control(0xC0, 0xE4, 0, 0, 64).status, 0);
    std::vector<std::string> rgsz;
    ASSERT_TRUE(simctl.FCmd("LOG beta", &rgsz));
    EXPECT_NE(std::find(rgsz.begin(), rgsz.end(), "VR in 42 0000 0000 4 stall"), rgsz.end())
        << ::testing::PrintToString(rgsz);
}

// The FX2's core takes 0xA0 writes to its RAM and to CPUCS with no firmware
// running; the CPU runs what was written while it was held once CPUCS lets
// it go. The chip stays on the bus with what it enumerated as until it
// renumerates; then it is a new device with the firmware's descriptors.
TEST_F(UsbipTest, Fx2CoreLoadsAnImageAndTheBoardComesBackWithItsDescriptors)
{
    USBIPCLIENT host;
    ImportConfigured(host, "1-3");
    BYTES rgbImage = RgbFwImage(0x30100203, 0x0300, 0x00000001);
    EXPECT_EQ(host.Control(0x40, 0xA0, 0xE600, 0, 1, { 1 }).status, 0);
    EXPECT_EQ(host.Control(0x40, 0xA0, 0x0000, 0, uint16_t(rgbImage.size()), rgbImage).status, 0);
    EXPECT_EQ(simctl.SzState("blank", "mode"), "blank") << "the CPU is held";
    EXPECT_EQ(simctl.SzLine("MEM blank fx2 0 " + std::to_string(rgbImage.size())), SzHexOf(rgbImage));
    EXPECT_EQ(host.Control(0x40, 0xA0, 0xE600, 0, 1, { 0 }).status, 0);
    EXPECT_EQ(simctl.SzState("blank", "mode"), "app");
    // Still the device the host enumerated: no strings.
    EXPECT_EQ(host.Control(0x80, 0x06, 0x0300, 0, 255).status, errPipe);

    ASSERT_TRUE(simctl.FCmd("RENUMERATE blank"));
    EXPECT_TRUE(host.FClosedWithin(20000)) << "renumeration is a disconnect";
    std::vector<EXPDEV> rgdev;
    EXPECT_TRUE(FWaitFor([&] {
        return USBIPCLIENT::FDevlist(port, rgdev) && rgdev.size() == 7 && rgdev[2].szBusId == "1-3" &&
               rgdev[2].rgintf.size() == 1 && rgdev[2].rgintf[0][1] == 0;
    }));
    EXPECT_EQ(rgdev[2].bcdDevice, 0x0300);
    ImportConfigured(host, "1-3");
    URBRET ret = host.Control(0x80, 0x06, 0x0100, 0, 18);
    EXPECT_EQ(ret.rgb.size(), 18u);
    EXPECT_EQ(ret.rgb[16], 3) << "a serial string now";
    ret = host.Control(0xC0, 0xE9, 0, 0, 4);
    EXPECT_EQ(ret.rgb, RgbU32(0x30100203));
}

TEST_F(UsbipTest, CommandsAndStatusOnTheBulkEndpoints)
{
    USBIPCLIENT host;
    ASSERT_EQ(host.Import(port, "1-1"), 0);
    EXPECT_NE(BulkOut(host, 1, { 4, 2, 2, 0, 5 }).status, 0) << "not configured yet";
    ASSERT_EQ(host.Control(0x00, 0x09, 1, 0, 0).status, 0);
    URBRET ret = BulkOut(host, 1, { 4, 2, 2, 0, 5 });
    EXPECT_EQ(ret.status, 0);
    EXPECT_EQ(ret.cbActual, 5u);
    ret = BulkIn(host, 0x1, 512);
    EXPECT_EQ(ret.status, 0);
    EXPECT_EQ(SzHexOf(ret.rgb), "06000103000200");
    // A status packet into a smaller buffer overflows it.
    EXPECT_EQ(BulkOut(host, 1, { 4, 2, 2, 0, 5 }).status, 0);
    ret = BulkIn(host, 0x1, 4);
    EXPECT_EQ(ret.status, errOverflow);
    EXPECT_EQ(SzHexOf(ret.rgb), "06000103");
    // An endpoint the device does not have.
    EXPECT_NE(BulkIn(host, 0x5, 512).status, 0);
}

// A data phase's IN bytes end with a short packet: the URB completes with
// what came, it does not wait for a full buffer.
TEST_F(UsbipTest, StreamDataMovesWholeAndEndsWithAShortPacket)
{
    // alpha at high speed, slow at full speed (1000 bytes: 15 packets and a short one)
    for (const char *szBoard : { "alpha", "slow" }) {
        SCOPED_TRACE(szBoard);
        StreamLoop(szBoard, std::string(szBoard) == "alpha" ? "1-1" : "1-8");
    }
}

void UsbipTest::StreamLoop(const std::string &szBoard, const std::string &szBusId)
{
    USBIPCLIENT host;
    ImportConfigured(host, szBusId);
    ASSERT_EQ(BulkOut(host, 1, { 3, 11, 0, 0 }).status, 0);
    EXPECT_EQ(BulkIn(host, 1, 512).rgb, (BYTES{ 1, 0 }));
    BYTES rgbOut(1000);
    for (size_t i = 0; i < rgbOut.size(); i++)
        rgbOut[i] = uint8_t(i * 7 + 3);
    BYTES rgbCmd = { 11, 11, 3, 0 };
    for (uint8_t b : RgbU32(1000)) rgbCmd.push_back(b);
    for (uint8_t b : RgbU32(1000)) rgbCmd.push_back(b);
    ASSERT_EQ(BulkOut(host, 1, rgbCmd).status, 0);
    EXPECT_EQ(BulkIn(host, 1, 512).rgb, (BYTES{ 1, 0 }));
    uint32_t seqnumIn = host.Submit(true, 6, 4096);
    URBRET ret = BulkOut(host, 2, rgbOut);
    EXPECT_EQ(ret.status, 0);
    EXPECT_EQ(ret.cbActual, 1000u);
    ret = host.Wait(seqnumIn);
    EXPECT_EQ(ret.status, 0);
    EXPECT_EQ(ret.rgb, rgbOut);
    ASSERT_EQ(BulkOut(host, 1, { 3, 11, 0x83, 0 }).status, 0);
    ret = BulkIn(host, 1, 512);
    ASSERT_EQ(ret.rgb.size(), 10u);
    EXPECT_EQ(SzHexOf(BYTES(ret.rgb.begin() + 2, ret.rgb.end())), "E8030000E8030000");
    EXPECT_EQ(simctl.SzLine("SINK " + szBoard), SzHexOf(rgbOut));
}

TEST_F(UsbipTest, StalledEndpointStaysHaltedUntilTheHostClearsIt)
{
    USBIPCLIENT host;
    ImportConfigured(host, "1-1");
    ASSERT_TRUE(simctl.FCmd("FAULT alpha pipe 1"));
    EXPECT_EQ(BulkOut(host, 1, { 4, 2, 2, 0, 5 }).status, errPipe);
    // Halted: the next packet is refused too, without reaching the firmware.
    EXPECT_EQ(BulkOut(host, 1, { 4, 2, 2, 0, 5 }).status, errPipe);
    EXPECT_EQ(host.Control(0x82, 0x00, 0, 0x01, 2).rgb, (BYTES{ 1, 0 }));
    EXPECT_EQ(host.Control(0x82, 0x00, 0, 0x81, 2).rgb, (BYTES{ 0, 0 })) << "the status endpoint runs";
    EXPECT_EQ(host.Control(0x82, 0x00, 0, 0x00, 2).rgb, (BYTES{ 0, 0 })) << "the default pipe runs";
    EXPECT_EQ(host.Control(0x82, 0x00, 0, 0x05, 2).status, errPipe) << "no such endpoint";
    EXPECT_EQ(host.Control(0x02, 0x01, 0, 0x01, 0).status, 0);     // CLEAR_FEATURE(ENDPOINT_HALT)
    EXPECT_EQ(host.Control(0x82, 0x00, 0, 0x01, 2).rgb, (BYTES{ 0, 0 }));
    EXPECT_EQ(BulkOut(host, 1, { 4, 2, 2, 0, 5 }).status, 0);
    EXPECT_EQ(SzHexOf(BulkIn(host, 1, 512).rgb), "06000103000200");
}

TEST_F(UsbipTest, UnlinkedUrbsEndWithoutAnAnswerOfTheirOwn)
{
    USBIPCLIENT host;
    ImportConfigured(host, "1-1");
    // Two status reads with no status to come: the first in flight on the
    // board, the second queued behind it.
    uint32_t seqnumFirst = host.Submit(true, 1, 512);
    uint32_t seqnumSecond = host.Submit(true, 1, 512);
    uint32_t seqnumUnlink2 = host.Unlink(seqnumSecond);
    URBRET ret;
    ASSERT_TRUE(host.FRecv(ret));
    EXPECT_EQ(ret.command, 4u);
    EXPECT_EQ(ret.seqnum, seqnumUnlink2);
    EXPECT_EQ(ret.status, errConnReset);
    uint32_t seqnumUnlink1 = host.Unlink(seqnumFirst);
    ASSERT_TRUE(host.FRecv(ret));
    EXPECT_EQ(ret.command, 4u);
    EXPECT_EQ(ret.seqnum, seqnumUnlink1);
    EXPECT_EQ(ret.status, errConnReset);
    // Unlinking what is not there is answered with 0.
    uint32_t seqnumUnlinkNone = host.Unlink(999);
    ASSERT_TRUE(host.FRecv(ret));
    EXPECT_EQ(ret.seqnum, seqnumUnlinkNone);
    EXPECT_EQ(ret.status, 0);
    // The next answer is for the next request: nothing came for the unlinked ones.
    uint32_t seqnumCtl = host.SubmitControl(0x80, 0x00, 0, 0, 2);
    ASSERT_TRUE(host.FRecv(ret));
    EXPECT_EQ(ret.seqnum, seqnumCtl);
    // The board goes on as before.
    EXPECT_EQ(BulkOut(host, 1, { 4, 2, 2, 0, 5 }).status, 0);
    EXPECT_EQ(SzHexOf(BulkIn(host, 1, 512).rgb), "06000103000200");
}

// The broken-descriptor fault (for the referees of the export) shows the
// fault's wMaxPacketSize in the configuration of the next import, and only
// there; cleared, the next import shows the speed's size again.
TEST_F(UsbipTest, MaxPacketFaultShowsInTheNextImportsDescriptors)
{
    auto RgcbBulk = [&](USBIPCLIENT &host) {
        std::vector<unsigned> rgcb;
        URBRET ret = host.Control(0x80, 0x06, 0x0200, 0, 9);
        if (ret.rgb.size() != 9)
            return rgcb;
        ret = host.Control(0x80, 0x06, 0x0200, 0, uint16_t(ret.rgb[2] | (ret.rgb[3] << 8)));
        for (size_t ib = 18; ib + 7 <= ret.rgb.size(); ib += 7)
            rgcb.push_back(ret.rgb[ib + 4] | (ret.rgb[ib + 5] << 8));
        return rgcb;
    };
    ASSERT_TRUE(simctl.FCmd("FAULT beta maxpacket 64"));
    {
        USBIPCLIENT host;
        ASSERT_EQ(host.Import(port, "1-2"), 0);
        EXPECT_EQ(RgcbBulk(host), (std::vector<unsigned>{ 64, 64, 64, 64 }));
    }
    ASSERT_TRUE(simctl.FCmd("FAULT beta clear"));
    ASSERT_TRUE(FWaitFor([&] {
        USBIPCLIENT host;
        return host.Import(port, "1-2") == 0 && RgcbBulk(host) == std::vector<unsigned>{ 512, 512, 512, 512 };
    }));
}

TEST_F(UsbipTest, UnpluggedBoardDisconnectsAndImportsAgainAfterReplug)
{
    USBIPCLIENT host;
    ImportConfigured(host, "1-1");
    host.Submit(true, 1, 512);      // waiting on the board when it goes
    ASSERT_TRUE(simctl.FCmd("UNPLUG alpha"));
    EXPECT_TRUE(host.FClosedWithin(20000));
    EXPECT_EQ(host.Import(port, "1-1"), 4) << "no such device";
    ASSERT_TRUE(simctl.FCmd("PLUG alpha"));
    ASSERT_TRUE(simctl.FCmd("WAIT alpha present"));
    ImportConfigured(host, "1-1");
    EXPECT_EQ(BulkOut(host, 1, { 4, 2, 2, 0, 5 }).status, 0);
    EXPECT_EQ(SzHexOf(BulkIn(host, 1, 512).rgb), "06000103000200");
}

TEST_F(UsbipTest, OneImportAtATimeAndAHostThatGoesLeavesTheBoardFree)
{
    USBIPCLIENT hostA, hostB;
    ImportConfigured(hostA, "1-1");
    EXPECT_EQ(hostB.Import(port, "1-1"), 2) << "busy";
    EXPECT_EQ(hostB.Import(port, "9-9"), 4);
    // A transfer in flight and the interface held when the host goes away.
    EXPECT_EQ(BulkOut(hostA, 1, { 4, 2, 2, 0, 5 }).status, 0);
    hostA.Submit(true, 3, 4096);
    hostA.Submit(true, 1, 512);
    EXPECT_EQ(simctl.SzState("alpha", "claim"), "held");
    hostA.Close();
    EXPECT_TRUE(FWaitFor([&] { return hostB.Import(port, "1-1") == 0; }));
    ASSERT_EQ(hostB.Control(0x00, 0x09, 1, 0, 0).status, 0);
    EXPECT_EQ(BulkOut(hostB, 1, { 4, 2, 2, 0, 5 }).status, 0);
    EXPECT_EQ(SzHexOf(BulkIn(hostB, 1, 512).rgb), "06000103000200");
}

// A host that goes while the board's answers are still on their way: the
// export fails to send them, and the board becomes free only with the
// claim and the transfers of that import gone, so the next host's import
// holds the interface from its first transfer. Rounds, because the answer
// and the end of the connection race.
TEST_F(UsbipTest, HostGoneMidAnswerHandsTheNextHostTheInterface)
{
    for (int round = 0; round < 25; round++) {
        SCOPED_TRACE("round " + std::to_string(round));
        {
            USBIPCLIENT hostA;
            ASSERT_TRUE(FWaitFor([&] { return hostA.Import(port, "1-1") == 0; }));
            ASSERT_EQ(hostA.Control(0x00, 0x09, 1, 0, 0).status, 0);
            for (int i = 0; i < 64; i++) {
                hostA.Submit(false, 1, 5, { 4, 2, 2, 0, 5 });
                hostA.Submit(true, 1, 512);
            }
            hostA.Submit(true, 3, 4096);
        }
        // The next host asks again at once, as an attach loop would: no pause
        // between its tries to hide a board handed on too early.
        USBIPCLIENT hostB;
        auto tEnd = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (hostB.Import(port, "1-1") != 0)
            ASSERT_LT(std::chrono::steady_clock::now(), tEnd) << "the board never became free";
        ASSERT_EQ(hostB.Control(0x00, 0x09, 1, 0, 0).status, 0);
        ASSERT_EQ(BulkOut(hostB, 1, { 4, 2, 2, 0, 5 }).status, 0);
        ASSERT_EQ(SzHexOf(BulkIn(hostB, 1, 512).rgb), "06000103000200");
    }
}

} // namespace
