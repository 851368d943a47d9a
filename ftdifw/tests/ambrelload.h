/*
 * ambrelload.h - the 0x60 firmware library loaded by a test directly, as the
 * runtime loads it (the same file: the same instance in this process), to
 * send its commands in an order of the test's own.
 */
#ifndef KOR_AMBRELLOAD_H
#define KOR_AMBRELLOAD_H

#include "ambrel.h"
#include "fwtrans.h"

const char szFw60Stem[] = "FTDIFW_60_00000000_00000801_0118-";

struct AMBREL {
    PFNFTDCONNECT pfnConnect = nullptr;
    PFNFTDDISCONNECT pfnDisconnect = nullptr;
    PFNFTDSENDCMD pfnSendCmd = nullptr;
    PFNFTDREADCMDSTS pfnReadCmdSts = nullptr;
    PFNFTDINITREADWRITE pfnInitReadWrite = nullptr;
    PFNFTDGETTRANSSTS pfnGetTransSts = nullptr;
    PFNFTDGETLASTERC pfnGetLastErc = nullptr;
    /* The library installed in the firmware folder (YORL_FWDIR) under the 0x60 name. */
    bool FLoad();
    /* Sends a command (without its length byte). */
    bool FSend(int hif, BYTES rgbCmd);
    /* One command: its status code, or -1 when the library refused it. */
    int Sts(int hif, const BYTES &rgbCmd);
};

#endif
