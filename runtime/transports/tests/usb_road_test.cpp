/*
 * usb_road_test.cpp - what a user meets on the USB road, end to end: an FX2
 * board with old firmware gets the runtime's image from the firmware folder,
 * renumerates and is opened again; a board unplugged in the middle of a
 * transfer fails that transfer with the data phase's error and opens again
 * once plugged back; a process killed in the middle of a transfer leaves the
 * board to the next one; a stalled vendor request gives the control-transfer
 * error; the whole E2PROM and the user name are written and read back, and
 * a refused or short E2PROM request leaves what it would have replaced;
 * transfers of every length that matters for the packets move whole.
 * Natively korsim's wire carries the boards; in the emulated guest
 * (tools/vm32/usb-job.sh, KOR_SIM_CONTROL) the guest kernel's USB stack and
 * libusb do, at high speed or (the boards on full-speed ports) at full
 * speed, and the checks read the simulator's end state the same way.
 */
#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <iterator>
#include <thread>

#include "await.h"
#include "fwimage.h"
#include "kor_child.h"
#include "korsimenv.h"
#include "usbtestenv.h"

KORSIM_ENVIRONMENT(USBROAD_CFG, "usb-road", false);

namespace {

const char szSnFx2[] = "SN:210183E00001";
const char szSnRoad[] = "SN:210183000021";
const FWIDENT identFx2 = {0x30100203, 0x0301, 0x00000801, 0};

/* Bytes a stalled transfer moves before the board stops taking them. */
const uint32_t cbBeforeStall = 65536;
/* A transfer far longer than that, and a time-out no wait here reaches. */
const uint32_t cbLong = 1u << 20;
const uint32_t tmsNoTimeout = 3600000;

/* Through a real USB stack a replugged or renumerated board must be
 * attached and enumerated anew before it opens: generous, polled limits. */
const auto msBoardBack = std::chrono::seconds(180);

KSIMCTL &Sim() { return PkorsimEnv()->simctl; }

/* The simulator's data phase of the board: "idle" or its counts. */
uint64_t CbPhaseOut(const std::string &szBoard)
{
    std::string sz = Sim().SzState(szBoard, "phase");
    size_t ich = sz.find("out=");
    return ich == std::string::npos ? 0 : strtoull(sz.c_str() + ich + 4, nullptr, 10);
}

/* Opens the board, waiting for it to be back on the bus. */
bool FOpenWhenBack(HIF *phif, const char *szSn)
{
    return FAwait([&] { return TvxOpen(phif, szSn) != 0; }, msBoardBack, std::chrono::milliseconds(200));
}

class UsbRoad : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        if (!PkorsimEnv()->fOk)
            return;
        szFwDir = SzUsbTempDir("fw-road");
        UsbSetEnv("YORL_FWDIR", szFwDir.c_str());
        fStarted = FUsbRuntimeStart("road", getenv("USB_CHILD") != nullptr);
    }
    static void TearDownTestSuite()
    {
        if (fStarted)
            UsbRuntimeStop();
        fStarted = false;
    }
    void SetUp() override
    {
        ASSERT_TRUE(PkorsimEnv()->fOk) << PkorsimEnv()->szErr;
        ASSERT_TRUE(fStarted);
    }
    void TearDown() override
    {
        Sim().FCmd("FAULT road clear");
        Sim().FCmd("FAULT fx2old clear");
        if (hif)
            TvxClose(hif);
        hif = hifNil;
    }
    /* The board answers a whole loop on a fresh handle. */
    void ExpectBoardWorks()
    {
        if (hif)
            TvxClose(hif);
        hif = hifNil;
        ASSERT_TRUE(FOpenWhenBack(&hif, szSnRoad)) << TvxGetLastError();
        ASSERT_EQ(ErcStreamEnable(hif, true), 0);
        EXPECT_EQ(ErcStreamLoop(hif, 5000), 0);
        EXPECT_EQ(ErcStreamLoop(hif, 70000), 0);
    }

    static bool fStarted;
    static std::string szFwDir;
    HIF hif = hifNil;
};
bool UsbRoad::fStarted = false;
std::string UsbRoad::szFwDir;

/* Every data record of an Intel HEX text, as the simulator shows the
 * memory it went to: internal RAM below 0x4000, external RAM above. */
void ExpectFx2HoldsHex(const std::string &szBoard, const std::string &szHex)
{
    size_t ich = 0;
    int crec = 0;
    while ((ich = szHex.find(':', ich)) != std::string::npos) {
        unsigned cb = (unsigned)strtoul(szHex.substr(ich + 1, 2).c_str(), nullptr, 16);
        unsigned addr = (unsigned)strtoul(szHex.substr(ich + 3, 4).c_str(), nullptr, 16);
        unsigned typ = (unsigned)strtoul(szHex.substr(ich + 7, 2).c_str(), nullptr, 16);
        if (typ == 0 && cb > 0) {
            std::string szWant = szHex.substr(ich + 9, 2 * cb);
            for (char &ch : szWant)
                ch = (char)toupper((unsigned char)ch);
            std::string szMem = addr < 0x4000 ? "fx2" : "ext";
            EXPECT_EQ(Sim().SzLine("MEM " + szBoard + " " + szMem + " " + std::to_string(addr) + " " +
                                   std::to_string(cb)),
                      szWant)
                << "record at " << addr;
            crec++;
        }
        ich++;
    }
    EXPECT_GT(crec, 0);
}

/* The runtime finds the FX2 board, loads the catalogue's image (loader,
 * external RAM, then the CPU held in reset for internal RAM), makes the
 * board renumerate and opens the new device: the simulated chip runs the
 * image and holds every byte of it. */
TEST_F(UsbRoad, Fx2FirmwareIsLoadedAndTheBoardOpenedAfterItRenumerates)
{
    std::string szHex = SzFx2Hex(identFx2, true);
    ASSERT_TRUE(FWriteFile(szFwDir + SzFx2HexName(identFx2), szHex));
    std::string szPathBefore = Sim().SzState("fx2old", "path");
    {
        USBLOG log;
        ASSERT_TRUE(TvxOpen(&hif, szSnFx2)) << TvxGetLastError() << ", the runtime's log:\n" << log.SzText();
    }
    EXPECT_EQ(Sim().SzState("fx2old", "mode"), "app");
    EXPECT_NE(Sim().SzState("fx2old", "path"), szPathBefore);
    ExpectFx2HoldsHex("fx2old", szHex);
    DVC dvc;
    ASSERT_TRUE(TvxGetDvcFromHif(hif, &dvc));
    uint16_t fwver = 0;
    ASSERT_TRUE(TvxGetInfo(&dvc, dinfoFWVER, &fwver)) << TvxGetLastError();
    EXPECT_EQ(fwver, identFx2.fwver);
    uint32_t pdid = 0;
    ASSERT_TRUE(TvxGetInfo(&dvc, dinfoPDID, &pdid)) << TvxGetLastError();
    EXPECT_EQ(pdid, identFx2.pdid);
    /* the image's firmware runs transactions on the new device */
    ASSERT_EQ(ErcStreamEnable(hif, true), 0);
    EXPECT_EQ(ErcStreamLoop(hif, 3000), 0);
    EXPECT_TRUE(TvxClose(hif));
    hif = hifNil;
    /* the next open finds the firmware in place: no second download */
    Sim().FCmd("LOGCLEAR fx2old");
    ASSERT_TRUE(TvxOpen(&hif, szSnFx2)) << TvxGetLastError();
    std::vector<std::string> rgsz;
    Sim().FCmd("LOG fx2old", &rgsz);
    for (const std::string &sz : rgsz)
        EXPECT_NE(sz.compare(0, 9, "VR out A0"), 0) << sz;
}

/* The board is unplugged while a transfer is half done (the board has
 * stopped taking data, the host's transfers are pending): the transfer
 * ends, without a hang, short in both directions and with the error of the
 * completion command that the gone board can no longer take; once plugged
 * back the board opens and works. */
TEST_F(UsbRoad, UnpluggedMidTransferFailsThenTheReplugWorks)
{
    ASSERT_TRUE(TvxOpen(&hif, szSnRoad)) << TvxGetLastError();
    ASSERT_TRUE(TvxSetTransTimeout(hif, tmsNoTimeout));
    ASSERT_EQ(ErcStreamEnable(hif, true), 0);
    ASSERT_TRUE(Sim().FCmd("FAULT road stall " + std::to_string(cbBeforeStall)));
    std::atomic<int> ercLoop{-1};
    std::atomic<bool> fDone{false};
    uint32_t cbOut = 0, cbIn = 0;
    std::thread th([&] {
        ercLoop = ErcStreamLoop(hif, cbLong, &cbOut, &cbIn);
        fDone = true;
    });
    bool fStalled = FAwait([] { return CbPhaseOut("road") >= cbBeforeStall; }, msBoardBack,
                           std::chrono::milliseconds(20));
    EXPECT_TRUE(fStalled) << Sim().SzState("road", "phase");
    EXPECT_FALSE(fDone.load());
    ASSERT_TRUE(Sim().FCmd("UNPLUG road"));
    bool fEnded = FAwait([&] { return fDone.load(); }, msBoardBack, std::chrono::milliseconds(20));
    if (!fEnded) {
        Sim().FCmd("PLUG road");   /* lets a hung transfer end, so the thread joins */
    }
    th.join();
    ASSERT_TRUE(fEnded) << "the transfer did not end after the unplug";
    EXPECT_EQ(ercLoop.load(), ercCmdSendFailed);
    EXPECT_LT(cbOut, cbLong);
    EXPECT_LT(cbIn, cbLong);
    Sim().FCmd("FAULT road clear");
    TvxClose(hif);
    hif = hifNil;
    /* unplugged, the board does not open */
    EXPECT_FALSE(TvxOpen(&hif, szSnRoad));
    ASSERT_TRUE(Sim().FCmd("PLUG road"));
    ExpectBoardWorks();
}

/* A process holds the board in a transfer that the board has stopped
 * taking; it is killed (SIGKILL): the next process opens the board and
 * moves data through it. */
TEST_F(UsbRoad, ProcessKilledMidTransferLeavesTheBoardToTheNext)
{
    ASSERT_TRUE(Sim().FCmd("FAULT road stall " + std::to_string(cbBeforeStall)));
    KorSetEnv("USB_CHILD", "1");
    KorChild child;
    bool fStart = child.Start("stuck");
    KorSetEnv("USB_CHILD", nullptr);
    ASSERT_TRUE(fStart);
    bool fStalled = FAwait([] { return CbPhaseOut("road") >= cbBeforeStall; }, msBoardBack,
                           std::chrono::milliseconds(20));
    int code = -1;
    EXPECT_FALSE(child.Wait(0, &code)) << "the child ended early: " << code;
    ASSERT_TRUE(child.Kill());
    ASSERT_TRUE(fStalled) << Sim().SzState("road", "phase");
    ASSERT_TRUE(Sim().FCmd("FAULT road clear"));
    ExpectBoardWorks();
}

/* A vendor request the board stalls: the setter fails with the control
 * transfer error, the write key is cleared and the name is unchanged. */
TEST_F(UsbRoad, StalledRequestGivesTheControlTransferError)
{
    DVC dvc;
    ASSERT_TRUE(TvxOpen(&hif, szSnRoad)) << TvxGetLastError();
    ASSERT_TRUE(TvxGetDvcFromHif(hif, &dvc));
    ASSERT_TRUE(Sim().FCmd("FAULT road stallreq 0xE3"));
    TvxSetLastErrorNoLog(0);
    EXPECT_FALSE(TvxSetSysInfo(&dvc, dinfoUsrName, (void *)"Renamed"));
    EXPECT_EQ(TvxGetLastError(), ercControlTransferFailed);
    EXPECT_EQ(Sim().SzState("road", "key"), "0x0000");
    ASSERT_TRUE(Sim().FCmd("FAULT road clear"));
    char sz[64] = "";
    ASSERT_TRUE(TvxGetInfo(&dvc, dinfoUsrName, sz)) << TvxGetLastError();
    EXPECT_STREQ(sz, "RoadBoard");
    /* the board goes on answering */
    ASSERT_EQ(ErcStreamEnable(hif, true), 0);
    EXPECT_EQ(ErcStreamLoop(hif, 3000), 0);
}

/* The board's E2PROM bytes as the simulator holds them (hex). */
std::string SzE2prom(unsigned addr, unsigned cb)
{
    return Sim().SzLine("MEM road e2prom " + std::to_string(addr) + " " + std::to_string(cb));
}

std::string SzHexOf(const std::vector<uint8_t> &rgb)
{
    std::string sz;
    char szByte[3];
    for (uint8_t b : rgb) {
        snprintf(szByte, sizeof(szByte), "%02X", b);
        sz += szByte;
    }
    return sz;
}

std::vector<uint8_t> RgbReadFile(const std::string &szPath)
{
    std::ifstream is(szPath, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(is), std::istreambuf_iterator<char>());
}

std::vector<uint8_t> RgbFromHex(const std::string &szHex)
{
    std::vector<uint8_t> rgb;
    for (size_t ich = 0; ich + 1 < szHex.size(); ich += 2)
        rgb.push_back((uint8_t)strtoul(szHex.substr(ich, 2).c_str(), nullptr, 16));
    return rgb;
}

const unsigned cbE2promWhole = 16384;
/* Where the parameter block (product, user name, serial, ...) begins. */
const unsigned addrE2promParams = 0x3FA0;

/* The whole E2PROM from a file (the first request up to the end of its
 * 64-byte page, the rest in one, or where the USB stack carries less, as
 * Linux's usbfs does with 4096 bytes, in requests of that size) and back
 * into a file, and the user name: the board ends with what was written, the
 * file with the board's 16384 bytes, and a fresh open finds the board by its
 * new name. The image keeps the board's parameter block. */
TEST_F(UsbRoad, E2promAndUserNameAreWrittenAndReadBack)
{
    DVC dvc;
    ASSERT_TRUE(TvxOpen(&hif, szSnRoad)) << TvxGetLastError();
    ASSERT_TRUE(TvxGetDvcFromHif(hif, &dvc));
    std::vector<uint8_t> rgb = RgbFromHex(SzE2prom(0, cbE2promWhole));
    ASSERT_EQ(rgb.size(), cbE2promWhole);
    for (size_t i = 0; i < addrE2promParams; i++)
        rgb[i] = (uint8_t)(i * 7 + 0x31 + i / 251);
    std::string szIn = szFwDir + "e2in.bin", szOut = szFwDir + "e2out.bin";
    ASSERT_TRUE(FWriteFile(szIn, rgb));
    ASSERT_TRUE(TvxSetSysInfo(&dvc, dinfoE2PROMFile, (void *)szIn.c_str())) << TvxGetLastError();
    EXPECT_EQ(SzE2prom(0, cbE2promWhole), SzHexOf(rgb));
    EXPECT_EQ(Sim().SzState("road", "key"), "0x0000");
    ASSERT_TRUE(Sim().FCmd("POKE road e2prom 0 A5A55A5A"));
    ASSERT_TRUE(FWriteFile(szOut, std::string("what the file held before")));
    ASSERT_TRUE(TvxGetSysInfo(&dvc, dinfoE2PROMFile, (void *)szOut.c_str())) << TvxGetLastError();
    std::vector<uint8_t> rgbOut = RgbReadFile(szOut);
    ASSERT_EQ(rgbOut.size(), cbE2promWhole);
    EXPECT_EQ(SzHexOf(rgbOut), SzE2prom(0, cbE2promWhole));
    EXPECT_EQ(SzHexOf(rgbOut).substr(0, 8), "A5A55A5A");
    EXPECT_TRUE(std::equal(rgb.begin() + 4, rgb.end(), rgbOut.begin() + 4));

    ASSERT_TRUE(TvxSetSysInfo(&dvc, dinfoUsrName, (void *)"RoadRenamed")) << TvxGetLastError();
    EXPECT_EQ(Sim().SzState("road", "user"), "RoadRenamed");
    TvxClose(hif);
    hif = hifNil;
    ASSERT_TRUE(TvxOpen(&hif, "RoadRenamed")) << TvxGetLastError();
    char sz[64] = "";
    ASSERT_TRUE(TvxGetDvcFromHif(hif, &dvc));
    ASSERT_TRUE(TvxGetInfo(&dvc, dinfoUsrName, sz)) << TvxGetLastError();
    EXPECT_STREQ(sz, "RoadRenamed");
    ASSERT_TRUE(TvxSetSysInfo(&dvc, dinfoUsrName, (void *)"RoadBoard")) << TvxGetLastError();
    EXPECT_EQ(Sim().SzState("road", "user"), "RoadBoard");
}

/* An E2PROM request the board refuses (stalls) or answers short fails the
 * transfer with the control-transfer error and its message, and clears the
 * write key; the board's E2PROM and the file a read would have replaced
 * stay as they were. */
TEST_F(UsbRoad, RefusedOrShortE2promTransfersChangeNothing)
{
    struct CASE {
        const char *szFault;
        bool fWrite;
        const char *szMsg;
        unsigned cbWrite;
    } rgcase[] = {
        {"stallreq 0xA2", true, "USBC:FE2PROMWrite", 100},
        {"stallreq 0xA2", true, "USBC:FE2PROMWrite", cbE2promWhole},
        {"stallreq 0xA2", false, "USBC:FE2PROMRead", 0},
        {"shortreq 0xA2 100", false, "USBC:FE2PROMRead", 0},
        {"shortreq 0xA2 0", false, "USBC:FE2PROMRead", 0},
        {"shortreq 0xA2 4095", false, "USBC:FE2PROMRead", 0},
    };
    DVC dvc;
    ASSERT_TRUE(TvxOpen(&hif, szSnRoad)) << TvxGetLastError();
    ASSERT_TRUE(TvxGetDvcFromHif(hif, &dvc));
    const std::string szBefore = "A5A55A5A0102030405060708090A0B0C0D0E0F10";
    const std::string szFileOld = "what the file held before";
    const std::string szFile = szFwDir + "e2fault.bin";
    for (const CASE &c : rgcase) {
        SCOPED_TRACE(std::string(c.szFault) + (c.fWrite ? " write of " + std::to_string(c.cbWrite) : " read"));
        ASSERT_TRUE(Sim().FCmd("POKE road e2prom 0 " + szBefore));
        ASSERT_TRUE(c.fWrite ? FWriteFile(szFile, std::vector<uint8_t>(c.cbWrite, 0xEE))
                             : FWriteFile(szFile, szFileOld));
        ASSERT_TRUE(Sim().FCmd("FAULT road " + std::string(c.szFault)));
        bool fOk;
        int erc;
        {
            USBLOG log;
            TvxSetLastErrorNoLog(0);
            fOk = c.fWrite ? TvxSetSysInfo(&dvc, dinfoE2PROMFile, (void *)szFile.c_str()) != 0
                           : TvxGetSysInfo(&dvc, dinfoE2PROMFile, (void *)szFile.c_str()) != 0;
            erc = TvxGetLastError();
            EXPECT_TRUE(log.FHas(ercControlTransferFailed, c.szMsg)) << log.SzText();
        }
        ASSERT_TRUE(Sim().FCmd("FAULT road clear"));
        EXPECT_FALSE(fOk);
        EXPECT_EQ(erc, ercControlTransferFailed);
        EXPECT_EQ(SzE2prom(0, (unsigned)szBefore.size() / 2), szBefore);
        EXPECT_EQ(Sim().SzState("road", "key"), "0x0000");
        if (!c.fWrite) {
            std::vector<uint8_t> rgbFile = RgbReadFile(szFile);
            EXPECT_EQ(std::string(rgbFile.begin(), rgbFile.end()), szFileOld);
        }
    }
    /* the board goes on answering */
    ASSERT_EQ(ErcStreamEnable(hif, true), 0);
    EXPECT_EQ(ErcStreamLoop(hif, 3000), 0);
}

/* Transfers whose lengths matter for the packets on the bus: shorter than
 * a full-speed packet, one of each size and one byte past it, many packets
 * and a short one, a megabyte: each moves whole, at whatever speed the
 * board runs, and the board's sink holds every byte. */
TEST_F(UsbRoad, TransfersOfEveryPacketLengthMoveWhole)
{
    ASSERT_TRUE(TvxOpen(&hif, szSnRoad)) << TvxGetLastError();
    for (uint32_t cb : {1u, 63u, 64u, 65u, 511u, 512u, 513u, 4097u, 70000u, 1u << 20}) {
        SCOPED_TRACE(cb);
        ASSERT_TRUE(Sim().FCmd("SINKCLEAR road"));
        ExpectStreamLoop(hif, cb);
        EXPECT_EQ(Sim().SzLine("SINK road").size(), 2u * cb);
    }
}

/* The child: opens the road board in the shared name space and starts a
 * long transfer that the board stops taking; it waits there until killed. */
KOR_CHILD_ROLE(stuck)
{
    (void)argc;
    (void)argv;
    if (!FUsbRuntimeStart("road", true))
        return 2;
    HIF hif = hifNil;
    if (!TvxOpen(&hif, szSnRoad) || !TvxSetTransTimeout(hif, tmsNoTimeout) || ErcStreamEnable(hif, true) != 0)
        return 3;
    int erc = ErcStreamLoop(hif, cbLong);
    fprintf(stderr, "child: the stalled transfer ended (%d)\n", erc);
    return 4;
}

} // namespace
