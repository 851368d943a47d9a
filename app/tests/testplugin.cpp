// A board-support plug-in for the program's board-switching test, built
// twice: as a board's plug-in ("003 - Testboard.dll": the program's own
// pages, then its own page "Test") and as the default one ("000 -
// Unknown.dll": the program's own pages only). Its start and end are logged
// through the host, so that the test can count the plug-ins in use.

#define BSPLUG_BUILD
#include "bsplug.h"

#include <windows.h>

#include <stdio.h>
#include <string.h>

namespace {

const char *const rgszPage[] = {"Config", "Register I/O", "File I/O", "I/O Ex", "Settings", "Test"};
const int cpage = TESTPLUGIN_OWN_PAGE ? 6 : 5;

HINSTANCE g_hinst;
PFNBSLOG g_pfnLog;
HWND g_hwndTest;

void Log(const char *szWhat)
{
    char sz[128];
    snprintf(sz, sizeof(sz), "%s: %s", TESTPLUGIN_NAME, szWhat);
    if (g_pfnLog != nullptr)
        g_pfnLog(sz);
}

BSHWND BSCALL CreateTest(BSHWND hwndParent)
{
    if (g_hwndTest == nullptr)
        g_hwndTest = CreateWindowExA(0, "STATIC", "Test page", WS_CHILD, 0, 0, 200, 120,
                                     static_cast<HWND>(hwndParent), nullptr, g_hinst, nullptr);
    return g_hwndTest;
}

uint8_t BSCALL DestroyTest()
{
    if (g_hwndTest != nullptr)
        DestroyWindow(g_hwndTest);
    g_hwndTest = nullptr;
    return 1;
}

uint8_t BSCALL StopTest() { return 1; }

} // namespace

extern "C" BOOL WINAPI DllMain(HINSTANCE hinst, DWORD, LPVOID)
{
    g_hinst = hinst;
    return TRUE;
}

extern "C" {

uint8_t BSCALL FInit(BSINIT *pbsinit)
{
    if (pbsinit == nullptr || pbsinit->cb != sizeof(BSINIT))
        return 0;
    g_pfnLog = pbsinit->pfnLog;
    Log("loaded");
    return 1;
}

void BSCALL Term(void)
{
    Log("ended");
    g_pfnLog = nullptr;
}

int32_t BSCALL Cdbs(void) { return cpage; }

uint8_t BSCALL FGetDbs(int32_t idbs, DBS *pdbs)
{
    if (idbs < 0 || idbs >= cpage || pdbs == nullptr || pdbs->cb != sizeof(DBS))
        return 0;
    snprintf(pdbs->szName, sizeof(pdbs->szName), "%s", rgszPage[idbs]);
    bool fOwn = strcmp(rgszPage[idbs], "Test") == 0;
    pdbs->pfnCreate = fOwn ? CreateTest : nullptr;
    pdbs->pfnDestroy = fOwn ? DestroyTest : nullptr;
    pdbs->pfnStop = fOwn ? StopTest : nullptr;
    return 1;
}

uint8_t BSCALL FGetBslogo(BSLOGO *pbslogo)
{
    if (pbslogo == nullptr || pbslogo->cb != sizeof(BSLOGO))
        return 0;
    pbslogo->idBitmap1 = 0;
    pbslogo->idBitmap2 = 0;
    pbslogo->hinst = g_hinst;
    return 1;
}

int32_t BSCALL CchProduct(void) { return static_cast<int32_t>(strlen(TESTPLUGIN_NAME)); }

uint8_t BSCALL FGetSzProduct(char *szProduct)
{
    if (szProduct != nullptr)
        strcpy(szProduct, TESTPLUGIN_NAME);
    return 1;
}

} // extern "C"
