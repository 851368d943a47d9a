/*
 * ambrelload.cpp - the firmware library loaded by a test directly.
 */
#include "ambrelload.h"

#include "fwinstall.h"

#include <stdlib.h>

#include <string>

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

// Lets a test call the firmware library through pointers resolved at run time. FLoad must succeed
// before FSend or Sts is used, as both call through those pointers; it fails if YORL_FWDIR is
// unset or an entry point is missing. Sts sends through FSend and then reads the status.
bool AMBREL::FLoad()
{
    const char *szDir = getenv("YORL_FWDIR");
    if (szDir == nullptr)
        return false;
    std::string szPath = std::string(szDir) + szFw60Stem + SzFwWordSize() + ".dll";
#if defined(_WIN32)
    void *hmod = (void *)LoadLibraryA(szPath.c_str());
    auto proc = [&](const char *sz) { return (void *)GetProcAddress((HMODULE)hmod, sz); };
#else
    void *hmod = dlopen(szPath.c_str(), RTLD_NOW);
    auto proc = [&](const char *sz) { return dlsym(hmod, sz); };
#endif
    // Checked before the first lookup, which needs a valid handle.
    if (hmod == nullptr)
        return false;
    pfnConnect = (PFNFTDCONNECT)proc("FtdConnect");
    pfnDisconnect = (PFNFTDDISCONNECT)proc("FtdDisconnect");
    pfnSendCmd = (PFNFTDSENDCMD)proc("FtdSendCmd");
    pfnReadCmdSts = (PFNFTDREADCMDSTS)proc("FtdReadCmdSts");
    pfnInitReadWrite = (PFNFTDINITREADWRITE)proc("FtdInitReadWrite");
    pfnGetTransSts = (PFNFTDGETTRANSSTS)proc("FtdGetTransSts");
    pfnGetLastErc = (PFNFTDGETLASTERC)proc("FtdGetLastErc");
    return pfnConnect && pfnDisconnect && pfnSendCmd && pfnReadCmdSts && pfnInitReadWrite && pfnGetTransSts &&
           pfnGetLastErc;
}

bool AMBREL::FSend(int hif, BYTES rgbCmd)
{
    // The length byte excludes itself: { 11, 0, 0 } goes out as { 3, 11, 0, 0 }.
    rgbCmd.insert(rgbCmd.begin(), uint8_t(rgbCmd.size()));
    uint8_t cb = 0;
    return pfnSendCmd(hif, rgbCmd.data(), uint8_t(rgbCmd.size()), &cb, 2000) && cb == rgbCmd.size();
}

int AMBREL::Sts(int hif, const BYTES &rgbCmd)
{
    uint8_t rgb[64] = {}, cb = 0;
    if (!FSend(hif, rgbCmd) || !pfnReadCmdSts(hif, rgb, sizeof(rgb), &cb, 10000))
        return -1;
    // Drops the two flag bits, so 0xC8 gives 8; -1 means that no status was obtained.
    return rgb[1] & 0x3F;
}
