/*
 * Keeps an ordered, owned table of scan chain devices and turns instruction and data shifts into
 * clock sequences on a JTAG port. HOpenJtag yields the session handle that the primitives take,
 * and FCloseJtag ends it. The larger shifts are built from three steps joined by &&: a TMS walk, a
 * run of TDI bits with TMS 0, and a last bit with TMS 1. A step whose port call fails has already
 * closed the session, so the handle must not be used after false. Each shift relies on the TAP
 * state the previous call left. The open handle is also kept in an atomic, through which
 * FAbortOpenPort reaches a running transaction.
 */
#include "schain.h"

#include <string.h>

#if defined(_WIN32)
#  include <windows.h>
#else
#  include <errno.h>
#  include <time.h>
#endif

#include "chainops.h"
#include "sztext.h"

namespace {

/* Fill bits: one call sends at most 2048 of them. */
const uint32_t cbitFillMax = 2048;
// 256 bytes hold exactly the 2048 bits of cbitFillMax. Raising that limit without enlarging both
// tables would make the fills read past their end.
const uint8_t rgbOnes[256] = {
#define X8 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF
#define X64 X8, X8, X8, X8, X8, X8, X8, X8
    X64, X64, X64, X64
#undef X64
#undef X8
};
const uint8_t rgbZeros[256] = {0};

} // namespace

void SleepMsPlatform(uint32_t tms)
{
#if defined(_WIN32)
    Sleep(tms);
#else
    struct timespec ts;
    ts.tv_sec = tms / 1000;
    ts.tv_nsec = (long)(tms % 1000) * 1000000L;
    // An interrupted nanosleep writes the time still left into ts, so the loop sleeps only the
    // rest. For 1500 ms it starts with 1 s and 500000000 ns.
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR)
        ;
#endif
}

// Capacity starts at 0, so FAddDvc refuses every device until FInit has run.
SCHAIN::SCHAIN()
    : cscdvcCapacity(0), cscdvc(0), iscdvcSel(0), cLoop(0), scmode(0), pjtport(nullptr),
      pfnSleepMs(SleepMsPlatform), pfnWaitMs(nullptr), htvxOpen(nullptr)
{
    memset(rgpscdvc, 0, sizeof(rgpscdvc));
    szDvc[0] = '\0';
    szDataDir[0] = '\0';
}

SCHAIN::~SCHAIN()
{
    RemoveAll();
}

bool SCHAIN::FInit()
{
    // Deletes the devices of an earlier use. The device name, data directory, port and wait
    // functions are left as they are.
    RemoveAll();
    cscdvcCapacity = cscdvcMax;
    scmode = 0;
    iscdvcSel = 0;
    cLoop = 0;
    return true;
}

bool SCHAIN::FSetDvcName(const char *szDvcNew)
{
    SzCopyBounded(szDvc, szDvcNew ? szDvcNew : "", sizeof(szDvc));
    return true;
}

// On true the chain owns the device and deletes it on removal; on false the caller still owns it.
// Duplicates are not looked for, so a pointer must be added only once.
bool SCHAIN::FAddDvc(SCDVC *pscdvc)
{
    if (pscdvc == nullptr || cscdvc >= cscdvcCapacity)
        return false;
    rgpscdvc[cscdvc++] = pscdvc;
    return true;
}

bool SCHAIN::FRemDvc(int iscdvc)
{
    if (iscdvc < 0 || iscdvc >= cscdvc)
        return false;
    delete rgpscdvc[iscdvc];
    // Closes the gap to keep chain order, so the index of each later device drops by one.
    for (int i = iscdvc; i + 1 < cscdvc; i++)
        rgpscdvc[i] = rgpscdvc[i + 1];
    rgpscdvc[--cscdvc] = nullptr;
    return true;
}

void SCHAIN::RemoveAll()
{
    // Goes from the end, so no removal has to move other entries.
    while (cscdvc > 0)
        FRemDvc(cscdvc - 1);
}

int SCHAIN::IscdvcFromPscdvc(const SCDVC *pscdvc) const
{
    for (int i = 0; i < cscdvc; i++)
        if (rgpscdvc[i] == pscdvc)
            return i;
    return -1;
}

SCDVC *SCHAIN::PscdvcFromIscdvc(int iscdvc) const
{
    return (iscdvc >= 0 && iscdvc < cscdvc) ? rgpscdvc[iscdvc] : nullptr;
}

JTDVC *SCHAIN::PjtdvcFromIscdvc(int iscdvc) const
{
    SCDVC *pscdvc = PscdvcFromIscdvc(iscdvc);
    return pscdvc ? pscdvc->pjtdvc : nullptr;
}

void SCHAIN::Reverse()
{
    // Swaps from both ends inward. With 5 devices it swaps 0 with 4 and 1 with 3, and device 2
    // stays put.
    for (int k = 0; k < cscdvc / 2; k++) {
        SCDVC *pscdvc = rgpscdvc[k];
        rgpscdvc[k] = rgpscdvc[cscdvc - 1 - k];
        rgpscdvc[cscdvc - 1 - k] = pscdvc;
    }
}

HTVX SCHAIN::HOpenJtag(STREP &rep, bool fCleanUp)
{
    uint32_t erc = 0;
    HTVX h = nullptr;
    if (pjtport == nullptr || !pjtport->FOpen(&h, szDvc, &erc)) {
        rep.FReport(stcFailed, 0);
        return nullptr;
    }
    if (!pjtport->FEnable(h, &erc)) {
        pjtport->FClose(h, &erc);
        rep.FReport(stcFailed, 0);
        return nullptr;
    }
    // The handle is published before the abort flag is tested. In the other order, a cancel
    // falling between the two steps would find no handle and also go unnoticed here.
    htvxOpen.store(h);
    /* A cancel raised before the session was known here has not reached
     * it: the session is refused. (A cancel raised from here on finds it
     * open and aborts its transaction.) */
    if (!fCleanUp && fUserAbort.load()) {
        FCloseJtag(h);
        rep.FReport(stcFailed, 0);
        return nullptr;
    }
    return h;
}

bool SCHAIN::FCloseJtag(HTVX h)
{
    uint32_t erc = 0;
    HTVX hOpen = h;
    // Withdraws the handle before the port is closed, but only if it is still the published one.
    // hOpen is a copy because a failed exchange overwrites it, and h is needed below.
    htvxOpen.compare_exchange_strong(hOpen, nullptr);
    // Results are ignored here so that the close is still tried when disabling or waiting fails.
    pjtport->FDisable(h, &erc);
    pjtport->FWaitForTransaction(h, &erc);
    pjtport->FClose(h, &erc);
    return true;
}

bool SCHAIN::FAbortOpenPort(uint32_t *perc)
{
    // With no session open, *perc is left unwritten. Otherwise success needs both a true result
    // and an error code of 0.
    HTVX h = htvxOpen.load();
    if (h == nullptr || pjtport == nullptr)
        return false;
    *perc = 0;
    return pjtport->FAbortConfigTransaction(h, perc) && *perc == 0;
}

bool SCHAIN::FFail(HTVX h, STREP &rep)
{
    FCloseJtag(h);
    rep.FReport(stcFailed, 0);
    return false;
}

bool SCHAIN::FWalk(HTVX h, const char *szTms, STREP &rep)
{
    uint32_t cclk = (uint32_t)strlen(szTms);
    uint8_t rgbPairs[16] = {0};
    if (cclk > 4 * sizeof(rgbPairs))
        return FFail(h, rep);
    // Each clock takes two bits, TDI low and TMS high, four clocks to a byte. "1100" sets bits 1
    // and 3 and gives 0x0A. The 16 bytes limit a walk to 64 clocks.
    for (uint32_t k = 0; k < cclk; k++)
        if (szTms[k] == '1')
            rgbPairs[k / 4] |= (uint8_t)(2u << (2 * (k % 4)));
    uint32_t erc = 0;
    if (cclk != 0 && !pjtport->FPutTmsTdiBits(h, cclk, rgbPairs, false, nullptr, &erc))
        return FFail(h, rep);
    return true;
}

bool SCHAIN::FWalkTo(HTVX h, int tapstFrom, int tapstTo, STREP &rep)
{
    TAPWALK walk = TapWalk(tapstFrom, tapstTo);
    uint8_t rgbPairs[4];
    WalkToPairs(walk, rgbPairs);
    uint32_t erc = 0;
    if (walk.cclk != 0 && !pjtport->FPutTmsTdiBits(h, walk.cclk, rgbPairs, false, nullptr, &erc))
        return FFail(h, rep);
    return true;
}

bool SCHAIN::FPutBits(HTVX h, uint32_t cbit, const uint8_t *pb, uint8_t *pbTdo, STREP &rep)
{
    uint32_t erc = 0;
    // TMS stays 0, so the TAP remains in its shift state. TDO is asked for only when a buffer is
    // given, and a count of 0 succeeds without a port call.
    if (cbit != 0 && !pjtport->FPutTdiBits(h, cbit, pb, 0, pbTdo != nullptr, pbTdo, &erc))
        return FFail(h, rep);
    return true;
}

bool SCHAIN::FPutOnes(HTVX h, uint32_t cbit, STREP &rep)
{
    while (cbit > 0) {
        // Long fills go out in pieces: 5000 bits become 2048, 2048 and 904.
        uint32_t cbitPiece = cbit < cbitFillMax ? cbit : cbitFillMax;
        if (!FPutBits(h, cbitPiece, rgbOnes, nullptr, rep))
            return false;
        cbit -= cbitPiece;
    }
    return true;
}

bool SCHAIN::FPutZeros(HTVX h, uint32_t cbit, STREP &rep)
{
    while (cbit > 0) {
        uint32_t cbitPiece = cbit < cbitFillMax ? cbit : cbitFillMax;
        if (!FPutBits(h, cbitPiece, rgbZeros, nullptr, rep))
            return false;
        cbit -= cbitPiece;
    }
    return true;
}

bool SCHAIN::FPutLastBit(HTVX h, int tdi, STREP &rep)
{
    // The pair is 0x03 for TDI 1 and 0x02 for TDI 0. TMS 1 moves the TAP to Exit1 as this bit is
    // shifted, so it must be the final bit of the shift.
    uint8_t bPair = (uint8_t)(0x02 | (tdi ? 0x01 : 0x00));
    uint32_t erc = 0;
    if (!pjtport->FPutTmsTdiBits(h, 1, &bPair, false, nullptr, &erc))
        return FFail(h, rep);
    return true;
}

bool SCHAIN::FWait(HTVX h, STREP &rep)
{
    uint32_t erc = 0;
    if (!pjtport->FWaitForTransaction(h, &erc))
        return FFail(h, rep);
    return true;
}

bool SCHAIN::FReadIdcode(HTVX h, uint8_t *pb4, STREP &rep)
{
    return FReadIdcodes(h, pb4, 1, rep);
}

bool SCHAIN::FReadIdcodes(HTVX h, uint8_t *pb, uint32_t cword, STREP &rep)
{
    // A refusal closes the session but, unlike FFail, does not report stcFailed.
    if (!rep.FReport(stcQueryContinue, 0)) {
        FCloseJtag(h);
        return false;
    }
    uint32_t erc = 0;
    // pb needs room for 4 * cword bytes.
    if (!pjtport->FGetTdoBits(h, 32 * cword, 0, 0, pb, &erc))
        return FFail(h, rep);
    return true;
}

bool SCHAIN::FIrFill(int iscdvc, uint32_t *pcbitBefore, uint32_t *pcbitAfter) const
{
    // With IR lengths 6, 8 and 4 and iscdvc 1, before is 6 and after is 4. The target's own length
    // is checked too, which lets callers shift the opcode by cbitIr - 1 without leaving 0 to 31.
    uint32_t cbitBefore = 0, cbitAfter = 0;
    for (int i = 0; i < cscdvc; i++) {
        int32_t cbitIr = rgpscdvc[i]->cbitIr;
        if (cbitIr <= 0 || cbitIr > 32)
            return false;   /* a device whose IR length is not known: no sound fill */
        if (i < iscdvc)
            cbitBefore += (uint32_t)cbitIr;
        else if (i > iscdvc)
            cbitAfter += (uint32_t)cbitIr;
    }
    *pcbitBefore = cbitBefore;
    *pcbitAfter = cbitAfter;
    return iscdvc >= 0 && iscdvc < cscdvc;
}

/* Shift-IR onwards: A ones, the opcode, B ones, leaving in Exit1-IR. */
bool SCHAIN::FShiftIrBody(int iscdvc, uint32_t op, HTVX h, STREP &rep)
{
    uint32_t cbitBefore, cbitAfter;
    if (!FIrFill(iscdvc, &cbitBefore, &cbitAfter))
        return FFail(h, rep);
    uint32_t cbitIr = (uint32_t)rgpscdvc[iscdvc]->cbitIr;
    uint8_t rgbOp[4] = {(uint8_t)op, (uint8_t)(op >> 8), (uint8_t)(op >> 16), (uint8_t)(op >> 24)};
    // For IR lengths 6, 8, 4 and device 1 this sends 4 ones, 8 opcode bits, 5 ones and a last one
    // with TMS 1: 18 clocks, the length of the whole chain.
    if (!FPutOnes(h, cbitAfter, rep))
        return false;
    // No ones follow the opcode, so its own top bit must carry TMS 1.
    if (cbitBefore == 0)
        return FPutBits(h, cbitIr - 1, rgbOp, nullptr, rep) && FPutLastBit(h, (op >> (cbitIr - 1)) & 1, rep);
    return FPutBits(h, cbitIr, rgbOp, nullptr, rep) && FPutOnes(h, cbitBefore - 1, rep) && FPutLastBit(h, 1, rep);
}

bool SCHAIN::FShiftIr(int iscdvc, uint32_t op, HTVX h, STREP &rep)
{
    // Starts in Select-DR-Scan, from where "100" reaches Shift-IR. The closing "11" passes
    // Update-IR and returns to Select-DR-Scan.
    return FWalk(h, "100", rep) && FShiftIrBody(iscdvc, op, h, rep) && FWalk(h, "11", rep) && FWait(h, rep);
}

bool SCHAIN::FIrEndWalk(HTVX h, int tapstEnd, STREP &rep)
{
    // From Exit1-IR, "10" goes through Update-IR to Run-Test/Idle and "0" enters Pause-IR. For
    // another end state no clock is sent, and the instruction is not yet updated.
    if (tapstEnd == tapstIdle)
        return FWalk(h, "10", rep);
    if (tapstEnd == tapstIrPause)
        return FWalk(h, "0", rep);
    return true;
}

/* The entry walk ends in Capture-IR, so the first clock after it captures
 * and shifts nothing: it carries a spare 1, and the instruction bits follow
 * it exactly as in the other instruction shifts. The TDO of that first clock
 * and of the fill and opcode clocks after it go to the buffer (at least
 * 1 + A + L(i) bits): the captured instruction registers from TDO on. */
bool SCHAIN::FShiftIrCapture(int iscdvc, uint32_t op, HTVX h, int tapstEnd, uint8_t *pbTdo, STREP &rep)
{
    uint32_t cbitBefore, cbitAfter;
    if (!FWalk(h, "110", rep))
        return false;
    if (!FIrFill(iscdvc, &cbitBefore, &cbitAfter))
        return FFail(h, rep);
    uint32_t cbitIr = (uint32_t)rgpscdvc[iscdvc]->cbitIr;
    /* spare bit, A ones, the opcode but its last bit when nothing follows it */
    uint8_t rgb[(1 + cscdvcMax * 32 + 32 + 7) / 8] = {0};
    uint32_t cbit = 0;
    rgb[0] = 1;
    cbit = 1;
    for (uint32_t k = 0; k < cbitAfter; k++, cbit++)
        rgb[cbit / 8] |= (uint8_t)(1u << (cbit % 8));
    // With 4 ones and opcode 0x05, the spare bit and ones fill bits 0 to 4 and the opcode starts
    // at bit 5, so the first byte is 0xBF.
    uint32_t cbitOp = cbitBefore == 0 ? cbitIr - 1 : cbitIr;
    for (uint32_t k = 0; k < cbitOp; k++, cbit++)
        rgb[cbit / 8] |= (uint8_t)(((op >> k) & 1) << (cbit % 8));
    if (!FPutBits(h, cbit, rgb, pbTdo, rep))
        return false;
    bool fOk;
    if (cbitBefore == 0)
        fOk = FPutLastBit(h, (op >> (cbitIr - 1)) & 1, rep);
    else
        fOk = FPutOnes(h, cbitBefore - 1, rep) && FPutLastBit(h, 1, rep);
    return fOk && FIrEndWalk(h, tapstEnd, rep) && FWait(h, rep);
}

bool SCHAIN::FShiftIrFromIdle(int iscdvc, uint32_t op, HTVX h, int tapstEnd, STREP &rep)
{
    // Starts in Run-Test/Idle, hence one more leading 1 than in FShiftIr.
    return FWalk(h, "1100", rep) && FShiftIrBody(iscdvc, op, h, rep) && FIrEndWalk(h, tapstEnd, rep) &&
           FWait(h, rep);
}

/* The data leaving Shift-DR on its last bit: with no trailing devices the
 * last data bit goes with TMS 1, otherwise the trailing BYPASS bits do. */
bool SCHAIN::FExitRule(const uint8_t *pb, uint32_t cbit, uint32_t cbitTrail, HTVX h, STREP &rep)
{
    if (cbitTrail == 0) {
        if (cbit == 0)
            return FFail(h, rep);   /* no bit to leave Shift-DR with */
        // For 10 data bits, 9 go out first, then bit 1 of pb[1] with TMS 1.
        return FPutBits(h, cbit - 1, pb, nullptr, rep) &&
               FPutLastBit(h, (pb[(cbit - 1) / 8] >> ((cbit - 1) % 8)) & 1, rep);
    }
    return FPutBits(h, cbit, pb, nullptr, rep) && FPutOnes(h, cbitTrail - 1, rep) && FPutLastBit(h, 1, rep);
}

bool SCHAIN::FShiftDrMore(int, const uint8_t *pb, uint32_t cbit, uint32_t cbitLead, HTVX h, STREP &rep)
{
    // Has no walk, so the TAP must already be in Shift-DR, as after FShiftDrEnter, and it stays
    // there for more data or FShiftDrLeave.
    return FPutOnes(h, cbitLead, rep) && FPutBits(h, cbit, pb, nullptr, rep) && FWait(h, rep);
}

bool SCHAIN::FShiftDrEnter(int, const uint8_t *pb, uint8_t *pbTdo, uint32_t cbit, uint32_t cbitLead, HTVX h,
                           STREP &rep)
{
    return FWalk(h, "100", rep) && FPutOnes(h, cbitLead, rep) && FPutBits(h, cbit, pb, pbTdo, rep) &&
           FWait(h, rep);
}

bool SCHAIN::FShiftDrLeave(int, const uint8_t *pb, uint32_t cbit, uint32_t cbitTrail, HTVX h, STREP &rep)
{
    return FExitRule(pb, cbit, cbitTrail, h, rep) && FWalk(h, "10", rep) && FWait(h, rep);
}

bool SCHAIN::FReadDr(int, uint8_t *pbTdo, uint32_t cbit, uint32_t cbitLead, HTVX h, STREP &rep)
{
    uint32_t erc = 0;
    // From Run-Test/Idle this walk stops in Capture-DR, so the next clock, a lead zero or the
    // first read, captures without shifting.
    if (!FWalk(h, "10", rep) || !FPutZeros(h, cbitLead, rep))
        return false;
    if (cbit != 0 && !pjtport->FGetTdoBits(h, cbit, 0, 0, pbTdo, &erc))
        return FFail(h, rep);
    return FWait(h, rep);
}

bool SCHAIN::FShiftDr(int, const uint8_t *pb, uint32_t cbit, uint32_t cbitTrail, uint32_t cbitLead, HTVX h,
                      STREP &rep)
{
    // Starts and ends in Run-Test/Idle; the final "10" passes Update-DR, which makes the shifted
    // data take effect.
    return FWalk(h, "100", rep) && FPutOnes(h, cbitLead, rep) && FExitRule(pb, cbit, cbitTrail, h, rep) &&
           FWalk(h, "10", rep) && FWait(h, rep);
}

bool SCHAIN::FShiftDrPause(int, const uint8_t *pb, uint32_t cbit, uint32_t cbitTrail, uint32_t cbitLead, HTVX h,
                           STREP &rep)
{
    // Expects Shift-DR on entry. The wait lets the port finish the shift and reach Pause-DR before
    // the sleep begins.
    if (!FPutOnes(h, cbitLead, rep) || !FExitRule(pb, cbit, cbitTrail, h, rep) || !FWalk(h, "0", rep) ||
        !FWait(h, rep))
        return false;
    pfnSleepMs(1000);
    // Leaves Pause-DR through Exit2-DR and Update-DR to Run-Test/Idle, so the data is updated only
    // after the pause.
    return FWalk(h, "110", rep) && FWait(h, rep);
}
