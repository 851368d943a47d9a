/*
 * fwtrans.cpp - transactions on the runtime's DVT for the firmware library tests.
 */
#include "fwtrans.h"

#include <string.h>

#include "dvt.h"
#include "tvxutil.h"

// The TFP is cleared first, so no field of an earlier transaction survives. The runtime gets
// pointers into tr and its buffers, which must therefore outlive the transaction.
bool FStart(HIF hif, TRANS &tr)
{
    DVT *pdvt = nullptr;
    if (!TvxGetDvt(hif, &pdvt))
        return false;
    TFP *ptfp = pdvt->GetPtfp();
    memset(ptfp, 0, sizeof(*ptfp));
    // Length byte first, excluding itself: { 2, 0, 0 } goes out as 3, 2, 0, 0. The size must fit
    // one byte.
    ptfp->rgbCmd[0] = uint8_t(tr.rgbCmd.size());
    memcpy(ptfp->rgbCmd + 1, tr.rgbCmd.data(), tr.rgbCmd.size());
    if (tr.cbRet) {
        ptfp->rplyCmd.crply = 1;
        ptfp->rplyCmd.rgrply[0].cb = tr.cbRet;
        ptfp->rplyCmd.rgrply[0].pb = tr.rgbRet;
    }
    ptfp->cbSnd = tr.cbSnd;
    ptfp->pbSnd = const_cast<uint8_t *>(tr.pbSnd);
    ptfp->cbRcv = tr.cbRcv;
    ptfp->pbRcv = tr.pbRcv;
    if (tr.cmdDone) {
        // { 2, 11, 0, ... } with cmdDone 0x8B completes with 3, 2, 0x8B, 0.
        ptfp->rgbCmdDone[0] = 3;
        ptfp->rgbCmdDone[1] = tr.rgbCmd[0];
        ptfp->rgbCmdDone[2] = tr.cmdDone;
        ptfp->rgbCmdDone[3] = tr.rgbCmd.size() > 2 ? tr.rgbCmd[2] : 0;
    }
    return pdvt->FDoTrans(nullptr);
}

// Returns -1 if the transaction never started, otherwise the runtime's last error.
int ErcRun(HIF hif, TRANS &tr)
{
    if (!FStart(hif, tr))
        return -1;
    if (TvxGetTransResult(hif, &tr.cbOut, &tr.cbIn, tmsTransWait))
        return 0;
    return TvxGetLastError();
}

// Low byte first: 0x01C22093 becomes 93 20 C2 01.
BYTES RgbLe(std::initializer_list<uint32_t> rgdw)
{
    BYTES rgb;
    for (uint32_t dw : rgdw)
        for (int ib = 0; ib < 4; ib++)
            rgb.push_back(uint8_t(dw >> (8 * ib)));
    return rgb;
}

uint32_t DwAt(const uint8_t *pb) { return pb[0] | pb[1] << 8 | pb[2] << 16 | uint32_t(pb[3]) << 24; }

// The same seed gives the same bytes; seed 1 starts with C6.
BYTES RgbPattern(size_t cb, uint32_t seed)
{
    BYTES rgb(cb);
    for (size_t ib = 0; ib < cb; ib++) {
        seed = seed * 1103515245u + 12345u;
        rgb[ib] = uint8_t(seed >> 16);
    }
    return rgb;
}
