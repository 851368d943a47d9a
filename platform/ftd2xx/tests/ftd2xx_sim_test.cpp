/*
 * ftd2xx_sim_test.cpp - the D2XX stand-in on the simulated FTDI boards:
 * the device list, exclusive opens across processes (and a holder that is
 * killed), the EEPROM and its user area, FIFO modes, unplugging.
 */
#include "await.h"
#include "ftdtest.h"
#include "kor_child.h"

#include <string.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>

KORSIM_ENVIRONMENT(KORSIM_CONFIG, "ftd2xx", true);

namespace {

using BYTES = std::vector<uint8_t>;

class Ftd2xx : public FTDTEST {
protected:
    BYTES RgbEeprom(const std::string &szBoard)
    {
        std::string szHex = Sim().SzLine("EEPROM " + szBoard);
        BYTES rgb;
        for (size_t ich = 0; ich + 1 < szHex.size(); ich += 2)
            rgb.push_back(uint8_t(strtoul(szHex.substr(ich, 2).c_str(), nullptr, 16)));
        return rgb;
    }
};

TEST_F(Ftd2xx, ListsEveryChannelOfTheFtdiChipsOnly)
{
    DWORD cdev = 0;
    ASSERT_EQ(pd2xx->FT_CreateDeviceInfoList(&cdev), FT_STATUS(FT_OK));
    ASSERT_EQ(cdev, 6u);        // 2 + 4 channels; the USB board is not an FTDI chip
    const char *rgszSerial[] = { "210183F00001A", "210183F00001B", "210183F00002A",
                                 "210183F00002B", "210183F00002C", "210183F00002D" };
    for (DWORD idev = 0; idev < cdev; idev++) {
        DWORD flags = 0, type = 0, id = 0, locid = 0;
        char szSerial[16] = {}, szDesc[64] = {};
        FT_HANDLE h = (FT_HANDLE)1;
        ASSERT_EQ(pd2xx->FT_GetDeviceInfoDetail(idev, &flags, &type, &id, &locid, szSerial, szDesc, &h),
                  FT_STATUS(FT_OK));
        EXPECT_STREQ(szSerial, rgszSerial[idev]);
        EXPECT_EQ(type, idev < 2 ? DWORD(FT_DEVICE_2232H) : DWORD(FT_DEVICE_4232H));
        EXPECT_EQ(id, idev < 2 ? 0x04036010u : 0x04036011u);
        EXPECT_EQ(flags & FT_FLAGS_HISPEED, DWORD(FT_FLAGS_HISPEED));
        EXPECT_EQ(h, nullptr);
        if (idev == 1) {
            EXPECT_STREQ(szDesc, "Korvanel FT Board B");
        }
    }
    DWORD cNumber = 0;
    EXPECT_EQ(pd2xx->FT_ListDevices(&cNumber, nullptr, FT_LIST_NUMBER_ONLY), FT_STATUS(FT_OK));
    EXPECT_EQ(cNumber, 6u);
    char szByIndex[64] = {};
    EXPECT_EQ(pd2xx->FT_ListDevices((PVOID)(uintptr_t)2, szByIndex, FT_LIST_BY_INDEX | FT_OPEN_BY_SERIAL_NUMBER),
              FT_STATUS(FT_OK));
    EXPECT_STREQ(szByIndex, "210183F00002A");
    DWORD flags = 0;
    EXPECT_EQ(pd2xx->FT_GetDeviceInfoDetail(6, &flags, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr),
              FT_STATUS(FT_DEVICE_NOT_FOUND));
}

TEST_F(Ftd2xx, OpensBySerialDescriptionAndLocationAndTellsTheDevice)
{
    FT_HANDLE h = HOpen("210183F00001B");
    ASSERT_NE(h, nullptr);
    FT_DEVICE type = 0;
    DWORD id = 0;
    char szSerial[16] = {}, szDesc[64] = {};
    ASSERT_EQ(pd2xx->FT_GetDeviceInfo(h, &type, &id, szSerial, szDesc, nullptr), FT_STATUS(FT_OK));
    EXPECT_EQ(type, FT_DEVICE(FT_DEVICE_2232H));
    EXPECT_STREQ(szSerial, "210183F00001B");
    EXPECT_STREQ(szDesc, "Korvanel FT Board B");
    Close(h);
    FT_HANDLE hDesc = nullptr;
    ASSERT_EQ(pd2xx->FT_OpenEx((PVOID) "Quad RS232-HS C", FT_OPEN_BY_DESCRIPTION, &hDesc), FT_STATUS(FT_OK));
    rgh.push_back(hDesc);
    DWORD locid = 0;
    ASSERT_EQ(pd2xx->FT_GetDeviceInfoDetail(0, nullptr, nullptr, nullptr, &locid, nullptr, nullptr, nullptr),
              FT_STATUS(FT_OK));
    FT_HANDLE hLoc = nullptr;
    ASSERT_EQ(pd2xx->FT_OpenEx((PVOID)(uintptr_t)locid, FT_OPEN_BY_LOCATION, &hLoc), FT_STATUS(FT_OK));
    rgh.push_back(hLoc);
    FT_HANDLE hNone = nullptr;
    EXPECT_EQ(pd2xx->FT_OpenEx((PVOID) "210183F00009A", FT_OPEN_BY_SERIAL_NUMBER, &hNone),
              FT_STATUS(FT_DEVICE_NOT_FOUND));
    EXPECT_EQ(pd2xx->FT_Close((FT_HANDLE)&hNone), FT_STATUS(FT_INVALID_HANDLE));
}

KOR_CHILD_ROLE(holder)
{
    // Opens the channel, says so on stdout-free terms (the simulator shows
    // it open), then waits to be killed.
    const D2XX *pd2xx = PD2xx();
    FT_HANDLE h = nullptr;
    if (pd2xx == nullptr || pd2xx->FT_OpenEx((PVOID)argv[1], FT_OPEN_BY_SERIAL_NUMBER, &h) != FT_OK)
        return 1;
    for (;;)
        KorSleepMs(1000);
}

bool FWaitOpen(const std::string &szKey, const std::string &szValue)
{
    // 30 s: a killed holder's connection ends when the simulator gets to it.
    for (int i = 0; i < 3000; i++) {
        if (MpFtdi("fpgaft")[szKey] == szValue)
            return true;
        KorSleepMs(10);
    }
    return false;
}

TEST_F(Ftd2xx, OpenIsExclusiveAcrossProcessesAndAKilledHolderGivesTheChannelBack)
{
    KorChild child;
    ASSERT_TRUE(child.Start("holder", { "210183F00001A" }));
    ASSERT_TRUE(FWaitOpen("A.open", "1"));
    FT_HANDLE h = nullptr;
    EXPECT_EQ(pd2xx->FT_OpenEx((PVOID) "210183F00001A", FT_OPEN_BY_SERIAL_NUMBER, &h),
              FT_STATUS(FT_DEVICE_NOT_OPENED));
    // The other channel of the chip is free.
    EXPECT_NE(HOpen("210183F00001B"), nullptr);
    DWORD cdev = 0, flags = 0;
    ASSERT_EQ(pd2xx->FT_CreateDeviceInfoList(&cdev), FT_STATUS(FT_OK));
    ASSERT_EQ(pd2xx->FT_GetDeviceInfoDetail(0, &flags, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr),
              FT_STATUS(FT_OK));
    EXPECT_EQ(flags & FT_FLAGS_OPENED, DWORD(FT_FLAGS_OPENED));
    ASSERT_TRUE(child.Kill());
    ASSERT_TRUE(FWaitOpen("A.open", "0"));
    EXPECT_NE(HOpen("210183F00001A"), nullptr);
}

// An open refused by a holder that let go before the refusal was looked into
// (a killed process's connection closing meanwhile) is tried once more: it
// succeeds; a channel refused again stays refused.
TEST_F(Ftd2xx, AnOpenRefusedByAHolderThatLetGoSinceIsTriedAgain)
{
    const struct {
        unsigned crefused;
        FT_STATUS sts;
    } rgcase[] = { { 1, FT_OK }, { 2, FT_DEVICE_NOT_OPENED } };
    for (const auto &c : rgcase) {
        SCOPED_TRACE("refused " + std::to_string(c.crefused) + " times");
        ASSERT_TRUE(Sim().FCmd("FTFAULT fpgaft openrefused " + std::to_string(c.crefused)));
        FT_HANDLE h = nullptr;
        EXPECT_EQ(pd2xx->FT_OpenEx((PVOID) "210183F00001A", FT_OPEN_BY_SERIAL_NUMBER, &h), c.sts);
        // The chip holds the channel open for us exactly when the open succeeded.
        EXPECT_EQ(MpFtdi("fpgaft")["A.open"], c.sts == FT_OK ? "1" : "0");
        if (h != nullptr)
            Close(h);
        ASSERT_TRUE(Sim().FCmd("FTFAULT fpgaft clear"));
    }
}

TEST_F(Ftd2xx, UserAreaHoldsTheMakersRecordAndWritesReachTheEeprom)
{
    FT_HANDLE h = HOpen("210183F00001A");
    ASSERT_NE(h, nullptr);
    DWORD cbUa = 0;
    ASSERT_EQ(pd2xx->FT_EE_UASize(h, &cbUa), FT_STATUS(FT_OK));
    ASSERT_GE(cbUa, 64u);
    uint8_t rgbUa[64] = {};
    DWORD cbRead = 0;
    ASSERT_EQ(pd2xx->FT_EE_UARead(h, rgbUa, 64, &cbRead), FT_STATUS(FT_OK));
    ASSERT_EQ(cbRead, 64u);
    EXPECT_EQ(rgbUa[6] | rgbUa[7] << 8 | rgbUa[8] << 16 | uint32_t(rgbUa[9]) << 24, 0x00600160u);
    EXPECT_STREQ((const char *)rgbUa + 10, "FtFpga");
    EXPECT_STREQ((const char *)rgbUa + 27, "KorvanelFt");
    EXPECT_EQ(rgbUa[56], 0x03);

    BYTES rgbEeBefore = RgbEeprom("fpgaft");
    memcpy(rgbUa + 10, "Renamed\0", 8);
    ASSERT_EQ(pd2xx->FT_EE_UAWrite(h, rgbUa, 64), FT_STATUS(FT_OK));
    BYTES rgbEe = RgbEeprom("fpgaft");
    ASSERT_EQ(rgbEe.size(), 256u);
    size_t ibUa = 256 - 2 - cbUa;
    EXPECT_EQ(memcmp(rgbEe.data() + ibUa, rgbUa, 64), 0);
    EXPECT_EQ(MpFtdi("fpgaft")["eeprom"], "valid");     // checksum kept right
    EXPECT_EQ(memcmp(rgbEe.data(), rgbEeBefore.data(), ibUa), 0);
    EXPECT_EQ(pd2xx->FT_EE_UAWrite(h, rgbUa, cbUa + 1), FT_STATUS(FT_INVALID_PARAMETER));
    uint8_t rgbZero[64] = {};
    rgbUa[10] = 'F';
    memcpy(rgbUa + 10, "FtFpga\0", 7);
    EXPECT_EQ(pd2xx->FT_EE_UAWrite(h, rgbUa, 64), FT_STATUS(FT_OK));
    EXPECT_EQ(pd2xx->FT_EE_UARead(h, rgbZero, 64, nullptr), FT_STATUS(FT_INVALID_PARAMETER));
}

TEST_F(Ftd2xx, ProgramDataChangesTheSerialAfterAPortCycleAndKeepsTheUserArea)
{
    FT_HANDLE h = HOpen("210183F00002A");
    ASSERT_NE(h, nullptr);
    char szMfr[64], szMfrId[64], szDesc[64], szSerial[64];
    FT_PROGRAM_DATA pd;
    memset(&pd, 0, sizeof(pd));
    pd.Signature1 = 0;
    pd.Signature2 = 0xFFFFFFFF;
    pd.Version = 5;
    pd.Manufacturer = szMfr;
    pd.ManufacturerId = szMfrId;
    pd.Description = szDesc;
    pd.SerialNumber = szSerial;
    ASSERT_EQ(pd2xx->FT_EE_Read(h, &pd), FT_STATUS(FT_OK));
    EXPECT_STREQ(szSerial, szQuadSerial);
    EXPECT_STREQ(szDesc, "Quad RS232-HS");
    EXPECT_EQ(pd.VendorId, 0x0403);
    EXPECT_EQ(pd.CIsVCP8, 1);
    EXPECT_EQ(pd.AIsVCP8, 0);
    uint8_t rgbUaBefore[64], rgbUaAfter[64];
    DWORD cb = 0;
    ASSERT_EQ(pd2xx->FT_EE_UARead(h, rgbUaBefore, 64, &cb), FT_STATUS(FT_OK));

    strcpy(szSerial, "210183F0000E");
    ASSERT_EQ(pd2xx->FT_EE_Program(h, &pd), FT_STATUS(FT_OK));
    ASSERT_EQ(pd2xx->FT_EE_UARead(h, rgbUaAfter, 64, &cb), FT_STATUS(FT_OK));
    EXPECT_EQ(memcmp(rgbUaBefore, rgbUaAfter, 64), 0);
    WORD w0 = 0;
    ASSERT_EQ(pd2xx->FT_ReadEE(h, 0, &w0), FT_STATUS(FT_OK));
    EXPECT_EQ(w0, 0x8080);
    // The chip reads its EEPROM at power-on: the list shows the new serial after a port cycle.
    EXPECT_EQ(MpFtdi("quadft")["serial"], szQuadSerial);
    ASSERT_EQ(pd2xx->FT_CyclePort(h), FT_STATUS(FT_OK));
    EXPECT_EQ(MpFtdi("quadft")["serial"], "210183F0000E");
    FT_HANDLE hNew = HOpen("210183F0000EA");
    ASSERT_NE(hNew, nullptr);
    strcpy(szSerial, szQuadSerial);
    ASSERT_EQ(pd2xx->FT_EE_Program(hNew, &pd), FT_STATUS(FT_OK));
    ASSERT_EQ(pd2xx->FT_CyclePort(hNew), FT_STATUS(FT_OK));
    EXPECT_EQ(MpFtdi("quadft")["serial"], szQuadSerial);
}

TEST_F(Ftd2xx, BothFifoModesCarryBytesToTheDesignAndBack)
{
    // Asynchronous FIFO: channel B, which the EEPROM makes a 245 FIFO, in reset mode.
    // Synchronous FIFO: channel A in mode 0x40.
    struct FIFOCASE { const char *szChan; UCHAR mode; const char *szLetter; } rgcase[] = {
        { "210183F00001B", FT_BITMODE_RESET, "B" }, { "210183F00001A", FT_BITMODE_SYNC_FIFO, "A" } };
    for (auto &fc : rgcase) {
        ASSERT_TRUE(Sim().FCmd(std::string("FTSINKCLEAR fpgaft ") + fc.szLetter));
        FT_HANDLE h = HOpen(fc.szChan);
        ASSERT_NE(h, nullptr);
        ASSERT_EQ(pd2xx->FT_SetBitMode(h, 0xFF, fc.mode), FT_STATUS(FT_OK));
        ASSERT_EQ(pd2xx->FT_SetTimeouts(h, 2000, 2000), FT_STATUS(FT_OK));
        BYTES rgb(100000);
        for (size_t ib = 0; ib < rgb.size(); ib++)
            rgb[ib] = uint8_t(ib * 7 + 3);
        DWORD cbWritten = 0, cbRead = 0;
        ASSERT_EQ(pd2xx->FT_Write(h, rgb.data(), DWORD(rgb.size()), &cbWritten), FT_STATUS(FT_OK));
        EXPECT_EQ(cbWritten, rgb.size());
        BYTES rgbBack(rgb.size());
        ASSERT_EQ(pd2xx->FT_Read(h, rgbBack.data(), DWORD(rgbBack.size()), &cbRead), FT_STATUS(FT_OK));
        EXPECT_EQ(cbRead, rgb.size());
        EXPECT_EQ(rgbBack, rgb) << fc.szLetter;
        std::string szSink = Sim().SzLine(std::string("FTSINK fpgaft ") + fc.szLetter);
        EXPECT_EQ(szSink.size(), 2 * rgb.size());
        EXPECT_EQ(szSink.substr(0, 8), "030a1118");
        Close(h);
    }
    // Channel B in MPSSE mode is no FIFO: nothing reaches the design.
    FT_HANDLE h = HOpen("210183F00001B");
    ASSERT_TRUE(Sim().FCmd("FTSINKCLEAR fpgaft B"));
    ASSERT_EQ(pd2xx->FT_SetBitMode(h, 0, FT_BITMODE_MPSSE), FT_STATUS(FT_OK));
    uint8_t b = 0x85;
    DWORD cb = 0;
    ASSERT_EQ(pd2xx->FT_Write(h, &b, 1, &cb), FT_STATUS(FT_OK));
    EXPECT_EQ(Sim().SzLine("FTSINK fpgaft B"), "");
}

// The receive queue is the driver's: its status brings what the chip has sent
// into it, reads take from it without asking the chip again, and a purge of
// the receive side empties it.
TEST_F(Ftd2xx, TheReceiveQueueHoldsWhatTheChipSentUntilReadOrPurged)
{
    FT_HANDLE h = HOpen("210183F00001B");
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(pd2xx->FT_SetBitMode(h, 0, FT_BITMODE_RESET), FT_STATUS(FT_OK));    // the EEPROM's 245 FIFO
    ASSERT_EQ(pd2xx->FT_SetTimeouts(h, 2000, 2000), FT_STATUS(FT_OK));
    ASSERT_EQ(pd2xx->FT_Purge(h, FT_PURGE_RX | FT_PURGE_TX), FT_STATUS(FT_OK));
    auto requests = [&]() { return std::stoull(MpFtdi("fpgaft")["B.requests"]); };
    BYTES rgb(100000);
    for (size_t ib = 0; ib < rgb.size(); ib++)
        rgb[ib] = uint8_t(ib * 5 + 1);
    DWORD cb = 0, cbQueued = 0;
    ASSERT_EQ(pd2xx->FT_Write(h, rgb.data(), DWORD(rgb.size()), &cb), FT_STATUS(FT_OK));
    ASSERT_EQ(pd2xx->FT_GetQueueStatus(h, &cbQueued), FT_STATUS(FT_OK));
    EXPECT_EQ(cbQueued, rgb.size());
    // What the status reported is read in pieces without a request to the chip.
    uint64_t crequest = requests();
    BYTES rgbBack(rgb.size());
    ASSERT_EQ(pd2xx->FT_Read(h, rgbBack.data(), 30000, &cb), FT_STATUS(FT_OK));
    EXPECT_EQ(cb, 30000u);
    ASSERT_EQ(pd2xx->FT_GetQueueStatus(h, &cbQueued), FT_STATUS(FT_OK));
    EXPECT_EQ(cbQueued, rgb.size() - 30000);
    ASSERT_EQ(pd2xx->FT_Read(h, rgbBack.data() + 30000, DWORD(rgb.size() - 30000), &cb), FT_STATUS(FT_OK));
    EXPECT_EQ(cb, rgb.size() - 30000);
    EXPECT_EQ(rgbBack, rgb);
    EXPECT_EQ(requests() - crequest, 1u);       // the second status only
    // A read past the queue takes the queue first, then what the chip has.
    ASSERT_EQ(pd2xx->FT_Write(h, rgb.data(), 1000, &cb), FT_STATUS(FT_OK));
    ASSERT_EQ(pd2xx->FT_GetQueueStatus(h, &cbQueued), FT_STATUS(FT_OK));
    ASSERT_EQ(pd2xx->FT_Write(h, rgb.data() + 1000, 1000, &cb), FT_STATUS(FT_OK));
    ASSERT_EQ(pd2xx->FT_Read(h, rgbBack.data(), 2000, &cb), FT_STATUS(FT_OK));
    EXPECT_EQ(cb, 2000u);
    EXPECT_TRUE(std::equal(rgb.begin(), rgb.begin() + 2000, rgbBack.begin()));
    // Purged: neither the queued bytes nor those still in the chip come back.
    ASSERT_EQ(pd2xx->FT_Write(h, rgb.data(), 500, &cb), FT_STATUS(FT_OK));
    ASSERT_EQ(pd2xx->FT_GetQueueStatus(h, &cbQueued), FT_STATUS(FT_OK));
    ASSERT_EQ(pd2xx->FT_Write(h, rgb.data() + 500, 500, &cb), FT_STATUS(FT_OK));
    ASSERT_EQ(pd2xx->FT_Purge(h, FT_PURGE_RX), FT_STATUS(FT_OK));
    ASSERT_EQ(pd2xx->FT_GetQueueStatus(h, &cbQueued), FT_STATUS(FT_OK));
    EXPECT_EQ(cbQueued, 0u);
    ASSERT_EQ(pd2xx->FT_Write(h, rgb.data() + 3000, 10, &cb), FT_STATUS(FT_OK));
    ASSERT_EQ(pd2xx->FT_Read(h, rgbBack.data(), 10, &cb), FT_STATUS(FT_OK));
    EXPECT_EQ(cb, 10u);
    EXPECT_TRUE(std::equal(rgb.begin() + 3000, rgb.begin() + 3010, rgbBack.begin()));
    // So does a reset of the device.
    ASSERT_EQ(pd2xx->FT_Write(h, rgb.data(), 500, &cb), FT_STATUS(FT_OK));
    ASSERT_EQ(pd2xx->FT_GetQueueStatus(h, &cbQueued), FT_STATUS(FT_OK));
    ASSERT_EQ(pd2xx->FT_ResetDevice(h), FT_STATUS(FT_OK));
    ASSERT_EQ(pd2xx->FT_GetQueueStatus(h, &cbQueued), FT_STATUS(FT_OK));
    EXPECT_EQ(cbQueued, 0u);
    Close(h);
}

// A write fetches what the chip sent by the time it was taken: the answers
// of its send immediate are in the queue when it returns, and the read that
// takes them asks the chip nothing, nor does the first queue status.
TEST_F(Ftd2xx, AWriteBringsWhatItsSendImmediateSent)
{
    FT_HANDLE h = HOpen("210183F00001A");
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(pd2xx->FT_SetBitMode(h, 0, FT_BITMODE_MPSSE), FT_STATUS(FT_OK));
    ASSERT_EQ(pd2xx->FT_SetTimeouts(h, 5000, 5000), FT_STATUS(FT_OK));
    auto requests = [&]() { return std::stoull(MpFtdi("fpgaft")["A.requests"]); };
    // low pins as outputs at 0x0B, then read twice and send at once
    const uint8_t rgbCmd[] = { 0x80, 0x0B, 0x0B, 0x81, 0x81, 0x87 };
    DWORD cb = 0;
    uint64_t crequest = requests();
    ASSERT_EQ(pd2xx->FT_Write(h, (void *)rgbCmd, sizeof(rgbCmd), &cb), FT_STATUS(FT_OK));
    EXPECT_EQ(cb, sizeof(rgbCmd));
    uint8_t rgb[2] = { 0, 0 };
    ASSERT_EQ(pd2xx->FT_Read(h, rgb, 2, &cb), FT_STATUS(FT_OK));
    EXPECT_EQ(cb, 2u);
    EXPECT_EQ(rgb[0] & 0x0B, 0x0B);
    EXPECT_EQ(rgb[1] & 0x0B, 0x0B);
    EXPECT_EQ(requests() - crequest, 1u) << "the write alone";
    // The status that follows such a write is the queue; the next asks the
    // chip (a caller waiting for more sees it come).
    crequest = requests();
    ASSERT_EQ(pd2xx->FT_Write(h, (void *)rgbCmd, sizeof(rgbCmd), &cb), FT_STATUS(FT_OK));
    DWORD cbQueued = 0;
    for (int istatus = 0; istatus < 2; istatus++) {
        ASSERT_EQ(pd2xx->FT_GetQueueStatus(h, &cbQueued), FT_STATUS(FT_OK));
        EXPECT_EQ(cbQueued, 2u);
    }
    EXPECT_EQ(requests() - crequest, 2u) << "the write and the second status";
    ASSERT_EQ(pd2xx->FT_Read(h, rgb, 2, &cb), FT_STATUS(FT_OK));
    EXPECT_EQ(cb, 2u);
    // Nothing left behind: the queue and the chip are empty.
    ASSERT_EQ(pd2xx->FT_GetQueueStatus(h, &cbQueued), FT_STATUS(FT_OK));
    EXPECT_EQ(cbQueued, 0u);
    Close(h);
}

// While the chip holds its MPSSE answers for the latency timer nothing can
// come: the queue status is answered from the driver's queue without asking
// the chip, as D2XX answers it between the chip's transfers; the answers are
// there once the timer ran out, a write in between is the chip's again (its
// send immediate brings them at once), and a read waits through the hold.
//
// The hold is a window of 200 ms: what the test sees in it says something
// only if the test ran in it. An attempt in which the test's thread was kept
// off the processor for 100 ms or more (a loaded machine, an emulated one)
// is judged by time alone, before its outcome is looked at, and made again.
TEST_F(Ftd2xx, WhileTheChipHoldsItsAnswersTheQueueStatusDoesNotAskIt)
{
    FT_HANDLE h = HOpen("210183F00001A");
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(pd2xx->FT_SetBitMode(h, 0, FT_BITMODE_MPSSE), FT_STATUS(FT_OK));
    ASSERT_EQ(pd2xx->FT_SetLatencyTimer(h, 200), FT_STATUS(FT_OK));
    ASSERT_EQ(pd2xx->FT_SetTimeouts(h, 5000, 5000), FT_STATUS(FT_OK));
    using CLOCK = std::chrono::steady_clock;
    const int msStall = 100, cattemptMax = 50;
    auto requests = [&]() { return std::stoull(MpFtdi("fpgaft")["A.requests"]); };
    auto queued = [&]() {
        DWORD cb = 0;
        EXPECT_EQ(pd2xx->FT_GetQueueStatus(h, &cb), FT_STATUS(FT_OK));
        return cb;
    };
    const uint8_t bRead = 0x81, bSend = 0x87;     // read the low pins; send immediate
    DWORD cb = 0;
    uint8_t rgb[2] = {0, 0};
    // Takes the answer of an attempt that did not count (the read waits out
    // whatever is left of the hold).
    auto drain = [&]() {
        ASSERT_EQ(pd2xx->FT_Read(h, rgb, 1, &cb), FT_STATUS(FT_OK));
        ASSERT_EQ(cb, 1u);
    };

    // The queue status during the hold: the chip is asked by the write, whose
    // answer starts the hold, and once after it, whatever the number of
    // statuses in between.
    bool fJudged = false;
    for (int iattempt = 0; iattempt < cattemptMax && !fJudged && !HasFatalFailure(); iattempt++) {
        uint64_t crequest = requests();
        auto tWrite = CLOCK::now();
        ASSERT_EQ(pd2xx->FT_Write(h, (void *)&bRead, 1, &cb), FT_STATUS(FT_OK));
        DWORD cbFirst = queued();
        auto tPoll = CLOCK::now();
        bool fStalled = tPoll - tWrite >= std::chrono::milliseconds(msStall);
        int cstatus = 1;
        DWORD cbQueued = cbFirst;
        while (cbQueued == 0 && MsSince(tWrite) < 10000) {
            cbQueued = queued();
            auto tNow = CLOCK::now();
            fStalled = fStalled || tNow - tPoll >= std::chrono::milliseconds(msStall);
            tPoll = tNow;
            cstatus++;
        }
        if (fStalled) {
            drain();
            continue;
        }
        fJudged = true;
        EXPECT_EQ(cbFirst, 0u) << "the answer was there before the latency timer ran out";
        EXPECT_GE(MsSince(tWrite), 200) << "the answer came before the latency timer ran out";
        EXPECT_GT(cstatus, 10);
        EXPECT_EQ(requests() - crequest, 2u)
            << "requests of the chip for the write and " << cstatus << " queue statuses: the write, which "
            << "starts the hold, and one after it";
        drain();
    }
    EXPECT_TRUE(fJudged) << "no attempt of " << cattemptMax << " ran within the hold";

    // A send immediate during the hold: the answer is there at once.
    fJudged = false;
    for (int iattempt = 0; iattempt < cattemptMax && !fJudged && !HasFatalFailure(); iattempt++) {
        auto tWrite = CLOCK::now();
        ASSERT_EQ(pd2xx->FT_Write(h, (void *)&bRead, 1, &cb), FT_STATUS(FT_OK));
        DWORD cbHeld = queued();
        if (CLOCK::now() - tWrite >= std::chrono::milliseconds(msStall)) {
            drain();
            continue;
        }
        fJudged = true;
        EXPECT_EQ(cbHeld, 0u);
        ASSERT_EQ(pd2xx->FT_Write(h, (void *)&bSend, 1, &cb), FT_STATUS(FT_OK));
        EXPECT_EQ(queued(), 1u);
        drain();
    }
    EXPECT_TRUE(fJudged) << "no attempt of " << cattemptMax << " ran within the hold";

    // A read waits through the hold, within its time-out: the chip tells it
    // how long it holds its answers and the read sleeps that out. Counted at
    // the chip: reads that found the answers held, at most two (the one that
    // learned the hold and, as the host's clock and the chip's need not agree
    // to the microsecond, one at its very end). Judged in an attempt whose
    // read ended within the hold and msStall more (a read held up past the
    // hold polls again, rightly). The reads before the chip has the write's
    // answer queued, which find nothing held, are not counted: how many
    // there are depends on how soon the chip takes the write.
    auto heldreads = [&]() { return std::stoull(MpFtdi("fpgaft")["A.heldreads"]); };
    fJudged = false;
    for (int iattempt = 0; iattempt < cattemptMax && !fJudged && !HasFatalFailure(); iattempt++) {
        uint64_t cheld = heldreads();
        auto tWrite = CLOCK::now();
        ASSERT_EQ(pd2xx->FT_Write(h, (void *)&bRead, 1, &cb), FT_STATUS(FT_OK));
        ASSERT_EQ(pd2xx->FT_Read(h, rgb, 1, &cb), FT_STATUS(FT_OK));
        EXPECT_EQ(cb, 1u);
        auto msRead = MsSince(tWrite);
        EXPECT_GE(msRead, 200);
        if (msRead >= 200 + msStall)
            continue;
        fJudged = true;
        EXPECT_GE(heldreads() - cheld, 1u) << "the read did not find the answers held";
        EXPECT_LE(heldreads() - cheld, 2u) << "the read asked the chip again and again during the hold";
    }
    EXPECT_TRUE(fJudged) << "no attempt of " << cattemptMax << " ran within the hold";
    Close(h);
}

// FT_Read as D2XX documents it: it returns when all its bytes have come, or
// when the read time-out has run out, with what came by then; a time-out of 0
// is none, and the read waits for its bytes however long the chip is silent.
TEST_F(Ftd2xx, AReadReturnsWhenItsBytesHaveComeOrItsTimeOutRanOut)
{
    FT_HANDLE h = HOpen("210183F00001A");
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(pd2xx->FT_SetBitMode(h, 0, FT_BITMODE_MPSSE), FT_STATUS(FT_OK));
    ASSERT_EQ(pd2xx->FT_SetLatencyTimer(h, 2), FT_STATUS(FT_OK));
    const uint8_t rgbCmd[] = { 0x81, 0x81, 0x87 };      // two pin reads, send immediate
    DWORD cb = 0;

    // No time-out: the read waits through a silent chip and ends with its bytes.
    ASSERT_EQ(pd2xx->FT_SetTimeouts(h, 0, 1000), FT_STATUS(FT_OK));
    ASSERT_TRUE(Sim().FCmd("FTFAULT fpgaft mute on"));
    ASSERT_EQ(pd2xx->FT_Write(h, (void *)rgbCmd, 3, &cb), FT_STATUS(FT_OK));
    std::atomic<bool> fReturned{false};
    FT_STATUS stsRead = FT_OTHER_ERROR;
    DWORD cbRead = 99;
    uint8_t rgb[2] = {};
    std::thread thd([&] {
        stsRead = pd2xx->FT_Read(h, rgb, 2, &cbRead);
        fReturned = true;
    });
    // however long the chip stays silent (a read that gave up returns at once)
    EXPECT_FALSE(FAwait([&] { return fReturned.load(); }, std::chrono::milliseconds(400)))
        << "the read returned " << cbRead << " bytes from a silent chip";
    ASSERT_TRUE(Sim().FCmd("FTFAULT fpgaft mute off"));
    EXPECT_TRUE(FAwait([&] { return fReturned.load(); })) << "the read never came back";
    thd.join();
    EXPECT_EQ(stsRead, FT_STATUS(FT_OK));
    EXPECT_EQ(cbRead, 2u);

    // A time-out: the read ends when it ran out, with the one byte that came.
    ASSERT_EQ(pd2xx->FT_SetTimeouts(h, 300, 1000), FT_STATUS(FT_OK));
    ASSERT_EQ(pd2xx->FT_Write(h, (void *)(rgbCmd + 1), 2, &cb), FT_STATUS(FT_OK));
    auto tRead = std::chrono::steady_clock::now();
    ASSERT_EQ(pd2xx->FT_Read(h, rgb, 2, &cb), FT_STATUS(FT_OK));
    EXPECT_EQ(cb, 1u);
    EXPECT_GE(MsSince(tRead), 300);
    Close(h);
}

TEST_F(Ftd2xx, UnpluggedChipFailsItsHandlesUntilReopened)
{
    FT_HANDLE h = HOpen("210183F00001B");
    ASSERT_NE(h, nullptr);
    ASSERT_TRUE(Sim().FCmd("UNPLUG fpgaft"));
    DWORD cb = 0, cdev = 0;
    EXPECT_EQ(pd2xx->FT_GetQueueStatus(h, &cb), FT_STATUS(FT_IO_ERROR));
    ASSERT_EQ(pd2xx->FT_CreateDeviceInfoList(&cdev), FT_STATUS(FT_OK));
    EXPECT_EQ(cdev, 4u);
    FT_HANDLE hNone = nullptr;
    EXPECT_EQ(pd2xx->FT_OpenEx((PVOID) "210183F00001B", FT_OPEN_BY_SERIAL_NUMBER, &hNone),
              FT_STATUS(FT_DEVICE_NOT_FOUND));
    ASSERT_TRUE(Sim().FCmd("PLUG fpgaft"));
    EXPECT_EQ(pd2xx->FT_GetQueueStatus(h, &cb), FT_STATUS(FT_IO_ERROR));     // stays dead
    Close(h);
    EXPECT_NE(HOpen("210183F00001B"), nullptr);
    // A fault unplugs the chip in the middle of a write.
    FT_HANDLE hA = HOpen("210183F00001A");
    ASSERT_TRUE(Sim().FCmd("FTFAULT fpgaft unplugafter 10"));
    BYTES rgb(100, 0x85);
    EXPECT_EQ(pd2xx->FT_Write(hA, rgb.data(), 100, &cb), FT_STATUS(FT_IO_ERROR));
    EXPECT_EQ(cb, 10u);
    ASSERT_TRUE(Sim().FCmd("PLUG fpgaft"));
}

TEST_F(Ftd2xx, ArgumentsAreCheckedBeforeAnythingIsSent)
{
    FT_HANDLE h = HOpen("210183F00001A");
    EXPECT_EQ(pd2xx->FT_GetQueueStatus(h, nullptr), FT_STATUS(FT_INVALID_PARAMETER));
    EXPECT_EQ(pd2xx->FT_Read(h, nullptr, 1, nullptr), FT_STATUS(FT_INVALID_PARAMETER));
    EXPECT_EQ(pd2xx->FT_SetLatencyTimer(h, 1), FT_STATUS(FT_INVALID_PARAMETER));
    EXPECT_EQ(pd2xx->FT_SetUSBParameters(h, 100, 100), FT_STATUS(FT_INVALID_PARAMETER));
    EXPECT_EQ(pd2xx->FT_SetBitMode(h, 0, 0x03), FT_STATUS(FT_INVALID_PARAMETER));
    WORD w = 0;
    EXPECT_EQ(pd2xx->FT_ReadEE(h, 128, &w), FT_STATUS(FT_INVALID_PARAMETER));
    UCHAR latency = 0;
    ASSERT_EQ(pd2xx->FT_SetLatencyTimer(h, 9), FT_STATUS(FT_OK));
    ASSERT_EQ(pd2xx->FT_GetLatencyTimer(h, &latency), FT_STATUS(FT_OK));
    EXPECT_EQ(latency, 9);
    EXPECT_EQ(MpFtdi("fpgaft")["A.latency"], "9");
}

} // namespace
