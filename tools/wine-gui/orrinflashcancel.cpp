// GUI scenario of the Corvale plug-in's "Flash" page on board bs01 of
// sim/configs/boardsupport.cfg (see orrinwork.h), for what the user sees
// while an operation is long or goes wrong: files that cannot be programmed
// say what is wrong with them and leave the flash alone; the progress bar
// runs through an erase (by time: the design tells nothing finer) and a
// programming (by bytes sent), each on a range of its own; an operation
// whose data transfer has stalled on the board is cancelled with the window
// taking input all the while, and the program closed in the same state ends
// within seconds, well before the runtime's transfer time-out, leaving the
// board released; an unplugged board is named as the operation that could
// not open it.

#include "orrinwork.h"

#include <windows.h>

#include <algorithm>
#include <random>

#include "orrinanswer.h"
#include "wgdrive.h"

using namespace wg;
using namespace orrin;

namespace {

enum {
    idProgFile = 1098, idProgram = 1124, idCancel = 1125, idErase = 1129, idVerifyProg = 1003,
};

const char szBoard[] = "bs01";
const char szSerial[] = "210183000C01";
const char szSuccess[] = "Flash configuration successful. Toggle board power to load from Flash.";
const char szFailed[] = "Flash configuration failed.";
const char szCancelled[] = "Flash configuration cancelled.";

// File contents that differ from whatever the flash held before.
std::vector<uint8_t> RgbRandom(size_t cb, unsigned seed)
{
    std::vector<uint8_t> rgb(cb);
    std::minstd_rand rng(seed);
    std::generate(rgb.begin(), rgb.end(), [&rng] { return static_cast<uint8_t>(rng() >> 7); });
    return rgb;
}

class PAGE {
public:
    explicit PAGE(WORK &workIn) : work(workIn) {}

    bool FOpen()
    {
        if (!work.FStart({{"DvcLast", std::string("SN:") + szSerial}}, false))
            return false;
        Check(work.simctl.FCmd(std::string("DOPT ") + szBoard + " timescale 1"), "simulator: time scale");
        Check(FAwaitTrue([this] { return (hwnd = HwndPage()) != nullptr; }, TmsWait(60000)),
              "the plug-in's \"Flash\" page");
        if (hwnd == nullptr)
            return false;
        work.HwndShowTab("Flash");
        return true;
    }
    std::string SzFile(const std::string &szName, const std::vector<uint8_t> &rgb) const
    {
        std::string sz = work.szDir + "\\cancel-" + szName;
        Check(FWriteHostFile(sz, rgb), sz + " written");
        return sz;
    }
    // Starts programming szFile (answering nothing).
    void StartProgram(const std::string &szFile)
    {
        SetText(GetDlgItem(hwnd, idProgFile), szFile);
        ClickButton(GetDlgItem(hwnd, idProgram));
    }
    // The operation has logged one of its final texts and the page's
    // controls are back; the lines since clineBefore.
    std::vector<std::string> LinesToEnd(size_t clineBefore, DWORD tms = 120000)
    {
        std::vector<std::string> rgsz;
        bool fEnded = FAwaitTrue(
            [&] {
                std::vector<std::string> rgszAll = work.RgszLines();
                rgsz.assign(rgszAll.begin() + std::min(clineBefore, rgszAll.size()), rgszAll.end());
                bool fEnd = false;
                for (const std::string &sz : rgsz)
                    fEnd = fEnd || sz == szSuccess || sz == "done" || sz == szFailed || sz == szCancelled;
                return fEnd && IsWindowEnabled(GetDlgItem(hwnd, idProgram));
            },
            TmsWait(tms));
        Check(fEnded, "the operation ends and the controls come back");
        return rgsz;
    }
    std::vector<uint8_t> Flash(uint32_t addr, uint32_t cb)
    {
        std::string szHost = g_szArtifacts + "/cancel-flash.sav";
        std::vector<uint8_t> rgb;
        Check(work.simctl.FCmd(std::string("MEMSAVE ") + szBoard + " bpi " + szHost + " " + std::to_string(addr) +
                               " " + std::to_string(cb)),
              "simulator: the flash saved");
        FReadHostFile(szHost, &rgb);
        return rgb;
    }
    bool FSimCmd(const std::string &sz) { return work.simctl.FCmd(sz); }
    std::string SzConfigReset() { return work.SzSim(std::string("STATE ") + szBoard, "configreset"); }

    WORK &work;
    HWND hwnd = nullptr;

private:
    HWND HwndPage() const
    {
        HWND hwndCtl = HwndFindId(work.orrin.hwndMain, idProgram);
        return hwndCtl != nullptr && HwndFindId(GetParent(hwndCtl), idErase) != nullptr ? GetParent(hwndCtl) : nullptr;
    }
};

std::string SzJoined(const std::vector<std::string> &rgsz)
{
    std::string sz;
    for (const std::string &szLine : rgsz)
        sz += " | " + szLine;
    return sz;
}

// A file that was read but cannot be programmed: the first line says what is
// wrong with it, the operation fails, and the flash is left as it was.
void FilesSayWhatIsWrong(PAGE &page)
{
    std::vector<uint8_t> rgbBit = {0x00, 0x09, 0x0F, 0xF0, 0x0F, 0xF0, 0x0F, 0xF0, 0x0F, 0xF0, 0x00, 0x00, 0x01,
                                   'e', 0x00, 0x01, 0x00, 0x00};
    rgbBit.resize(rgbBit.size() + 0x100, 0x5A);   // 256 of the 65536 bytes section "e" announces
    std::string szMcs = ":020000040000FA\r\n:04000000112233G4C2\r\n:00000001FF\r\n";
    struct { const char *szName; std::vector<uint8_t> rgb; const char *szText; } rgcase[] = {
        {"empty.bin", {}, "The file holds no data: "},
        {"cut.bit", rgbBit, "The file is not a valid .bit file (damaged or cut short): "},
        {"broken.mcs", std::vector<uint8_t>(szMcs.begin(), szMcs.end()), "The file is not a valid MCS (Intel HEX) file: "},
    };
    page.FSimCmd(std::string("MEMFILL ") + szBoard + " bpi 0 0x1000 0x00");
    for (auto &c : rgcase) {
        std::string szFile = page.SzFile(c.szName, c.rgb);
        size_t cline = page.work.Cline();
        page.StartProgram(szFile);
        std::vector<std::string> rgsz = page.LinesToEnd(cline);
        Check(rgsz.size() == 2 && rgsz[0] == c.szText + szFile && rgsz[1] == szFailed,
              std::string(c.szName) + ": says what is wrong, then fails:" + SzJoined(rgsz));
        Check(page.Flash(0, 0x1000) == std::vector<uint8_t>(0x1000, 0x00),
              std::string(c.szName) + ": the flash is left alone");
    }
}

// The bar's range is the operation's own, and it moves through the
// operation to its end.
void ProgressRuns(PAGE &page)
{
    std::vector<uint8_t> rgb = RgbRandom(0x200000, 7);
    std::string szFile = page.SzFile("two.bin", rgb);
    size_t cline = page.work.Cline();
    page.StartProgram(szFile);
    std::vector<std::string> rgsz = page.LinesToEnd(cline);
    Check(!rgsz.empty() && rgsz.back() == szSuccess, "2 MB programmed:" + SzJoined(rgsz));
    Check(PosBarMax(page.work) == 0x200000 / 1024 && PosBar(page.work) == PosBarMax(page.work),
          "programmed: the bar's range is the file's kilobytes, and it is full (" + std::to_string(PosBar(page.work)) +
              " of " + std::to_string(PosBarMax(page.work)) + ")");

    // The whole-flash erase at a tenth of its time (10 s): the bar's range is
    // the part's typical erase time, and it moves while the design is busy.
    page.FSimCmd(std::string("DOPT ") + szBoard + " timescale 10");
    cline = page.work.Cline();
    ClickButton(GetDlgItem(page.hwnd, idErase));
    std::string szBox = page.work.SzAnswerBox(IDYES);
    Check(page.work.FWaitLine("Erasing Flash memory...", tmsConfigureFirst, cline), "erase: erasing");
    Check(FAwaitTrue([&] { return PosBarMax(page.work) == 1000; }, TmsWait(60000)),
          "erase: the bar's range is its own (" + std::to_string(PosBarMax(page.work)) + ")");
    Check(FAwaitTrue([&] { return PosBar(page.work) > 0 && PosBar(page.work) < 1000; }, TmsWait(60000)),
          "erase: the bar moves while the flash is erased (" + std::to_string(PosBar(page.work)) + ")");
    Check(FTakesInput(page.work, TmsBound(5000)), "erase: the window takes input");
    rgsz = page.LinesToEnd(cline);
    Check(!rgsz.empty() && rgsz.back() == "done", "erase: done:" + SzJoined(rgsz));
    Check(PosBar(page.work) == 1000, "erase: the bar is full at its end");
    Check(page.Flash(0, 0x10000) == std::vector<uint8_t>(0x10000, 0xFF), "erase: the flash is blank");
    page.FSimCmd(std::string("DOPT ") + szBoard + " timescale 1");
}

// Starts programming a large file with the board set to stall the first
// data transfer of the flash half-way through its 1 MB (the design's small
// transfers go on), and waits until that transfer stands still.
void StartStalled(PAGE &page, const std::string &szFile)
{
    Check(page.FSimCmd(std::string("FAULT ") + szBoard + " stall 524288"), "simulator: the data transfer will stall");
    size_t cline = page.work.Cline();
    DWORD tmsStart = GetTickCount();
    page.StartProgram(szFile);
    // Before its data the operation configures the FPGA with the memory
    // manager through the whole stack, a round trip after another, and
    // erases the file's blocks: 7 to 9 s on a quiet machine, more than a
    // minute on one loaded three times over.
    Check(page.work.FWaitLine("Configuring Flash with: " + szFile, TmsWait(180000), cline),
          "stall: data are sent" + SzLinesAfter(page.work, cline));
    Note("the data began " + std::to_string(GetTickCount() - tmsStart) + " ms after the click");
    std::string szPhase;
    bool fStalled = FAwaitTrue(
        [&] {
            szPhase = page.work.SzSim(std::string("STATE ") + szBoard, "phase");
            return szPhase.find(" out=524288 ") != std::string::npos;
        },
        TmsWait(60000));
    Check(fStalled, "stall: the board's data phase stands still (" + szPhase + ")");
}

void CancelStalled(PAGE &page, const std::string &szFile)
{
    size_t cline = page.work.Cline();
    StartStalled(page, szFile);
    Check(FAwaitTrue([&] { return IsWindowEnabled(GetDlgItem(page.hwnd, idCancel)) != FALSE; }, TmsWait(60000)),
          "stall: \"Cancel\" offered");
    DWORD tmsCancel = GetTickCount();
    ClickButton(GetDlgItem(page.hwnd, idCancel));
    Check(FTakesInput(page.work, TmsBound(3000)), "stall: the window takes input while the cancel is under way");
    std::vector<std::string> rgsz = page.LinesToEnd(cline);
    DWORD tmsTaken = GetTickCount() - tmsCancel;
    Note("the stalled operation ended " + std::to_string(tmsTaken) + " ms after the cancel");
    Check(!rgsz.empty() && rgsz.back() == szCancelled, "stall: cancelled:" + SzJoined(rgsz));
    Check(tmsTaken < TmsBound(15000), "stall: the cancel does not wait for the transfer's time-out");
    Check(page.SzConfigReset() == "0", "stall: the configuration reset is released");
    page.FSimCmd(std::string("FAULT ") + szBoard + " clear");

    // The board is usable again at once.
    std::vector<uint8_t> rgb = RgbRandom(0x1000, 9);
    std::string szSmall = page.SzFile("small.bin", rgb);
    cline = page.work.Cline();
    page.StartProgram(szSmall);
    rgsz = page.LinesToEnd(cline);
    Check(!rgsz.empty() && rgsz.back() == szSuccess, "after the cancel: programmed again:" + SzJoined(rgsz));
    Check(page.Flash(0, 0x1000) == rgb, "after the cancel: the flash holds the file");
}

void CloseStalled(PAGE &page, const std::string &szFile)
{
    StartStalled(page, szFile);
    DWORD tmsClose = GetTickCount();
    DWORD dwExit = page.work.orrin.Close();
    DWORD tmsTaken = GetTickCount() - tmsClose;
    Check(dwExit == 0, "closed while stalled: exit code 0 (" + std::to_string(dwExit) + ")");
    Check(tmsTaken < TmsBound(15000), "closed while stalled: the program ends within seconds (" +
                                         std::to_string(tmsTaken) + " ms)");
    Check(page.SzConfigReset() == "0", "closed while stalled: the configuration reset is released");
    page.FSimCmd(std::string("FAULT ") + szBoard + " clear");
}

// The board unplugged: each operation says that it could not open it.
void Unplugged(PAGE &page)
{
    Check(page.FSimCmd(std::string("UNPLUG ") + szBoard) && page.FSimCmd(std::string("WAIT ") + szBoard + " absent"),
          "simulator: the board unplugged");
    size_t cline = page.work.Cline();
    ClickButton(GetDlgItem(page.hwnd, idErase));
    page.work.SzAnswerBox(IDYES);
    std::vector<std::string> rgsz = page.LinesToEnd(cline);
    Check(rgsz.size() == 2 && rgsz[0] == "Flash erase failed: the device could not be opened." && rgsz[1] == szFailed,
          "unplugged: the erase names itself:" + SzJoined(rgsz));
    std::string szFile = page.SzFile("unplugged.bin", RgbRandom(0x100, 4));
    cline = page.work.Cline();
    page.StartProgram(szFile);
    rgsz = page.LinesToEnd(cline);
    Check(rgsz.size() == 2 && rgsz[0] == "Flash programming failed: the device could not be opened." &&
              rgsz[1] == szFailed,
          "unplugged: the programming names itself:" + SzJoined(rgsz));
    Check(page.FSimCmd(std::string("PLUG ") + szBoard) && page.FSimCmd(std::string("WAIT ") + szBoard + " present"),
          "simulator: the board plugged in again");
}

} // namespace

int ScenarioWorkFlashCancel(const std::string &)
{
    WORK work;
    PAGE page(work);
    if (!page.FOpen())
        return 1;
    SendMessageA(GetDlgItem(page.hwnd, idVerifyProg), BM_SETCHECK, BST_UNCHECKED, 0);
    std::string szLarge = page.SzFile("large.bin", RgbRandom(0x1000000, 5));   // 16 pieces of 1 MB
    ProgressRuns(page);   // the test design's first run makes the board's flash
    FilesSayWhatIsWrong(page);
    CancelStalled(page, szLarge);
    Unplugged(page);
    Screenshot(g_szArtifacts, "flash-cancel");
    CloseStalled(page, szLarge);
    return cFail != 0;
}
