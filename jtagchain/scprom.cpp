/*
 * scprom.cpp - Platform Flash PROMs: images from .mcs and .bit files,
 * erase, program and verify (XCFxxS: ALG 1, XCFxxP: ALG 2).
 *
 * Every instruction shift enters from Run-Test/Idle and returns there; every
 * data shift goes from Run-Test/Idle through Shift-DR back, with the other
 * devices of the chain in BYPASS. Waits are scaled by SCMODE bits 0-3.
 */
#include "scdvc.h"

#include <stdio.h>
#include <string.h>

#include "bitfile.h"
#include "ihex.h"
#include "schain.h"

namespace {

// Taken as TMS levels, five ones bring a TAP from any state to Test-Logic-Reset, and the final 0
// steps into Run-Test/Idle, where the next instruction shift has to start.
const char szResetWalk[] = "111110";

/* The image as pages of cbPage bytes, the last one filled up with 0xFF. */
std::vector<uint8_t> RgbPage(const std::vector<uint8_t> &rgb, uint32_t cbPage, uint32_t ipage)
{
    // With 256-byte pages and a 600-byte image, page 2 starts at byte 512, takes the last 88 bytes
    // and keeps 168 bytes of 0xFF. A page wholly past the image is 0xFF throughout.
    std::vector<uint8_t> rgbPage(cbPage, 0xFF);
    size_t ib = (size_t)ipage * cbPage;
    // Without this test the unsigned difference rgb.size() - ib would wrap for a page past the
    // end, and a full page would be read from beyond the image.
    if (ib < rgb.size())
        memcpy(rgbPage.data(), rgb.data() + ib, rgb.size() - ib < cbPage ? rgb.size() - ib : cbPage);
    return rgbPage;
}

// The steps of one PROM session: the device's place in the chain, the open handle and the report
// sink. The steps return false on failure, so callers join them with && or || and nothing more is
// shifted after the first one that fails. The handle is borrowed; the caller that opened it closes
// it.
class PROMOPS {
public:
    PROMOPS(SCPROM *ppromIn, int iscdvcIn, int cscdvcAfterIn, HTVX hIn, STREP &repIn)
        : pprom(ppromIn), pschain(ppromIn->pschain), iscdvc(iscdvcIn), cscdvcAfter(cscdvcAfterIn), h(hIn),
          rep(repIn)
    {
    }
    // op is an index into the PROM's own rgop table, so the sequences below name instructions and
    // leave the codes to the device. The shift ends in Run-Test/Idle, as the next step requires.
    bool FIr(int op) { return pschain->FShiftIrFromIdle(iscdvc, pprom->rgop[op], h, tapstIdle, rep); }
    bool FDr(uint32_t cbit, uint32_t v)
    {
        // Lowest byte first, whatever the host's byte order: 0x4000 sent as 16 bits becomes the
        // bytes 00 40. With four bytes here, cbit must not exceed 32; longer data goes through
        // FDrBytes.
        uint8_t rgb[4] = {(uint8_t)v, (uint8_t)(v >> 8), (uint8_t)(v >> 16), (uint8_t)(v >> 24)};
        return FDrBytes(cbit, rgb);
    }
    bool FDrBytes(uint32_t cbit, const uint8_t *pb)
    {
        // Counted from 0, the device's index is also the number of devices before it, so iscdvc is
        // passed a second time as a count, next to cscdvcAfter.
        return pschain->FShiftDr(iscdvc, pb, cbit, (uint32_t)iscdvc, (uint32_t)cscdvcAfter, h, rep);
    }
    /* Read cbit bits of the register the instruction selects; back in Run-Test/Idle. */
    bool FRead(uint32_t cbit, uint8_t *pbTdo)
    {
        // The walk 1, 1, 0 leaves through an exit state and Update-DR to Run-Test/Idle, and the
        // wait then sends out the clocks still pending. The order matters because the next FIr
        // assumes the idle state.
        return pschain->FReadDr(iscdvc, pbTdo, cbit, (uint32_t)cscdvcAfter, h, rep) &&
               pschain->FWalk(h, "110", rep) && pschain->FWait(h, rep);
    }
    bool FWalk(const char *sz) { return pschain->FWalk(h, sz, rep); }
    /* A wait of the device's times, scaled by the mode word: to a fifth (15) or a half (8). */
    bool FWait(uint32_t us)
    {
        /* the time runs from the last clock: the clocks asked for go out first */
        if (!pschain->FWait(h, rep))
            return false;
        // A wait of 14000 us becomes 2800 us at speed 15, 7000 us at speed 8, and stays as it is
        // at other speeds.
        uint32_t speed = pschain->scmode & 0xF;
        uint64_t usScaled = speed == 15 ? us / 5 : speed == 8 ? us / 2 : us;
        // Rounded up, so the sleep asked for is not shorter than the scaled time: 2800 us gives 3
        // ms and 50 us gives 1 ms.
        uint64_t ms = (usScaled + 999) / 1000;
        // At speed 15 a wait of 1 us divides down to 0; the lower limit still makes it a sleep of
        // 1 ms.
        pschain->pfnSleepMs(ms < 1 ? 1 : (uint32_t)ms);
        return true;
    }

    SCPROM *pprom;
    SCHAIN *pschain;
    int iscdvc;
    int cscdvcAfter;
    HTVX h;
    STREP &rep;
};

/* Bytes a Platform Flash PROM holds, from the megabits in its name ("XCF04S": 4 Mbit); 0 when the name
 * gives none. */
uint32_t CbPromOfName(const char *szName)
{
    if (strncmp(szName, "XCF", 3) != 0)
        return 0;
    uint32_t cmbit = 0;
    const char *pch = szName + 3;
    // Stopping once the number has reached 1024 holds it to 10239 at most, so the product in the
    // return statement fits 32 bits. A digit left over then fails the suffix test, and the result
    // is 0.
    for (; *pch >= '0' && *pch <= '9' && cmbit < 1024; pch++)
        cmbit = cmbit * 10 + (uint32_t)(*pch - '0');
    // The letter must follow the digits directly. "XCF04S" gives 4 * 131072 = 524288 bytes.
    return (*pch == 'S' || *pch == 'P') ? cmbit * (1024u * 1024u / 8u) : 0;
}

} // namespace

/* An image larger than the PROM is refused before anything is erased. */
bool SCPROM::FImageFits(STREP &rep)
{
    // A size of 0 means the name told nothing, and the image then passes without a size check. The
    // report carries the PROM's capacity in bytes, not the image's size.
    uint32_t cbProm = CbPromOfName(pjtdvc->szName);
    if (cbProm != 0 && rgbImage.size() > cbProm) {
        rep.FReport(stcFileTooLarge, (int32_t)cbProm);
        return false;
    }
    return true;
}

bool SCPROM::FLoadHexFile(STREP &rep)
{
    HEXIMAGE img;
    // Emptied before the file is read, so a failed load leaves no earlier image behind; the
    // program and verify methods refuse an empty one because it has no pages.
    rgbImage.clear();
    if (!FReadHexFile(img, szPath)) {
        rep.FReport(img.err == hexerrOpen ? stcFileNotFound : stcFileReadFailed, (int32_t)img.line);
        return false;
    }
    if (img.ibEnd == 0) {
        rep.FReport(stcFileReadFailed, 0);   /* nothing to program */
        return false;
    }
    // ibEnd decides the image's length, whatever size the reader left its buffer.
    img.rgb.resize(img.ibEnd);
    rgbImage.swap(img.rgb);
    return true;
}

bool SCPROM::FLoadBitFile(STREP &rep)
{
    rgbImage.clear();
    FILE *pf = fopen(szPath, "rb");
    if (pf == nullptr) {
        rep.FReport(stcFileNotFound, 0);
        return false;
    }
    SetBitfile(nullptr);
    BITFILE *pbitfileNew = PbitfileNew();
    // The tests run in this order because the later ones use the pointer. The file is closed
    // before the result is looked at, so both outcomes close it.
    bool fOk = pbitfileNew != nullptr && FReadBitFile(pf, pbitfileNew) && pbitfileNew->cbData > 0;
    fclose(pf);
    if (!fOk) {
        // Until SetBitfile is given the new object, this method has to release it itself.
        ReleaseBitfile(pbitfileNew);
        rep.FReport(stcFileReadFailed, 0);
        return false;
    }
    SetBitfile(pbitfileNew);
    rgbImage.resize(pbitfile->cbData);
    // The bytes pass through rgbBitReverse here because programming and verifying use rgbImage
    // without knowing which loader filled it.
    for (uint32_t ib = 0; ib < pbitfile->cbData; ib++)
        rgbImage[ib] = rgbBitReverse[pbitfile->pbData[ib]];
    return true;
}

bool SCPROM::FEraseS(int iscdvc, int cscdvcAfter, STREP &rep)
{
    HTVX h = pschain->HOpenJtag(rep);
    if (h == nullptr)
        return false;
    PROMOPS ops(this, iscdvc, cscdvcAfter, h, rep);
    if (!ops.FWalk(szResetWalk))
        return false;
    rep.FReport(stcEraseStart, 0);
    // The 15000000 us after opFerase is the erase time itself: 15 s, or 3 s at speed 15. Leaving
    // through opNormrst before that time has run would cut the erase short.
    bool fOk = ops.FIr(opIspen) && ops.FDr(6, 0x34) && ops.FIr(opFaddr) && ops.FDr(16, 0x0001) && ops.FWait(1) &&
               ops.FWait(1) && ops.FIr(opFerase) && ops.FWait(1) && ops.FWait(15000000) && ops.FIr(opNormrst) &&
               ops.FWait(110000) && ops.FWalk(szResetWalk);
    // Issued after a failed erase too, so the start report has its counterpart; the return value
    // tells the outcome.
    rep.FReport(stcEraseEnd, 0);
    if (fOk)
        pschain->FCloseJtag(h);
    return fOk;
}

bool SCPROM::FProgramS(int iscdvc, int cscdvcAfter, uint32_t cbitPage, STREP &rep)
{
    uint32_t cbPage = cbitPage / 8;
    // Rounded up to whole pages: 2048 bits are 256 bytes, and 600 bytes need 3 pages. cbitPage
    // must be at least 8, or the division is by zero.
    uint32_t cpage = (uint32_t)((rgbImage.size() + cbPage - 1) / cbPage);
    // The order protects the PROM's contents: an empty or oversized image is turned away before
    // FEraseS runs. FEraseS opens a session of its own, so this method opens its handle
    // afterwards.
    if (cpage == 0 || !FImageFits(rep) || !FEraseS(iscdvc, cscdvcAfter, rep))
        return false;
    HTVX h = pschain->HOpenJtag(rep);
    if (h == nullptr)
        return false;
    PROMOPS ops(this, iscdvc, cscdvcAfter, h, rep);
    if (!ops.FWalk(szResetWalk))
        return false;
    rep.FReport(stcProgressRange, (int32_t)cpage);
    std::vector<uint8_t> rgbPage = RgbPage(rgbImage, cbPage, 0);
    // Page 0 is the one page sent with an address: data first, then address 0, then opFpgm and its
    // 14 ms. The loop below relies on that starting point.
    if (!ops.FIr(opIspen) || !ops.FDr(6, 0x34) || !ops.FIr(opFdata0) || !ops.FDrBytes(cbitPage, rgbPage.data()) ||
        !ops.FWait(1) || !ops.FWait(1) || !ops.FIr(opFaddr) || !ops.FDr(16, 0x0000) || !ops.FWait(1) ||
        !ops.FWait(1) || !ops.FIr(opFpgm) || !ops.FWait(1) || !ops.FWait(14000))
        return false;
    /* the address moves on by itself after each page */
    for (uint32_t ipage = 1; ipage < cpage; ipage++) {
        rep.FReport(stcProgress, (int32_t)ipage);
        rgbPage = RgbPage(rgbImage, cbPage, ipage);
        if (!ops.FIr(opFdata0) || !ops.FDrBytes(cbitPage, rgbPage.data()) || !ops.FWait(1) || !ops.FWait(1) ||
            !ops.FIr(opFpgm) || !ops.FWait(1) || !ops.FWait(14000))
            return false;
    }
    /* the control register: erased, then written */
    uint32_t cbitCtl = cbitPage == 2048 ? 6 : 3, ctl = cbitPage == 2048 ? 0x3F : 0x7;
    // FVerifyS counts 32 addresses to a page, so 0x4000 is where page 512 would begin. With
    // 256-byte pages that is 131072 bytes, just past the data of a 1 Mbit part.
    uint32_t ibCtl = cbitPage == 2048 ? 0x4000 : 0x8000;
    // The control register is erased at address 1, and ISP mode is left and entered again before
    // the new value is written at ibCtl. The closing opNormrst and opBypass take the PROM out of
    // programming, so new steps belong before them.
    bool fOk = ops.FIr(opFaddr) && ops.FDr(16, 0x0001) && ops.FWait(1) && ops.FIr(opSerase) && ops.FWait(37000) &&
               ops.FIr(opNormrst) && ops.FWait(110000) && ops.FIr(opIspen) && ops.FDr(6, 0x34) && ops.FIr(opIspen) &&
               ops.FDr(6, 0x34) && ops.FIr(opFaddr) && ops.FDr(16, ibCtl) && ops.FWait(1) && ops.FWait(1) &&
               ops.FIr(opFdata3) && ops.FDr(cbitCtl, ctl) && ops.FIr(opFpgm) && ops.FWait(1) && ops.FWait(14000) &&
               ops.FIr(opFvfy3) && ops.FWait(1) && ops.FWait(50) && ops.FDr(cbitCtl, ctl) && ops.FIr(opNormrst) &&
               ops.FWait(110000) && ops.FIr(opIspen) && ops.FDr(6, 0x34) && ops.FIr(opNormrst) &&
               ops.FWait(110000) && ops.FIr(opBypass) && ops.FDr(2, 0);
    if (fOk)
        pschain->FCloseJtag(h);
    return fOk;
}

bool SCPROM::FVerifyS(int iscdvc, int cscdvcAfter, uint32_t cbitPage, STREP &rep)
{
    uint32_t cbPage = cbitPage / 8;
    uint32_t cpage = (uint32_t)((rgbImage.size() + cbPage - 1) / cbPage);
    if (cpage == 0 || !FImageFits(rep))
        return false;
    HTVX h = pschain->HOpenJtag(rep);
    if (h == nullptr)
        return false;
    PROMOPS ops(this, iscdvc, cscdvcAfter, h, rep);
    if (!ops.FWalk(szResetWalk))
        return false;
    rep.FReport(stcVerifying, 0);
    if (!ops.FIr(opIspen) || !ops.FDr(6, 0x34))
        return false;
    // A page that differs ends the loop but not the method: the exit sequence below still runs and
    // the handle is closed. A failed shift returns at once instead.
    bool fSame = true;
    // The buffer has 8 bytes to spare beyond the page; the comparison covers cbPage bytes.
    std::vector<uint8_t> rgbRead(cbPage + 8);
    for (uint32_t ipage = 0; ipage < cpage && fSame; ipage++) {
        /* the address counts 32 to a page */
        if (!ops.FIr(opFaddr) || !ops.FDr(16, ipage * 32) || !ops.FWait(1) || !ops.FIr(opFvfy1) || !ops.FWait(50) ||
            !ops.FRead(cbitPage, rgbRead.data()))
            return false;
        // The expected page comes from the same RgbPage that FProgramS used, so the 0xFF fill of
        // the last page is compared as well. The report gives the page index, counted from 0.
        if (memcmp(rgbRead.data(), RgbPage(rgbImage, cbPage, ipage).data(), cbPage) != 0) {
            rep.FReport(ercVerifyFailed, (int32_t)ipage);
            fSame = false;
        }
    }
    if (!ops.FIr(opNormrst) || !ops.FWait(110000) || !ops.FWalk(szResetWalk))
        return false;
    pschain->FCloseJtag(h);
    return fSame;
}

namespace {

/* XCFxxP: into ISP mode, unlock and erase every block, out of ISP mode; with
 * the erase reports. Programming adds a second reset walk. */
bool FEraseBlocksP(PROMOPS &ops, bool fProgramming)
{
    if (!ops.FIr(SCPROM::opIspen) || !ops.FDr(8, 0x03) || !ops.FWalk(szResetWalk))
        return false;
    ops.rep.FReport(stcEraseStart, 0);
    // Unlock and erase take the same mask, 0x00003F, and the unlock has to come first. The erase
    // is given 140 s, which is 28 s at speed 15 and 70 s at speed 8.
    bool fOk = ops.FIr(SCPROM::opIspen) && ops.FDr(8, 0xD0) && ops.FIr(SCPROM::opXscUnlock) &&
               ops.FDr(24, 0x00003F) && ops.FIr(SCPROM::opIscErase) && ops.FDr(24, 0x00003F) &&
               ops.FWait(140000000) && ops.FIr(SCPROM::opNormrst) && ops.FWait(50) && ops.FWalk(szResetWalk) &&
               (!fProgramming || ops.FWalk(szResetWalk));
    ops.rep.FReport(stcEraseEnd, 0);
    return fOk;
}

} // namespace

bool SCPROM::FEraseP(int iscdvc, int cscdvcAfter, STREP &rep)
{
    HTVX h = pschain->HOpenJtag(rep);
    if (h == nullptr)
        return false;
    PROMOPS ops(this, iscdvc, cscdvcAfter, h, rep);
    bool fOk = FEraseBlocksP(ops, false);
    if (fOk)
        pschain->FCloseJtag(h);
    return fOk;
}

bool SCPROM::FProgramP(int iscdvc, int cscdvcAfter, uint32_t cbitPage, STREP &rep)
{
    uint32_t cbPage = cbitPage / 8;
    uint32_t cpage = (uint32_t)((rgbImage.size() + cbPage - 1) / cbPage);
    // Both checks come before the session opens, since FEraseBlocksP starts erasing without
    // looking at the image.
    if (cpage == 0 || !FImageFits(rep))
        return false;
    HTVX h = pschain->HOpenJtag(rep);
    if (h == nullptr)
        return false;
    PROMOPS ops(this, iscdvc, cscdvcAfter, h, rep);
    if (!FEraseBlocksP(ops, true))
        return false;
    rep.FReport(stcProgressRange, (int32_t)cpage);
    std::vector<uint8_t> rgbPage = RgbPage(rgbImage, cbPage, 0);
    // The opXscDataBtc value is programmed before the data, followed by a reset walk and a new
    // entry with 0xD0. Page 0 then gets address 0; later pages send data and opIscProgram alone.
    if (!ops.FIr(opIspen) || !ops.FDr(8, 0xD0) || !ops.FIr(opIspen) || !ops.FDr(8, 0x03) ||
        !ops.FIr(opXscDataBtc) || !ops.FDr(32, 0xFFFFFFE0) || !ops.FIr(opIscProgram) || !ops.FWait(120) ||
        !ops.FWalk(szResetWalk) || !ops.FIr(opIspen) || !ops.FDr(8, 0xD0) || !ops.FIr(opIscDataShift) ||
        !ops.FDrBytes(cbitPage, rgbPage.data()) || !ops.FIr(opIscAddressShift) || !ops.FDr(24, 0) ||
        !ops.FIr(opIscProgram) || !ops.FWait(1000))
        return false;
    for (uint32_t ipage = 1; ipage < cpage; ipage++) {
        rep.FReport(stcProgress, (int32_t)ipage);
        rgbPage = RgbPage(rgbImage, cbPage, ipage);
        if (!ops.FIr(opIscDataShift) || !ops.FDrBytes(cbitPage, rgbPage.data()) || !ops.FIr(opIscProgram) ||
            !ops.FWait(1000))
            return false;
    }
    // These registers follow the last page, and opXscDataDone comes last of them: a run that
    // breaks off earlier leaves 0xCE unwritten. Each is selected, shifted, programmed and given 60
    // us.
    bool fOk = ops.FIr(opIspen) && ops.FDr(8, 0x03) && ops.FIr(opXscDataSucr) && ops.FDr(16, 0xFFFC) &&
               ops.FIr(opIscProgram) && ops.FWait(60) && ops.FIr(opIspen) && ops.FDr(8, 0x03) && ops.FIr(opIspen) &&
               ops.FDr(8, 0x03) && ops.FIr(opXscDataCcb) && ops.FDr(16, 0xFFFF) && ops.FIr(opIscProgram) &&
               ops.FWait(60) && ops.FIr(opNormrst) && ops.FWait(50) && ops.FIr(opIspen) && ops.FDr(8, 0x03) &&
               ops.FIr(opXscDataDone) && ops.FDr(8, 0xCE) && ops.FIr(opIscProgram) && ops.FWait(60) &&
               /* out of ISP mode again, or the PROM gives the FPGA nothing until it is powered off */
               ops.FIr(opNormrst) && ops.FWait(50) && ops.FIr(opBypass) && ops.FDr(1, 0);
    if (fOk)
        pschain->FCloseJtag(h);
    return fOk;
}
