// VWTSTOLD: the board self-test page of the older design (Corvale, Miravo2,
// Miravo, Tullen2, Tullen), behind the "Test" tab: the window around the
// TSTOLD engine, which it serves as the engine's site (the host's callbacks,
// the board through the device libraries, the page's controls). A single
// test (RAM, flash, shorts) runs on a thread of its own, one at a time, so
// that the window answers while it runs; the program is held meanwhile (the
// test works through the design in the FPGA). "Stop" and closing the page
// wait for it (it gives up its polling as soon as the run is stopped).
#ifndef VWTSTOLD_H
#define VWTSTOLD_H

#include <functional>

#include "bshold.h"
#include "bsworker.h"
#include "dlgvbs.h"
#include "tstkelm.h"
#include "tstold.h"

class VWTSTOLD : public DLGVBS, private TSTSITEKELM {
public:
    explicit VWTSTOLD(const TSTOLDPROFILE &prof);
    void Paint(HDC hdc, PAINTSTRUCT *pps) override;                  // 19
    ~VWTSTOLD() override;                                            // 42
    void Destroy() override;                                         // 43
    BOOL FInitDialog(HWND hwndFocus) override;                       // 53
    BOOL FDlgCommand(int id, int code, HWND hwndCtl) override;       // 55
    BOOL FDlgProc(UINT wm, WPARAM wParam, LPARAM lParam) override;   // 56
    BOOL FInit() override;                                           // 57
    virtual BOOL FStartTest();                                       // 61
    virtual BOOL FRamTest();
    virtual BOOL FFlashTest();
    virtual BOOL FShortsTest();
    virtual void SetStates(BOOL fRunning);
    virtual BOOL FStopTest();

private:
    // TSTSITE
    void Log(const char *sz) override;
    void LockHost(bool fLock) override;
    bool FConfigureFpga() override;
    std::string SzString(uint32_t ids) override;
    void EnableControl(int id, bool fEnable) override;
    void SetControlText(int id, const char *sz) override;
    void Invalidate(const TSTRECT *prc, bool fErase) override;
    void SleepMs(uint32_t ms) override;
    void PumpSent() override;
    const char *SzConn() override;

    void Place(TSTIND &ind);
    BOOL FRunSingle(std::function<bool()> fnTest);
    void JoinSingle();

    BSHOLD hold;             // the host, while the start or a single test runs
    TSTOLD tst;
    BSWORKER workerSingle;   // the single test that runs, if any
};

#endif
