// The newer self-test page without its window (tstnew.h).

#include "tstnew.h"

#include <stdio.h>

#include <algorithm>
#include <chrono>
#include <thread>

namespace {

// Placeholder controls of the indicators, in record order: status, shorts
// result, memory result, the switches from bit 0 (the rightmost) to bit 7,
// then the buttons from bit 0.
const uint16_t rgidcPentra[] = {1014, 1023, 1015, 1027, 1044, 1026, 1025, 1024, 1019, 1018, 1017,
                                1030, 1022, 1028, 1021, 1020, 1029};
// Runs the board self-test on a worker thread, which gets the test design running on the board,
// then either performs the memory test or polls buttons and switches until stopped, and finally
// cleans up in End. The window thread steers it through the flags fStopReq, fDying and fShortsReq,
// and through a wake-up count that cuts waits short. Results come back as indicator states, texts
// and log messages sent through the port. The two board kinds share this path but differ in how
// they load the design, in their tests and in how they treat a failed register read.
const uint16_t rgidcMiravo3[] = {1014, 1023, 1015, 1027, 1044, 1026, 1025, 1024, 1019, 1018, 1017,
                                 1030, 1020, 1021, 1028, 1022};

// Button records by their place on the board.
struct BUTTONPOS {
    // Indexes into rgind of the buttons whose positions give the left, top, bottom and right edges
    // of the area RcButtons repaints.
    int iLeft, iUp, iDown, iRightmost;
};
const BUTTONPOS bpPentra = {iindButton0 + 3, iindButton0 + 4, iindButton0 + 2, iindButton0 + 5};
const BUTTONPOS bpMiravo3 = {iindButton0 + 2, iindButton0 + 1, iindButton0 + 3, iindButton0 + 4};

// Unlike FWait, this cannot be cut short by Wake.
void Sleep(uint32_t ms)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// szFmt must hold exactly one integer conversion; text beyond 63 characters is cut off.
std::string SzFormat(const char *szFmt, uint32_t v)
{
    char sz[64];
    snprintf(sz, sizeof(sz), szFmt, v);
    return sz;
}

} // namespace

// Passes when the status reaches done and the result byte is 0. Status 2, 3 and 255 mean still
// working; another status, a failed register access or running out of polls gives false. With tsec
// 1 there are 10 polls, so giving up takes about 1.1 seconds of waiting.
bool FRunTstCmd(CMDPORT &port, uint8_t cmd, int tsec)
{
    if (!port.FPutReg(regCmd, cmd))
        return false;
    port.SleepMs(100);
    int cpoll = tsec * 10;
    for (int i = 0; i < cpoll; i++) {
        uint8_t bStatus = 0;
        if (!port.FGetReg(regStatus, &bStatus))
            return false;
        if (bStatus == stsDone) {
            uint8_t bResult = 1;
            return port.FGetReg(regResult, &bResult) && bResult == 0;
        }
        if (bStatus != 2 && bStatus != 3 && bStatus != 255)
            return false;
        port.SleepMs(100);
    }
    return false;
}

// Puts together four consecutive registers, lowest byte first, the reverse of the order in which
// addresses are sent: 0x43, 0x03, 0, 0 gives 0x343. A failed read gives 0xFFFFFFFF, with no
// separate sign of the failure.
uint32_t TstValue(CMDPORT &port)
{
    uint32_t v = 0;
    for (int i = 0; i < 4; i++) {
        uint8_t b = 0;
        if (!port.FGetReg(static_cast<uint8_t>(regTstValue + i), &b))
            return 0xFFFFFFFF;
        v |= static_cast<uint32_t>(b) << (8 * i);
    }
    return v;
}

std::string SzTstRamLine(bool fOk, uint32_t v)
{
    std::string sz = "RAM:        ";
    if (!fOk)
        sz += "Failed";
    else {
        // The mask leaves out bits 11 to 14, which carry the version. For example 0x1343 still
        // matches 0x343, and its version field 2 is shown as 3.
        if ((v & 0x87FF) == 0x343)
            sz += "Micron CellularRAM, 128-Mbit, " + SzFormat("version: %d", ((v >> 11) & 15) + 1);
        else
            sz += "Unknown";
        sz += SzFormat(" (ID: %04X)", v);
    }
    return sz + "\r\n";
}

std::string SzTstSpiLine(bool fOk, uint32_t v)
{
    std::string sz = "SPI Flash: ";
    if (!fOk)
        sz += "Failed";
    else {
        // The part is matched on the low 24 bits, while the line prints the whole value with at
        // least six digits.
        uint32_t id = v & 0xFFFFFF;
        sz += id == 0x20BA18 ? "Micron N25Q, 128-Mbit" : id == 0x20DA18 ? "Micron Omneo P5Q, 128-Mbit" : "Unknown";
        sz += SzFormat(" (ID: %06X)", v);
    }
    return sz + "\r\n";
}

std::string SzTstBpiLine(bool fOk, uint32_t v)
{
    static const struct {
        uint16_t id;
        const char *sz;
    } rgpart[] = {
        {0x881E, "Micron Omneo P8P, 128-Mbit, Top Boot"},
        {0x8821, "Micron Omneo P8P, 128-Mbit, Bottom Boot"},
        {0x8960, "Micron Axcell P30, 512-Mbit, -T"},
        {0x8961, "Micron Axcell P30, 512-Mbit, -B"},
        {0x8999, "Micron Axcell P30, 512-Mbit, -E"},
        {0x8962, "Micron Axcell P30, 1-Gbit, -T"},
        {0x8963, "Micron Axcell P30, 1-Gbit, -B"},
        {0x899A, "Micron Axcell P30, 1-Gbit, -E"},
    };
    std::string sz = "BPI Flash: ";
    if (!fOk)
        sz += "Failed";
    else {
        const char *szPart = "Unknown";
        // Matches on the low 16 bits; the ids in the table are distinct, so at most one entry can
        // fit.
        for (auto &part : rgpart)
            if ((v & 0xFFFF) == part.id)
                szPart = part.sz;
        sz += szPart;
        sz += SzFormat(" (ID: %04X)", v);
    }
    return sz + "\r\n";
}

TSTNEW::TSTNEW(TSTNKIND kindIn, TSTNPORT &portIn, const std::string &szTestImageIn)
    : kind(kindIn), port(portIn), szTestImage(szTestImageIn)
{
    const uint16_t *rgidc = kind == tstkPentra ? rgidcPentra : rgidcMiravo3;
    // The tables hold 17 ids for Pentra and 16 for Miravo3, so Cind() must not exceed the length
    // of the one chosen.
    for (int i = 0; i < Cind(); i++)
        rgind[i].idCtl = rgidc[i];
    rgind[iindMemory].idText = idcTstMemText;
}

// The worker uses this object's members, so it has to be gone before they are destroyed. The flags
// are set before Wake so that the woken thread finds them.
TSTNEW::~TSTNEW()
{
    fDying = true;
    fStopReq = true;
    Wake();
    worker.FJoin();
}

void TSTNEW::Wake()
{
    std::lock_guard<std::mutex> lock(mtxWake);
    // Counted rather than flagged: two wake-ups sent before a wait let the next two waits return
    // at once.
    cWake++;
    cvWake.notify_all();
}

// The result says whether the run may go on, not whether the wait was cut short. It does not
// reflect fStopReq, so a caller that can be stopped has to test that itself.
bool TSTNEW::FWait(uint32_t ms)
{
    {
        std::unique_lock<std::mutex> lock(mtxWake);
        if (cvWake.wait_for(lock, std::chrono::milliseconds(ms), [this] { return cWake > 0; }))
            cWake--;
    }
    return kind == tstkPentra ? !fDying : FPageUsable();
}

// Pentra logs in any case, Miravo3 only while the page can be used.
void TSTNEW::Message(uint32_t ids)
{
    if (kind == tstkPentra || FPageUsable())
        port.Log(ids);
}

void TSTNEW::SetSt(int iind, int32_t st, bool fRedraw)
{
    // Stored even when the page cannot be drawn on, and before the repaint is asked for, so that
    // painting finds the new state.
    rgind[iind].st = st;
    if (fRedraw && FPageUsable()) {
        TSTNRECT rc = RcInd(iind);
        port.Invalidate(&rc);
    }
}

TSTNRECT TSTNEW::RcInd(int iind) const
{
    const TSTIND &ind = rgind[iind];
    return {ind.x, ind.y, ind.x + cpxInd, ind.y + cpxInd};
}

TSTNRECT TSTNEW::RcButtons() const
{
    const BUTTONPOS &bp = kind == tstkPentra ? bpPentra : bpMiravo3;
    return {rgind[bp.iLeft].x, rgind[bp.iUp].y, rgind[bp.iRightmost].x + cpxInd, rgind[bp.iDown].y + cpxInd};
}

// The rectangle takes its top and bottom from the leftmost switch alone, which relies on the
// switches standing in one row.
TSTNRECT TSTNEW::RcSwitches() const
{
    // Bit 7 is the leftmost switch, bit 0 the rightmost.
    const TSTIND &indLeft = rgind[iindSwitch0 + cindSwitch - 1];
    const TSTIND &indRight = rgind[iindSwitch0];
    return {indLeft.x, indLeft.y, indRight.x + cpxInd, indLeft.y + cpySwitch};
}

// Puts the peripheral indicators into their starting or switched-off look; the memory indicator is
// left alone. Switches begin as down and buttons as up until the first poll reads the board. The
// states are stored even without a page, and one repaint at the end covers them together.
void TSTNEW::SetStates(bool fRunningNow)
{
    rgind[iindStatus].st = fRunningNow ? stGood : stBad;
    rgind[iindShorts].st = fRunningNow ? stReady : stOff;
    for (int i = 0; i < cindSwitch; i++)
        rgind[iindSwitch0 + i].st = fRunningNow ? stDown : stOff;
    for (int i = 0; i < CindButton(); i++)
        rgind[iindButton0 + i].st = fRunningNow ? stUp : stOff;
    if (!port.FPageAlive())
        return;
    for (int idc : {idcTstShorts, idcTstHint, idcTstButtons, idcTstShortsText, idcTstSwitches})
        port.EnableCtl(idc, fRunningNow);
    port.Invalidate(nullptr);
}

void TSTNEW::Start(bool fMemory, const std::function<void()> &fnPump)
{
    // The buttons are enabled again a little before the worker has left:
    // a start then waits for it instead of being lost.
    if (fEnded && worker.FRunning())
        worker.FJoin(1000, fnPump);
    // fRunning is set for peripheral runs only, so the worker itself has to be asked too, or a
    // start during a memory run would get through.
    if (fRunning || worker.FRunning())
        return;
    fEnded = false;
    fStopReq = fMemory;
    fMemTest = fMemory;
    fRunning = !fMemory;
    {
        std::lock_guard<std::mutex> lock(mtxWake);
        // Wake-ups left over from the previous run would cut the new run's first waits short.
        cWake = 0;
    }
    // The program is held while the run loads its design (through the
    // program's scan chain) and while the memory run works through it; the
    // peripheral run gives it back once its design answers.
    port.LockHost(true);
    // Without a thread End never runs, so the flags and the host lock have to be undone here.
    if (!worker.FStart([this] { Worker(); })) {
        fRunning = false;
        fMemTest = false;
        port.LockHost(false);
    }
}

void TSTNEW::StartPeripherals(const std::function<void()> &fnPump)
{
    Start(false, fnPump);
}

void TSTNEW::StartMemory(const std::function<void()> &fnPump)
{
    Start(true, fnPump);
}

void TSTNEW::RequestStop()
{
    fStopReq = true;
    Wake();
}

void TSTNEW::RequestShorts()
{
    // Only leaves a request: the polling loop picks it up after its current wait, so the test runs
    // on the worker and not on the caller's thread.
    fShortsReq = true;
}

void TSTNEW::PageCreated()
{
    // A worker that is still running needs fDying to stay set, or it would carry on instead of
    // leaving.
    if (!worker.FRunning())
        fDying = false;
}

// Setting fDying makes the waits report that the run should end, and keeps the peripheral run from
// logging its stop or resetting its indicators. The call returns once the worker has ended, with
// fnPump called meanwhile.
void TSTNEW::LeavePage(const std::function<void()> &fnPump)
{
    fDying = true;
    fStopReq = true;
    Wake();
    worker.FJoin(-1, fnPump);
}

void TSTNEW::Worker()
{
    // Copied because the Pentra memory run clears fMemTest before its tests begin.
    bool fMemory = fMemTest;
    if (FPageUsable()) {
        port.EnableCtl(idcTstStart, false);
        port.EnableCtl(idcTstMemory, false);
    }
    if (kind == tstkPentra)
        port.Log(idsTstProgramming);
    std::string szPath = szTestImage;
    uint32_t idExpected = idTstMemDesign;
    if (fMemory) {
        SetSt(iindMemory, stBusy);
        if (kind == tstkMiravo3 && FPageUsable())
            port.SetText(idcTstMemText, "");
    } else {
        // The peripheral design: "... - 1.bit" becomes "... - 1 GPIO.bit".
        if (szPath.size() >= 4)
            szPath.resize(szPath.size() - 4);
        szPath += " GPIO.bit";
        SetSt(iindStatus, stBusy);
        idExpected = idTstGpioDesign;
    }
    fDeviceOpen = false;
    // Pentra loads the design each time, whereas Miravo3 first asks the board whether the expected
    // design is already there and loads it only if not.
    bool fReady = kind == tstkPentra ? FStartPentra(szPath) : FStartMiravo3(szPath, idExpected);
    if (fReady) {
        if (fMemory) {
            MemoryRun();
        } else {
            // Shows the board's inputs until stopped: leaving the tab or
            // changing boards stops it, and it says so.
            if (FPageUsable())
                port.LockHost(false);
            PeripheralRun();
        }
    }
    // Reached whether or not the start succeeded, since the start buttons are disabled and the
    // host is locked by then.
    End();
}

// Loads the design before opening the device. When enabling fails the device is closed here,
// because fDeviceOpen is not set yet; after that point closing is left to End.
bool TSTNEW::FStartPentra(const std::string &szPath)
{
    if (!port.FConfigure(szPath)) {
        port.Log(idsTstConfigFailed);
        return false;
    }
    if (!port.FOpen()) {
        port.Log(idsTstOpenFailed);
        return false;
    }
    if (!port.FEnable()) {
        port.Close();
        port.Log(idsTstEnableFailed);
        return false;
    }
    fDeviceOpen = true;
    Sleep(500);
    // Up to 20 tries half a second apart give the new design about 10 seconds to accept a register
    // write. Running out of tries is not reported here but shows in the read-back below.
    for (int i = 0; i < 20 && !port.FPutReg(regCmd, cmdInit); i++)
        Sleep(500);
    Sleep(100);
    uint8_t b = 0;
    if (!port.FGetReg(regCmd, &b) || b != 1) {
        port.Log(idsTstNoAnswer);
        return false;
    }
    Sleep(100);
    return true;
}

bool TSTNEW::FDesignAnswers(uint32_t idExpected)
{
    // Command 5 must complete before TstValue, whose registers then hold the design's id; the
    // first step that fails skips the rest.
    return FRunTstCmd(port, cmdInit, 1) && FRunTstCmd(port, 5, 1) && TstValue(port) == idExpected;
}

bool TSTNEW::FStartMiravo3(const std::string &szPath, uint32_t idExpected)
{
    if (!port.FOpen()) {
        Message(idsTstOpenFailed);
        return false;
    }
    if (!port.FEnable()) {
        port.Close();
        Message(idsTstEnableFailed);
        return false;
    }
    fDeviceOpen = true;
    // A short timeout for the probe, so that a board without the test design is found out quickly.
    // Both branches put the long one back before anything else is done.
    port.SetTransTimeout(500);
    if (FDesignAnswers(idExpected)) {
        port.SetTransTimeout(10000);
        Message(idsTstProgrammed);
    } else {
        port.SetTransTimeout(10000);
        Message(idsTstProgramming);
        if (!port.FConfigure(szPath)) {
            Message(idsTstConfigFailed);
            return false;
        }
        // Ten short waits instead of one long one, so that leaving the page ends the start within
        // about a tenth of a second.
        for (int i = 0; i < 10; i++)
            if (!FWait(100))
                return false;
        for (int i = 0; i < 20 && !port.FPutReg(regCmd, cmdInit); i++)
            if (!FWait(100))
                return false;
        for (int i = 0; i < 10; i++)
            if (!FWait(100))
                return false;
        if (!FDesignAnswers(idExpected)) {
            Message(idsTstNoAnswer);
            return false;
        }
    }
    return true;
}

// Shows each result as soon as it is known and goes on after a failure, so one bad part does not
// hide the state of the others.
void TSTNEW::MemoryRun()
{
    if (kind == tstkPentra) {
        fMemTest = false;
        bool fRam = FRunTstCmd(port, 2, 5);
        std::string sz = std::string("RAM test ") + (fRam ? "passed" : "failed");
        if (FPageUsable())
            port.SetText(idcTstMemText, sz);
        bool fFlash = FRunTstCmd(port, 3, 5);
        sz += std::string(", Flash test ") + (fFlash ? "passed" : "failed");
        if (FPageUsable())
            port.SetText(idcTstMemText, sz);
        SetSt(iindMemory, fRam && fFlash ? stGood : stBad);
        return;
    }
    // Miravo3: the three identifications, each line shown once complete.
    static const struct {
        uint8_t cmd;
        std::string (*pfnLine)(bool, uint32_t);
    } rgline[] = {{20, SzTstRamLine}, {19, SzTstSpiLine}, {18, SzTstBpiLine}};
    std::string sz;
    bool fAll = true;
    for (auto &line : rgline) {
        bool fOk = FRunTstCmd(port, line.cmd, 1);
        // The value is fetched only after a successful command; the line functions ignore it when
        // fOk is false. A part reported as Unknown still counts as passed, because fAll follows
        // the commands alone.
        uint32_t v = fOk ? TstValue(port) : 0;
        fAll = fAll && fOk;
        sz += line.pfnLine(fOk, v);
        if (!FPageUsable())
            return;
        port.SetText(idcTstMemText, sz);
    }
    SetSt(iindMemory, fAll ? stGood : stBad);
}

void TSTNEW::ShortsTest()
{
    // Cleared before the test, so that a request arriving while it runs leads to another one.
    fShortsReq = false;
    SetSt(iindShorts, stBusy);
    bool fOk = FRunTstCmd(port, 26, 2);
    if (kind == tstkMiravo3) {
        std::string sz = fOk ? "Zarp:   PASS" : "Zarp:   FAIL";
        sz += "\r\n";
        // Runs even when the first test failed, so both lines are filled in; the indicator turns
        // good only if both passed.
        bool fVhdci = FRunTstCmd(port, 10, 2);
        sz += fVhdci ? "VHDCI: PASS" : "VHDCI: FAIL ";
        fOk = fOk && fVhdci;
        if (FPageUsable())
            port.SetText(idcTstShortsText, sz);
    }
    SetSt(iindShorts, fOk ? stGood : stBad);
}

// Bit i of the register is button i and a set bit means pressed, so 0x05 shows buttons 0 and 2 as
// down. The page is repainted only on a change, and false means that the register could not be
// read.
bool TSTNEW::FPollButtons()
{
    uint8_t b = 0;
    if (!port.FGetReg(regTstButtons, &b))
        return false;
    bool fChanged = false;
    for (int i = 0; i < CindButton(); i++) {
        int32_t st = (b >> i) & 1 ? stDown : stUp;
        fChanged = fChanged || rgind[iindButton0 + i].st != st;
        rgind[iindButton0 + i].st = st;
    }
    if (fChanged && FPageUsable()) {
        TSTNRECT rc = RcButtons();
        port.Invalidate(&rc);
    }
    return true;
}

bool TSTNEW::FPollSwitches()
{
    uint8_t b = 0;
    if (!port.FGetReg(regTstSwitches, &b))
        return false;
    bool fChanged = false;
    for (int i = 0; i < cindSwitch; i++) {
        // The opposite sense to the buttons: a set bit is a switch that is up, so 0x81 shows the
        // leftmost and rightmost switches as on.
        int32_t st = (b >> i) & 1 ? stUp : stDown;
        fChanged = fChanged || rgind[iindSwitch0 + i].st != st;
        rgind[iindSwitch0 + i].st = st;
    }
    if (fChanged && FPageUsable()) {
        TSTNRECT rc = RcSwitches();
        port.Invalidate(&rc);
    }
    return true;
}

void TSTNEW::PeripheralRun()
{
    // Drops a request made before this run, which would otherwise start a shorts test in the first
    // cycle.
    fShortsReq = false;
    SetStates(true);
    if (FPageUsable())
        port.EnableCtl(idcTstStop, true);
    if (!fDying)
        port.Log(idsTstStarted);
    while (!fStopReq) {
        bool fUsable = FWait(100);
        // The stop flag is tested again after the wait, so that no further register is read once a
        // stop has woken the loop.
        if (fStopReq || fDying || !fUsable)
            break;
        if (fShortsReq)
            ShortsTest();
        // A register the design does not answer: Pentra tries again next
        // cycle, Miravo3 ends the run.
        if (!FPollButtons() && kind == tstkMiravo3)
            break;
        if (!FPollSwitches() && kind == tstkMiravo3)
            break;
    }
    // When the page is being left, the end is neither logged nor shown.
    if (!fDying) {
        port.Log(idsTstStopped);
        SetStates(false);
    }
}

void TSTNEW::End()
{
    // Set only once the device was opened and enabled, so a start that failed earlier is not
    // closed a second time.
    if (fDeviceOpen) {
        port.Disable();
        port.Close();
        fDeviceOpen = false;
    }
    // The start buttons come last: once they are enabled, a start may wait
    // for this worker, which then only clears its flags.
    bool fPage = FPageUsable();
    if (fPage) {
        // An indicator still busy here belongs to a run that ended before it had a result: memory
        // goes back to off, status to bad.
        if (rgind[iindMemory].st == stBusy)
            SetSt(iindMemory, stOff);
        if (rgind[iindStatus].st == stBusy)
            SetSt(iindStatus, stBad);
        port.EnableCtl(idcTstStop, false);
        port.LockHost(false);
    }
    // Must be set before the buttons are enabled: a click that comes right away then makes Start
    // wait for this worker instead of dropping the request.
    fEnded = true;
    if (fPage) {
        port.EnableCtl(idcTstMemory, true);
        port.EnableCtl(idcTstStart, true);
    }
    fRunning = false;
    if (kind == tstkMiravo3)
        fMemTest = false;
}
