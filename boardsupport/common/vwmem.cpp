// The Miravo2 memory page (vwmem.h).

#include "vwmem.h"

#include <new>

#include "bsboard.h"
#include "bspump.h"
#include "bsutil.h"
#include "vwmemids.h"

namespace {

// The dialog expects pairs of description and pattern closed by an empty string; the literal's
// implicit terminator supplies that last null.
const char szFilter[] = "Any file (*.*)\0*.*;\0";

// Controls locked while an operation runs. IDC_MEM_CANCEL is left out because EnableControls
// switches it the opposite way.
const int rgidRunControls[] = {
    IDC_MEM_READBROWSE, IDC_MEM_READFILE, IDC_MEM_WRITEFILE, IDC_MEM_VERIFY, IDC_MEM_WRITEBROWSE, IDC_MEM_READ,
    IDC_MEM_WRITE, IDC_MEM_WRITESTART, IDC_MEM_WRITERADIX, IDC_MEM_WRITESTARTT, IDC_MEM_READSTARTT,
    IDC_MEM_READLENGTHT, IDC_MEM_READSTART, IDC_MEM_READLENGTH, IDC_MEM_READRADIX, IDC_MEM_ERASE, IDC_MEM_RAM,
    IDC_MEM_FLASH,
};

} // namespace

// pmemrw stays null until FInit succeeds in creating it, hence the null tests in the other
// methods.
VWMEM::VWMEM() : ofnRead(), ofnWrite(), szReadFile(), szWriteFile(), fBusy(0), pmemrw(nullptr) {}

VWMEM::~VWMEM()
{
    // The wait has no limit and must precede the delete, as the worker calls back into this object
    // through MEMRWUI. Sent messages are served meanwhile, so a worker sending to the page's
    // windows does not deadlock with this thread.
    if (pmemrw != nullptr)
        pmemrw->FClose(-1, PumpSentMessages);   // the worker never outlives the page
    delete pmemrw;
}

BOOL VWMEM::FInit()
{
    if (!DLGVBS::FInit())
        return FALSE;
    fBusy = 0;
    szReadFile[0] = szWriteFile[0] = '\0';
    ofnRead = OPENFILENAMEA();
    ofnRead.lStructSize = sizeof(ofnRead);
    ofnRead.hwndOwner = hwnd;
    ofnRead.lpstrFilter = szFilter;
    ofnRead.nFilterIndex = 1;
    ofnRead.lpstrDefExt = "*.*";
    // The dialog writes the chosen path into this member buffer, which therefore has to live as
    // long as the structure.
    ofnRead.lpstrFile = szReadFile;
    ofnRead.nMaxFile = MAX_PATH - 1;
    ofnRead.lpstrTitle = "Save As...";
    ofnRead.Flags = OFN_EXPLORER | OFN_NOREADONLYRETURN;
    // The copy shares filter, limits and owner; lpstrFile must then be replaced, or both dialogs
    // would write into szReadFile.
    ofnWrite = ofnRead;
    ofnWrite.lpstrFile = szWriteFile;
    ofnWrite.lpstrTitle = "Open...";
    ofnWrite.Flags = OFN_EXPLORER;
    // A failed allocation gives null here instead of an exception, and FInit then reports FALSE.
    pmemrw = new (std::nothrow) MEMRW(*this, g_bsmod.szConn, SzMemDesignPath(g_bsmod.szTestImage));
    return pmemrw != nullptr;
}

BOOL VWMEM::FInitDialog(HWND)
{
    for (int id : {IDC_MEM_READRADIX, IDC_MEM_WRITERADIX}) {
        SendDlgItemMessageA(hwnd, id, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>("dec"));
        SendDlgItemMessageA(hwnd, id, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>("hex"));
        // Selecting by text, searched from the start of the list, works whether or not the box
        // sorts its entries.
        SendDlgItemMessageA(hwnd, id, CB_SELECTSTRING, WPARAM(-1), reinterpret_cast<LPARAM>("dec"));
    }
    for (int id : {IDC_MEM_READSTART, IDC_MEM_WRITESTART, IDC_MEM_READLENGTH})
        SetDlgItemTextA(hwnd, id, "0");
    CheckDlgButton(hwnd, IDC_MEM_RAM, BST_CHECKED);
    EnableWindow(GetDlgItem(hwnd, IDC_MEM_CANCEL), FALSE);
    return TRUE;
}

// The worker arrives here through the bool overload in vwmem.h, whose cast to BOOL selects this
// version; without the cast that overload would call itself.
void VWMEM::EnableControls(BOOL fRunning)
{
    // The page is going away: its windows are not the worker's any more.
    if (hwnd == nullptr)
        return;
    fBusy = fRunning ? 1 : 0;
    EnableWindow(GetDlgItem(hwnd, IDC_MEM_CANCEL), fRunning);
    for (int id : rgidRunControls)
        EnableWindow(GetDlgItem(hwnd, id), !fRunning);
}

// The file dialog is owned by the page while it is open, so the program
// cannot take the page away under it.
bool VWMEM::FBrowse(OPENFILENAMEA *pofn, bool fSave, int idFile)
{
    pofn->hwndOwner = hwnd;
    // Cancelling the dialog, or its failure, leaves the edit field as it was.
    if (!(fSave ? GetSaveFileNameA(pofn) : GetOpenFileNameA(pofn)))
        return false;
    SetDlgItemTextA(hwnd, idFile, pofn->lpstrFile);
    return true;
}

std::string VWMEM::SzField(int id)
{
    // Up to 260 characters fit; longer text is cut. The empty initial value is returned if nothing
    // can be read.
    char sz[MAX_PATH + 1] = "";
    GetDlgItemTextA(hwnd, id, sz, sizeof(sz));
    return sz;
}

bool VWMEM::FHexRadix(int id)
{
    char sz[16] = "";
    LRESULT isel = SendDlgItemMessageA(hwnd, id, CB_GETCURSEL, 0, 0);
    // CB_GETLBTEXT takes no buffer size, so the length is checked first: 15 characters fit with
    // the terminator, 16 are refused. No selection counts as decimal.
    if (isel == CB_ERR || SendDlgItemMessageA(hwnd, id, CB_GETLBTEXTLEN, WPARAM(isel), 0) >= LRESULT(sizeof(sz)))
        return false;
    SendDlgItemMessageA(hwnd, id, CB_GETLBTEXT, WPARAM(isel), reinterpret_cast<LPARAM>(sz));
    return lstrcmpA(sz, "hex") == 0;
}

// The fields are copied on the window thread before the worker starts, so later edits do not
// affect a running operation. Numbers stay text here, with fHex telling their radix; an erase gets
// just the two flags.
MEMRWREQ VWMEM::ReqFromFields(MEMOP op)
{
    MEMRWREQ req;
    // Flash is simply "RAM not checked"; the flash button itself is not consulted.
    req.fFlash = IsDlgButtonChecked(hwnd, IDC_MEM_RAM) != BST_CHECKED;
    req.fVerify = IsDlgButtonChecked(hwnd, IDC_MEM_VERIFY) == BST_CHECKED;
    if (op == memopRead) {
        req.szFile = SzField(IDC_MEM_READFILE);
        req.szStart = SzField(IDC_MEM_READSTART);
        req.szLength = SzField(IDC_MEM_READLENGTH);
        req.fHex = FHexRadix(IDC_MEM_READRADIX);
    } else if (op == memopWrite) {
        req.szFile = SzField(IDC_MEM_WRITEFILE);
        req.szStart = SzField(IDC_MEM_WRITESTART);
        req.fHex = FHexRadix(IDC_MEM_WRITERADIX);
    }
    return req;
}

void VWMEM::Start(MEMOP op, int idFile, OPENFILENAMEA *pofn, bool fSave)
{
    if (pmemrw == nullptr)
        return;
    pmemrw->AwaitEnding(PumpSentMessages);
    // Leaving before the hold is taken keeps each Take paired with one Give.
    if (pmemrw->FBusy())
        return;
    // Taken before the file dialog opens, so the program is held during the choice too; a
    // cancelled dialog or a failed start gives it back here.
    hold.Take();
    // A name already in the field skips the dialog. Erase passes idFile 0, and the short-circuit
    // then keeps its null pofn from being used.
    if (idFile != 0 && GetWindowTextLengthA(GetDlgItem(hwnd, idFile)) == 0 && !FBrowse(pofn, fSave, idFile)) {
        hold.Give();
        return;
    }
    // The worker gives the hold back at its end (Ended).
    if (pmemrw->FStart(op, ReqFromFields(op)))
        EnableWindow(GetDlgItem(hwnd, IDC_MEM_CANCEL), TRUE);
    else
        hold.Give();
}

BOOL VWMEM::FDlgCommand(int id, int, HWND)
{
    switch (id) {
    case IDC_MEM_READ:
        Start(memopRead, IDC_MEM_READFILE, &ofnRead, true);
        break;
    case IDC_MEM_WRITE:
        Start(memopWrite, IDC_MEM_WRITEFILE, &ofnWrite, false);
        break;
    case IDC_MEM_ERASE:
        Start(memopErase, 0, nullptr, false);
        break;
    // The browse buttons only fill in the field; they start nothing.
    case IDC_MEM_READBROWSE:
        FBrowse(&ofnRead, true, IDC_MEM_READFILE);
        break;
    case IDC_MEM_WRITEBROWSE:
        FBrowse(&ofnWrite, false, IDC_MEM_WRITEFILE);
        break;
    case IDC_MEM_CANCEL:
        if (pmemrw != nullptr)
            pmemrw->Cancel();
        break;
    default:
        break;
    }
    return TRUE;
}

// A running worker is told the page is closing and waited for (10 s; the
// destructor waits for the rest), so it leaves the windows alone.
void VWMEM::Destroy()
{
    if (pmemrw != nullptr && pmemrw->FBusy())
        pmemrw->FClose(10000, PumpSentMessages);
    // The base class comes last, so that the wait happens while the page's windows still exist.
    DLGVBS::Destroy();
}

std::string VWMEM::SzText(int ids)
{
    char sz[cchBsString];
    // The returned std::string takes its own copy before the local buffer goes away.
    return SzLoadInto(UINT(ids), sz);
}

void VWMEM::Log(const char *sz)
{
    PFNBSLOG pfnLog = g_bsmod.pfnLog;
    if (pfnLog != nullptr)
        pfnLog(sz);
}

bool VWMEM::FConfigureFpga(const char *szPath)
{
    PFNBSCONFIGUREFPGA pfn = g_bsmod.pfnConfigureFpga;
    // Only the low byte of the host's answer counts: 0x100 is a failure, 0x101 a success. Without
    // a host function the configuration fails.
    return pfn != nullptr && (pfn(0, szPath) & 0xFF) != 0;
}

bool VWMEM::FAskOverwrite(const char *szText, const char *szCaption)
{
    // The worker blocks here until the user answers; anything but Yes, including a box that could
    // not be shown, means no overwrite.
    return MessageBoxA(hwnd, szText, szCaption, MB_YESNO) == IDYES;
}
