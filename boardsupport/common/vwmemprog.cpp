// The Miravo3 "Memory" tab (vwmemprog.h).

#include "vwmemprog.h"

#include <stdio.h>
#include <string.h>

#include <string>

#include "bsboard.h"
#include "bspump.h"
#include "bsutil.h"
#include "kelm.h"
#include "memport.h"
#include "mosk.h"

namespace {

// Runs the page's memory operations one at a time on a worker thread, with the window thread
// handling only fields, questions and buttons. A button reaches FDlgCommand, then FStartOp, which
// takes the host hold, copies the fields into jobCur and starts WorkerBody. That hands the job to
// RunMemJob, logs the outcome, gives the hold back and posts wmWorkerEnded, upon which FDlgProc
// joins the thread and switches the controls back. The two threads share the atomic flags fCancel
// and fClosing: the first ends the run, the second keeps the worker away from a page that is
// going.
enum {
    idcProgramFile = 1098, idcReadFile = 1099, idcWriteFile = 1100, idcWriteAddr = 1101,
    idcReadRadix = 1111, idcReadAddr = 1116, idcReadLen = 1117, idcReadAddrLabel = 1118,
    idcReadLenLabel = 1119, idcBrowseProgram = 1122, idcBrowseRead = 1123, idcProgram = 1124,
    idcCancel = 1125, idcRead = 1127, idcConfigReset = 1128, idcErase = 1129, idcBpi = 1130,
    idcWrite = 1131, idcBrowseWrite = 1132, idcFullTest = 1133, idcWriteRadix = 1134, idcNote = 1136,
    idcSpi = 1137, idcRam = 1139, idcWriteAddrLabel = 1140, idcVerifyProgram = 1003, idcVerifyWrite = 1004,
};

enum {
    idsEraseAsk = 117, idsEraseCaption = 128, idsFileError = 131, idsOpenFail = 121, idsCommFail = 132,
    idsConfigReset = 141, idsOverwriteAsk = 143, idsReadCaption = 144, idsTestAsk = 149, idsTestCaption = 150,
};

// The worker's end, posted to the page: its controls switch back.
const UINT wmWorkerEnded = WM_APP + 0x61;

// Controls that depend only on whether an operation runs. A control in neither list keeps its
// state during a run; idcCancel is left out because it is switched the opposite way.
const int rgidcIdle[] = {
    idcSpi, idcBpi, idcRam, idcConfigReset, idcVerifyWrite, idcReadFile, idcBrowseRead, idcRead,
    idcBrowseWrite, idcWriteFile, idcWrite, idcWriteAddrLabel, idcWriteAddr, idcWriteRadix,
    idcReadAddrLabel, idcReadLenLabel, idcReadAddr, idcReadLen, idcReadRadix, idcFullTest,
};
// Controls that also need a flash target, so they stay off while RAM is chosen, even when idle.
const int rgidcFlashOnly[] = {
    idcProgram, idcVerifyProgram, idcErase, idcBrowseProgram, idcProgramFile, idcNote,
};

// Returns a copy, so the text outlives the local buffer. The worker uses it too, through
// host.fnString.
std::string SzString(int ids)
{
    char sz[cchBsString];
    return SzLoadInto(static_cast<UINT>(ids), sz);
}

// Called from the window thread and from the worker; without a host callback the line is dropped.
void Log(const std::string &sz)
{
    if (g_bsmod.pfnLog != nullptr)
        g_bsmod.pfnLog(sz.c_str());
}

// Stores the pointers as given, so szFile must live as long as the structure; the callers pass
// buffers of the same view. The filter is a list of pairs ended by two nulls, the second being the
// literal's own terminator.
void FillOfn(OPENFILENAMEA *pofn, const char *szFilter, const char *szDefExt, char *szFile, const char *szTitle,
             DWORD fl)
{
    memset(pofn, 0, sizeof(*pofn));
    pofn->lStructSize = sizeof(*pofn);
    pofn->lpstrFilter = szFilter;
    pofn->nFilterIndex = 1;
    pofn->lpstrFile = szFile;
    pofn->nMaxFile = MAX_PATH - 1;
    pofn->lpstrDefExt = szDefExt;
    pofn->lpstrTitle = szTitle;
    pofn->Flags = fl;
}

// Tests by opening the file. FStartOp uses the answer both ways: an input file must be readable,
// and a read-back target that already is gets the overwrite question.
bool FFileReadable(const char *szPath)
{
    FILE *pf = fopen(szPath, "rb");
    if (pf == nullptr)
        return false;
    fclose(pf);
    return true;
}

} // namespace

VWMEMPROG::VWMEMPROG()
    : szReadFile(), szProgramFile(), szWriteFile(), fVerify(FALSE), opCur(opReadBack), addrWrite(0), addrRead(0),
      cbRead(0x100000), tgt(tgtBpi), cbMem(cbMemMiravo3)
{
    memset(&ofnProgram, 0, sizeof(ofnProgram));
    memset(&ofnWrite, 0, sizeof(ofnWrite));
    memset(&ofnRead, 0, sizeof(ofnRead));
}

// The worker never outlives the view: Destroy has cancelled and waited, and
// BSWORKER's destructor waits again in case Destroy never ran.
VWMEMPROG::~VWMEMPROG()
{
    // Both flags go up before the wait, so a run still going ends early and sends the page nothing
    // more.
    fClosing = true;
    fCancel = true;
    worker.FJoin(-1, PumpSentMessages);
}

BOOL VWMEMPROG::FInit()
{
    if (!DLGVBS::FInit())
        return FALSE;
    szReadFile[0] = szProgramFile[0] = szWriteFile[0] = '\0';
    const DWORD flOpen = OFN_EXPLORER | OFN_NOREADONLYRETURN;
    FillOfn(&ofnProgram,
            "All supported files (*.bin;*.bit;*.mcs)\0*.bin;*.bit;*.mcs\0Binary (*.bin)\0*.bin\0Bit (*.bit)\0*.bit\0"
            "MCS (*.mcs)\0*.mcs\0",
            "*.bin", szProgramFile, "Open...", flOpen);
    FillOfn(&ofnWrite, "Any file (*.*)\0*.*;\0", "*.*", szWriteFile, "Open...", flOpen);
    // No overwrite prompt here: FStartOp asks that itself, which also covers a name typed into the
    // field.
    FillOfn(&ofnRead, "Binary (*.bin)\0*.bin\0All files (*.*)\0*.*\0", "*.bin", szReadFile, "Save...", OFN_EXPLORER);
    addrWrite = 0;
    addrRead = 0;
    cbMem = cbMemMiravo3;
    cbRead = 0x100000;
    return TRUE;
}

BOOL VWMEMPROG::FInitDialog(HWND)
{
    // Item 0 is decimal and item 1 hexadecimal, the order FHex relies on. The lists are set before
    // the number fields because parsing a number reads the radix.
    for (int idc : { idcWriteRadix, idcReadRadix }) {
        SendDlgItemMessageA(hwnd, idc, CB_RESETCONTENT, 0, 0);
        SendDlgItemMessageA(hwnd, idc, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>("dec"));
        SendDlgItemMessageA(hwnd, idc, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>("hex"));
        SendDlgItemMessageA(hwnd, idc, CB_SETCURSEL, 1, 0);
    }
    SetDlgItemTextA(hwnd, idcWriteAddr, "0");
    SetDlgItemTextA(hwnd, idcReadAddr, "0");
    // Read in the preselected hex radix this is 0x100000, or 1048576 bytes, the value FInit gives
    // cbRead.
    SetDlgItemTextA(hwnd, idcReadLen, "100000");
    // "BPI Flash" (1130) lies outside the ids of the other two (1137, 1139):
    // a range check would leave it unchecked, so each radio is set.
    for (int idc : {idcSpi, idcBpi, idcRam})
        CheckDlgButton(hwnd, idc, idc == idcBpi ? BST_CHECKED : BST_UNCHECKED);
    tgt = tgtBpi;
    EnableWindow(GetDlgItem(hwnd, idcCancel), FALSE);
    return TRUE;
}

// Switches the page between running (TRUE) and idle (FALSE). Idle with RAM chosen, for example,
// idcRead is enabled and idcErase is not. Does nothing once the window is gone.
void VWMEMPROG::EnableControls(BOOL fRunning)
{
    if (hwnd == nullptr)
        return;
    EnableWindow(GetDlgItem(hwnd, idcCancel), fRunning);
    for (int idc : rgidcIdle)
        EnableWindow(GetDlgItem(hwnd, idc), !fRunning);
    for (int idc : rgidcFlashOnly)
        EnableWindow(GetDlgItem(hwnd, idc), !fRunning && tgt != tgtRam);
    cbMem = cbMemMiravo3;
}

// With nothing selected the list answers CB_ERR, which counts as decimal.
BOOL VWMEMPROG::FHex(int idRadix)
{
    return SendDlgItemMessageA(hwnd, idRadix, CB_GETCURSEL, 0, 0) == 1;
}

// Parses the field in its current radix and clamps the result to 0..lMax. Empty or unreadable text
// keeps the earlier value, so a half-typed number does no harm. "1F" in hex gives 31, and "-5"
// gives 0. The text itself is left as typed until ShowNumber rewrites it.
void VWMEMPROG::NumberUpdated(int idEdit, int idRadix, int32_t *pl, int32_t lMax)
{
    char sz[64] = "";
    GetDlgItemTextA(hwnd, idEdit, sz, sizeof(sz));
    long l;
    if (sscanf(sz, FHex(idRadix) ? "%lx" : "%ld", &l) == 1)
        *pl = static_cast<int32_t>(l);
    if (*pl < 0)
        *pl = 0;
    if (*pl > lMax)
        *pl = lMax;
}

// szHexFmt applies only in hex: 4096 shows as "001000" with "%06X" and as "4096" in decimal.
void VWMEMPROG::ShowNumber(int idEdit, int idRadix, int32_t l, const char *szHexFmt)
{
    char sz[32];
    snprintf(sz, sizeof(sz), FHex(idRadix) ? szHexFmt : "%d", static_cast<int>(l));
    SetDlgItemTextA(hwnd, idEdit, sz);
}

// Shows the dialog and copies the chosen path into the edit field. FALSE means nothing was chosen
// and the field is unchanged, which FDlgCommand takes as giving up the operation.
BOOL VWMEMPROG::FBrowse(OPENFILENAMEA *pofn, BOOL fSave, int idEdit)
{
    pofn->hwndOwner = hwndParent;
    if (!(fSave ? GetSaveFileNameA(pofn) : GetOpenFileNameA(pofn)))
        return FALSE;
    SetDlgItemTextA(hwnd, idEdit, pofn->lpstrFile);
    return TRUE;
}

// Runs on the window thread with a device handle of its own, so it is refused while the worker
// runs. The page does not respond during the half second between the two calls.
void VWMEMPROG::ConfigReset()
{
    if (worker.FRunning())
        return;
    Log(SzString(idsConfigReset));
    HIF hif = 0;
    if (!KelmOpen(&hif, g_bsmod.szConn)) {
        Log(SzString(idsOpenFail));
        return;
    }
    if (!MoskConfigReset(hif, TRUE))
        Log(SzString(idsCommFail));
    Sleep(500);
    // Sent even if the first call failed, so a failure there does not skip the second half of the
    // sequence.
    if (!MoskConfigReset(hif, FALSE))
        Log(SzString(idsCommFail));
    KelmClose(hif);
}

BOOL VWMEMPROG::FDlgCommand(int id, int code, HWND hwndCtl)
{
    switch (id) {
    case idcBrowseProgram:
        FBrowse(&ofnProgram, FALSE, idcProgramFile);
        return TRUE;
    case idcBrowseRead:
        FBrowse(&ofnRead, TRUE, idcReadFile);
        return TRUE;
    case idcBrowseWrite:
        FBrowse(&ofnWrite, FALSE, idcWriteFile);
        return TRUE;
    case idcProgram:
    case idcRead:
    case idcWrite: {
        int idEdit = id == idcProgram ? idcProgramFile : id == idcRead ? idcReadFile : idcWriteFile;
        OPENFILENAMEA *pofn = id == idcProgram ? &ofnProgram : id == idcRead ? &ofnRead : &ofnWrite;
        // An empty field opens the file dialog first; cancelling that ends the command before
        // anything is held or disabled.
        if (GetWindowTextLengthA(GetDlgItem(hwnd, idEdit)) == 0 && !FBrowse(pofn, id == idcRead, idEdit))
            return TRUE;
        return FStartOp(id == idcProgram ? opProgram : id == idcRead ? opReadBack : opWriteFile);
    }
    case idcErase:
        if (MessageBoxA(hwndParent, SzString(idsEraseAsk).c_str(), SzString(idsEraseCaption).c_str(), MB_YESNO) ==
            IDYES)
            return FStartOp(opErase);
        return TRUE;
    case idcFullTest:
        if (MessageBoxA(hwndParent, SzString(idsTestAsk).c_str(), SzString(idsTestCaption).c_str(), MB_YESNO) ==
            IDYES)
            return FStartOp(opFullTest);
        return TRUE;
    case idcCancel:
        Cancel();
        return TRUE;
    case idcConfigReset:
        ConfigReset();
        return TRUE;
    case idcSpi:
    case idcBpi:
    case idcRam:
        // Reads the buttons rather than id, then refreshes the controls, since the flash-only ones
        // depend on tgt.
        tgt = IsDlgButtonChecked(hwnd, idcSpi) ? tgtSpi : IsDlgButtonChecked(hwnd, idcBpi) ? tgtBpi : tgtRam;
        EnableControls(FALSE);
        return TRUE;
    case idcWriteAddr:
    case idcReadAddr:
    case idcReadLen: {
        int idRadix = id == idcWriteAddr ? idcWriteRadix : idcReadRadix;
        int32_t *pl = id == idcWriteAddr ? &addrWrite : id == idcReadAddr ? &addrRead : &cbRead;
        // A length may equal the memory size, but an address must stay below it: for 0x1000 bytes
        // the limits are 0x1000 and 0xFFF.
        int32_t lMax = static_cast<int32_t>(id == idcReadLen ? cbMem : cbMem - 1);
        // Each change of the text updates the value; leaving the field rewrites the text from it,
        // which shows any clamping.
        if (code == EN_UPDATE)
            NumberUpdated(id, idRadix, pl, lMax);
        else if (code == EN_KILLFOCUS)
            ShowNumber(id, idRadix, *pl, id == idcWriteAddr ? "%06x" : "%06X");
        return TRUE;
    }
    case idcWriteRadix:
        // A new radix redisplays the stored value instead of parsing the old text again: hex "10"
        // turns into "16", not into ten.
        ShowNumber(idcWriteAddr, idcWriteRadix, addrWrite, "%06X");
        return TRUE;
    case idcReadRadix:
        ShowNumber(idcReadAddr, idcReadRadix, addrRead, "%06X");
        ShowNumber(idcReadLen, idcReadRadix, cbRead, "%06X");
        return TRUE;
    default:
        return DLGVBS::FDlgCommand(id, code, hwndCtl);
    }
}

// Checks the files, fills jobCur and starts the worker. Returns FALSE if an operation is running,
// a file is refused or the thread does not start.
BOOL VWMEMPROG::FStartOp(int op)
{
    if (worker.FRunning())
        return FALSE;
    // A finished worker is joined here (BSWORKER), so at most one runs.
    worker.FJoin(-1, PumpSentMessages);
    // Controls off and hold taken before the checks, because the overwrite question below runs a
    // message loop of its own.
    EnableControls(TRUE);
    hold.Take();
    opCur = op;
    // Undoes the hold and the disabled controls; each failure from here on has to leave through
    // it.
    auto fRefuse = [this]() {
        hold.Give();
        EnableControls(FALSE);
        return FALSE;
    };
    if (op == opProgram || op == opWriteFile) {
        char *szFile = op == opProgram ? szProgramFile : szWriteFile;
        // The field is read again because the name may have been typed rather than browsed.
        GetDlgItemTextA(hwnd, op == opProgram ? idcProgramFile : idcWriteFile, szFile, MAX_PATH - 1);
        fVerify = IsDlgButtonChecked(hwnd, op == opProgram ? idcVerifyProgram : idcVerifyWrite) == BST_CHECKED;
        if (!FFileReadable(szFile)) {
            Log(SzString(idsFileError) + " \"" + szFile + "\"");
            return fRefuse();
        }
    } else if (op == opReadBack) {
        GetDlgItemTextA(hwnd, idcReadFile, szReadFile, MAX_PATH - 1);
        if (FFileReadable(szReadFile)) {
            std::string szAsk = SzString(idsOverwriteAsk) + "\n" + szReadFile;
            if (MessageBoxA(hwndParent, szAsk.c_str(), SzString(idsReadCaption).c_str(), MB_YESNO) != IDYES)
                return fRefuse();
        }
    }
    // The worker reads this copy, not the page's fields. It is not written again until the next
    // start, which joins the old worker first.
    jobCur = MEMJOB();
    jobCur.op = op;
    jobCur.tgt = tgt;
    jobCur.fVerify = fVerify != FALSE;
    jobCur.szProgramFile = szProgramFile;
    jobCur.szWriteFile = szWriteFile;
    jobCur.szReadFile = szReadFile;
    jobCur.addrWrite = addrWrite;
    jobCur.addrRead = addrRead;
    jobCur.cbRead = cbRead;
    jobCur.cbMem = cbMem;
    // Cleared before the thread starts: a flag left from an earlier cancel would stop the new run
    // at once.
    fCancel = false;
    fClosing = false;
    hwndWorker = hwnd;
    progress.Attach(hwnd);
    if (!worker.FStart([this]() { WorkerBody(); }))
        return fRefuse();
    // The host stays held until the worker has ended (it gives the hold
    // back): the run finds or loads the memory design in the FPGA and works
    // through it, so the chain and the board are not the program's until then.
    return TRUE;
}

// The worker thread's whole run. Logging and progress check fClosing on each call, as the page may
// start to go at any moment.
void VWMEMPROG::WorkerBody()
{
    MEMHOST host;
    host.szConn = g_bsmod.szConn;
    host.fnLog = [this](const std::string &sz) {
        if (!fClosing)
            Log(sz);
    };
    host.fnConfigure = []() {
        // Only the low byte of the result counts, so 0x100 would mean failure.
        return g_bsmod.pfnConfigureFpga != nullptr && (g_bsmod.pfnConfigureFpga(0, g_bsmod.szTestImage) & 0xFF) != 0;
    };
    host.fnString = SzString;
    host.fnProgress = [this](bool fRange, uint32_t n) {
        if (fClosing)
            return;   // the bar is the host's, left alone once the page is going
        if (fRange)
            progress.SetRange(n);
        else
            progress.SetPos(n);
    };
    MEMRESULT result;
    {
        // The inner block ends the port's life before the final lines are logged and the hold is
        // given back.
        MEMDEVPORT port(host, fCancel);
        result = RunMemJob(port, jobCur);
    }
    if (!fClosing)
        for (const std::string &sz : result.rgszFinal)
            Log(sz);
    // Given back even while closing, and before the end is posted, so the hold is free by the time
    // the controls return.
    hold.Give();
    // Posted rather than sent, so the worker can finish without waiting for the window thread to
    // handle it.
    if (!fClosing)
        PostMessageA(hwndWorker, wmWorkerEnded, 0, 0);
}

// Asks the worker to stop and returns: the worker cancels the transfer it
// is in, ends the run with its line, and its end brings the controls back.
void VWMEMPROG::Cancel()
{
    if (!worker.FRunning())
        return;
    fCancel = true;
    // Stays off until the next start, as one request is enough.
    EnableWindow(GetDlgItem(hwnd, idcCancel), FALSE);
}

// The tab's stop entry (the program removes its pages): the operation is
// cancelled and waited for a while, serving what the worker sends this
// thread meanwhile.
void VWMEMPROG::CancelAndWait()
{
    if (!worker.FRunning())
        return;
    fCancel = true;
    // fClosing is left alone here, so the cancelled run still logs its lines and posts its end.
    worker.FJoin(tmsStopWait, PumpSentMessages);
}

// The page goes away: the worker is told to leave it alone and cancelled;
// the page waits for it a few seconds, then goes on without waiting (the
// view stays until its worker has ended: the destructor waits).
void VWMEMPROG::Destroy()
{
    fClosing = true;
    fCancel = true;
    worker.FJoin(tmsCloseWait, PumpSentMessages);
    DLGVBS::Destroy();
}

BOOL VWMEMPROG::FDlgProc(UINT wm, WPARAM wParam, LPARAM lParam)
{
    if (wm == wmWorkerEnded) {
        // The worker has logged its last line and is returning.
        worker.FJoin(-1, PumpSentMessages);
        // Only after the join, because a click while the worker still counted as running would be
        // refused by FStartOp.
        EnableControls(FALSE);
        return TRUE;
    }
    return DLGVBS::FDlgProc(wm, wParam, lParam);
}
