// mpsse.cpp - the MPSSE command processor.

#include "mpsse.h"

#include <algorithm>

namespace sim {

namespace {

enum : uint8_t {
    pinTck = 0x01,
    pinTdi = 0x02,
    pinTdo = 0x04,
    pinTms = 0x08,
    pinGpiol1 = 0x20,
};

} // namespace

void MPSSE::Reset()
{
    rgbIn.clear();
    cbWritten = 0;
    qtaken.clear();
    fWaiting = false;
    bLowVal = bLowDir = bHighVal = bHighDir = 0;
    divisor = 0;
    fDiv5 = true;
    fThreePhase = fAdaptive = fLoopback = false;
    fRisePending = false;
    fUntil = false;
}

uint64_t MPSSE::TnsPeriod() const
{
    uint64_t tnsPeriod = 1000000000ull / FreqTck();
    return fThreePhase ? tnsPeriod * 3 / 2 : tnsPeriod;
}

// TCK falls: TDO shows what the last rising edge brought.
void MPSSE::Fall()
{
    fRisePending = false;
}

bool MPSSE::FTdoPin()
{
    return fRisePending ? fTdoHeld : pport->FTdo();
}

uint32_t MPSSE::FreqTck() const
{
    uint32_t freqBase = fDiv5 ? 12000000 : 60000000;
    return freqBase / ((1 + uint32_t(divisor)) * 2);
}

bool MPSSE::FPinOut(int ibit, bool fDefault) const
{
    // A pin the engine does not drive floats to its pull-up.
    return (bLowDir >> ibit) & 1 ? ((bLowVal >> ibit) & 1) != 0 : fDefault;
}

bool MPSSE::FBit(bool fTms, bool fTdi, bool fReadFalling)
{
    // fTms / fTdi are the levels the engine puts out; undriven pins read 1.
    if (fLagWrite) {
        // Written on the rising edge with TCK idling high: the target takes
        // the level before the change.
        std::swap(fTms, fTmsLag);
        std::swap(fTdi, fTdiLag);
    }
    bool fTmsPin = (bLowDir & pinTms) ? fTms : true;
    bool fTdiPin = (bLowDir & pinTdi) ? fTdi : true;
    bool fTdo;
    if (FTckIdleHigh()) {
        // Falling edge, then rising edge; TCK stays high.
        bool fTdoBeforeFall = FTdoPin();
        Fall();
        fTdo = fReadFalling ? fTdoBeforeFall : FTdoPin();
        if (fLoopback)
            fTdo = fTdi;
        fTdoHeld = pport->FTdo();
        pport->FClock(fTmsPin, fTdiPin);
        fRisePending = true;
    } else {
        // Rising edge, then falling edge. The target changes TDO a
        // propagation delay after the falling edge, so a read on either edge
        // sees the level the previous clock left.
        fTdo = fLoopback ? fTdi : FTdoPin();
        if (bLowDir & pinTck)
            pport->FClock(fTmsPin, fTdiPin);
    }
    cclk++;
    uint64_t tnsPeriod = TnsPeriod();
    tnsWire += tnsPeriod;
    if (fPaced)
        tnsCursor += tnsPeriod;
    return fTdo;
}

bool MPSSE::FNextBit(uint8_t bData, unsigned cbit, bool fLsb, bool fLast)
{
    // After a command of fewer than 8 bits the pin it drives is left at the
    // next bit of the data byte in shift order (bit n when LSB first); after
    // whole bytes at the last bit put out.
    if (cbit >= 8)
        return fLast;
    return ((fLsb ? bData >> cbit : bData >> (7 - cbit)) & 1) != 0;
}

void MPSSE::ClockIdle(uint64_t cbit)
{
    bool fTms = FPinOut(3, true), fTdi = FPinOut(1, true);
    // With TCK released the chain sees none of these clocks: past the first
    // (which settles the levels a lagged write holds back) they only count
    // and take their time.
    uint64_t cbitRun = (bLowDir & pinTck) ? cbit : std::min<uint64_t>(cbit, 1);
    for (uint64_t ibit = 0; ibit < cbitRun; ibit++)
        FBit(fTms, fTdi, false);
    uint64_t cbitRest = cbit - cbitRun, tnsRest = cbitRest * TnsPeriod();
    cclk += cbitRest;
    tnsWire += tnsRest;
    if (fPaced)
        tnsCursor += tnsRest;
}

bool MPSSE::FGpiol1()
{
    return (bLowDir & pinGpiol1) ? (bLowVal & pinGpiol1) != 0 : pport->FInput(5);
}

uint8_t MPSSE::BReadLow()
{
    uint8_t b = 0;
    for (int ibit = 0; ibit < 8; ibit++) {
        bool f;
        if ((bLowDir >> ibit) & 1)
            f = (bLowVal >> ibit) & 1;
        else if (ibit == 2)
            f = fLoopback ? FPinOut(1, true) : FTdoPin();
        else
            f = pport->FInput(ibit);
        b |= uint8_t(f) << ibit;
    }
    return b;
}

uint8_t MPSSE::BReadHigh()
{
    uint8_t b = 0;
    for (int ibit = 0; ibit < 8; ibit++) {
        bool f = (bHighDir >> ibit) & 1 ? ((bHighVal >> ibit) & 1) != 0 : pport->FInput(8 + ibit);
        b |= uint8_t(f) << ibit;
    }
    return b;
}

void MPSSE::SetLow(uint8_t bVal, uint8_t bDir)
{
    // TCK driven from low to high by a pin write is the rising half of a
    // clock (bit-banged clocking): the board's TAP moves with the pins'
    // levels, and TDO changes only when TCK falls again.
    bool fHighBefore = FTckIdleHigh();
    bool fHighAfter = (bDir & pinTck) && (bVal & pinTck);
    bLowVal = bVal;
    bLowDir = bDir;
    if (fHighAfter && !fHighBefore) {
        bool fTms = FPinOut(3, true), fTdi = FPinOut(1, true);
        fTdoHeld = FTdoPin();
        pport->FClock(fTms, fTdi);
        fRisePending = true;
        cclk++;
        uint64_t tnsHalf = TnsPeriod() / 2;
        tnsWire += tnsHalf;
        if (fPaced)
            tnsCursor += tnsHalf;
    } else if (!fHighAfter && fHighBefore) {
        Fall();
    }
}

size_t MPSSE::CbShift(const uint8_t *pb, size_t cb, std::vector<uint8_t> &rgbOut)
{
    uint8_t op = pb[0];
    bool fWriteFalling = op & 0x01, fBits = op & 0x02, fReadFalling = op & 0x04, fLsb = op & 0x08;
    bool fWriteTdi = op & 0x10, fRead = op & 0x20, fTmsCmd = op & 0x40;
    fLagWrite = FTckIdleHigh() && !fWriteFalling;
    fTmsLag = FPinOut(3, true);
    fTdiLag = FPinOut(1, true);
    if (fTmsCmd) {
        // TMS: up to 7 bits LSB first, bit 7 on TDI for all of them.
        if (cb < 3)
            return 0;
        unsigned cbit = (pb[1] & 7) + 1;
        if (cbit > 7)
            cbit = 7;
        uint8_t bData = pb[2];
        bool fTdi = (bData & 0x80) != 0;
        uint8_t bIn = 0;
        bool fTms = FPinOut(3, true);
        for (unsigned ibit = 0; ibit < cbit; ibit++) {
            fTms = (bData >> ibit) & 1;
            bool fTdo = FBit(fTms, fTdi, fReadFalling);
            bIn = uint8_t((bIn >> 1) | (fTdo ? 0x80 : 0));
        }
        fTms = FNextBit(bData, cbit, true, fTms);
        bLowVal = uint8_t((bLowVal & ~(pinTms | pinTdi)) | (fTms ? pinTms : 0) | (fTdi ? pinTdi : 0));
        if (fRead)
            rgbOut.push_back(bIn);
        return 3;
    }
    bool fTms = FPinOut(3, true);
    bool fTdiLast = FPinOut(1, true);
    if (fBits) {
        if (cb < 2u + (fWriteTdi ? 1u : 0u))
            return 0;
        unsigned cbit = pb[1] + 1u;
        if (cbit > 8)
            cbit = 8;
        uint8_t bData = fWriteTdi ? pb[2] : 0;
        uint8_t bIn = 0;
        for (unsigned ibit = 0; ibit < cbit; ibit++) {
            bool fTdi = fWriteTdi ? ((fLsb ? bData >> ibit : bData >> (7 - ibit)) & 1) != 0 : fTdiLast;
            bool fTdo = FBit(fTms, fTdi, fReadFalling);
            fTdiLast = fTdi;
            bIn = fLsb ? uint8_t((bIn >> 1) | (fTdo ? 0x80 : 0)) : uint8_t((bIn << 1) | (fTdo ? 1 : 0));
        }
        if (fWriteTdi) {
            fTdiLast = FNextBit(bData, cbit, fLsb, fTdiLast);
            bLowVal = uint8_t((bLowVal & ~pinTdi) | (fTdiLast ? pinTdi : 0));
        }
        if (fRead)
            rgbOut.push_back(bIn);
        return 2u + (fWriteTdi ? 1u : 0u);
    }
    if (cb < 3)
        return 0;
    size_t cbData = size_t(pb[1] | (pb[2] << 8)) + 1;
    if (fWriteTdi && cb < 3 + cbData)
        return 0;
    if (FShiftBytesFast(fWriteTdi ? pb + 3 : nullptr, cbData, fLsb, fRead, fTdiLast, rgbOut)) {
        if (fWriteTdi)
            bLowVal = uint8_t((bLowVal & ~pinTdi) | (fTdiLast ? pinTdi : 0));
        return 3 + (fWriteTdi ? cbData : 0);
    }
    for (size_t ib = 0; ib < cbData; ib++) {
        uint8_t bData = fWriteTdi ? pb[3 + ib] : 0;
        uint8_t bIn = 0;
        for (unsigned ibit = 0; ibit < 8; ibit++) {
            bool fTdi = fWriteTdi ? ((fLsb ? bData >> ibit : bData >> (7 - ibit)) & 1) != 0 : fTdiLast;
            bool fTdo = FBit(fTms, fTdi, fReadFalling);
            fTdiLast = fTdi;
            bIn = fLsb ? uint8_t((bIn >> 1) | (fTdo ? 0x80 : 0)) : uint8_t((bIn << 1) | (fTdo ? 1 : 0));
        }
        if (fRead) {
            // each answer byte is ready when its own clocks have run
            rgbOut.push_back(bIn);
            pport->Made(rgbOut.size(), tnsCursor, false);
        }
    }
    if (fWriteTdi)
        bLowVal = uint8_t((bLowVal & ~pinTdi) | (fTdiLast ? pinTdi : 0));
    return 3 + (fWriteTdi ? cbData : 0);
}

// Whole bytes with TMS low into a chain in Shift-DR (the bulk of a
// configuration): the port takes them in one run instead of clock by clock.
// pbData NULL: TDI held at fTdiLast. False when the run cannot be taken so.
bool MPSSE::FShiftBytesFast(const uint8_t *pbData, size_t cbData, bool fLsb, bool fRead, bool &fTdiLast,
                            std::vector<uint8_t> &rgbOut)
{
    if (FPinOut(3, true) || !(bLowDir & pinTck) || fLoopback || FTckIdleHigh())
        return false;
    size_t cclkRun = cbData * 8;
    bool fTdiDriven = (bLowDir & pinTdi) != 0;
    rgbitRunIn.resize(cclkRun);
    rgbitRunOut.resize(cclkRun);
    for (size_t iclk = 0; iclk < cclkRun; iclk++) {
        bool fTdi = fTdiLast;
        if (pbData != nullptr) {
            uint8_t bData = pbData[iclk / 8];
            unsigned ibit = unsigned(iclk % 8);
            fTdi = ((fLsb ? bData >> ibit : bData >> (7 - ibit)) & 1) != 0;
        }
        rgbitRunIn[iclk] = fTdiDriven ? uint8_t(fTdi) : 1;
        if (pbData != nullptr && iclk + 1 == cclkRun)
            fTdiLast = fTdi;
    }
    // A read sees the level before each clock's falling edge: the level the
    // clock before left.
    bool fTdoBefore = FTdoPin();
    if (!pport->FShiftDrRun(rgbitRunIn.data(), cclkRun, rgbitRunOut.data()))
        return false;
    uint64_t tnsByte = fPaced ? 8 * TnsPeriod() : 0;
    if (fRead)
        for (size_t ib = 0; ib < cbData; ib++) {
            uint8_t bIn = 0;
            for (unsigned ibit = 0; ibit < 8; ibit++) {
                size_t iclk = ib * 8 + ibit;
                bool fTdo = iclk == 0 ? fTdoBefore : rgbitRunOut[iclk - 1] != 0;
                bIn = fLsb ? uint8_t((bIn >> 1) | (fTdo ? 0x80 : 0)) : uint8_t((bIn << 1) | (fTdo ? 1 : 0));
            }
            rgbOut.push_back(bIn);
            pport->Made(rgbOut.size(), tnsCursor + (ib + 1) * tnsByte, false);
        }
    cclk += cclkRun;
    tnsWire += cclkRun * TnsPeriod();
    if (fPaced)
        tnsCursor += cclkRun * TnsPeriod();
    return true;
}

// 0x9C/0x9D and 0x94/0x95: TCK runs (TMS and TDI held) until GPIOL1 has the
// level, for at most (n + 1) * 8 clocks with 0x9C/0x9D. What the clocks up to
// now (tnsNow) may run goes out; the command holds the engine until the pin
// or the count ends it.
size_t MPSSE::CbClockUntil(uint8_t op, const uint8_t *pb, size_t cb)
{
    bool fCount = op == 0x9C || op == 0x9D, fLevel = op == 0x94 || op == 0x9C;
    size_t cbCmd = fCount ? 3 : 1;
    if (cb < cbCmd)
        return 0;
    if (!fUntil) {
        if (FGpiol1() == fLevel)
            return cbCmd;
        uint64_t cclkMax = fCount ? (uint64_t(pb[1] | (pb[2] << 8)) + 1) * 8 : UINT64_MAX;
        if (fCount && !fPaced) {
            // No time passes in an unpaced engine: nothing can move the pin
            // before the count ends.
            ClockIdle(cclkMax);
            return cbCmd;
        }
        fUntil = true;
        tnsUntilStart = tnsCursor;
        cclkUntilLeft = cclkMax;
    }
    uint64_t tnsPeriod = TnsPeriod();
    uint64_t cclkDue = tnsNowRun > tnsUntilStart ? (tnsNowRun - tnsUntilStart) / tnsPeriod : 0;
    cclkDue = std::min(cclkDue, cclkUntilLeft);
    // The TAP reaches a fixed point within a few clocks of constant TMS and
    // TDI: beyond a bound the clocks are counted, not run one by one.
    const uint64_t cclkRunMax = 4096;
    tnsCursor = tnsUntilStart;
    ClockIdle(std::min(cclkDue, cclkRunMax));
    if (cclkDue > cclkRunMax) {
        uint64_t cclkRest = cclkDue - cclkRunMax;
        cclk += cclkRest;
        tnsWire += cclkRest * tnsPeriod;
    }
    tnsUntilStart += cclkDue * tnsPeriod;
    tnsCursor = fPaced ? tnsUntilStart : tnsNowRun;
    cclkUntilLeft -= cclkDue;
    if (FGpiol1() == fLevel || cclkUntilLeft == 0) {
        fUntil = false;
        return cbCmd;
    }
    fWaiting = true;
    return 0;
}

size_t MPSSE::CbRun(const uint8_t *pb, size_t cb, std::vector<uint8_t> &rgbOut, bool &fImmediate)
{
    uint8_t op = pb[0];
    if (!(op & 0x80)) {
        // Bit 7 clear: a clock data command, whatever its other bits.
        size_t cbUsed = CbShift(pb, cb, rgbOut);
        fLagWrite = false;
        return cbUsed;
    }
    switch (op) {
    case 0x80:
    case 0x82:
        if (cb < 3)
            return 0;
        if (op == 0x80)
            SetLow(pb[1], pb[2]);
        else {
            bHighVal = pb[1];
            bHighDir = pb[2];
        }
        return 3;
    case 0x81: rgbOut.push_back(BReadLow()); return 1;
    case 0x83: rgbOut.push_back(BReadHigh()); return 1;
    case 0x84: fLoopback = true; return 1;
    case 0x85: fLoopback = false; return 1;
    case 0x86:
        if (cb < 3)
            return 0;
        divisor = uint16_t(pb[1] | (pb[2] << 8));
        return 3;
    case 0x87: fImmediate = true; return 1;
    case 0x88:
    case 0x89:
        // Waits hold the engine until GPIOL1 has the level.
        if (FGpiol1() != (op == 0x88)) {
            fWaiting = true;
            return 0;
        }
        return 1;
    case 0x8A: fDiv5 = false; return 1;
    case 0x8B: fDiv5 = true; return 1;
    case 0x8C: fThreePhase = true; return 1;
    case 0x8D: fThreePhase = false; return 1;
    case 0x8E:
        if (cb < 2)
            return 0;
        ClockIdle((pb[1] & 7) + 1u);
        return 2;
    case 0x8F:
        if (cb < 3)
            return 0;
        ClockIdle((uint64_t(pb[1] | (pb[2] << 8)) + 1) * 8);
        return 3;
    case 0x94:
    case 0x95:
    case 0x9C:
    case 0x9D:
        return CbClockUntil(op, pb, cb);
    case 0x96: fAdaptive = true; return 1;
    case 0x97: fAdaptive = false; return 1;
    case 0x9E:
        if (fHasDriveZero)
            return cb < 3 ? 0 : 3;
        [[fallthrough]];
    default:
        rgbOut.push_back(0xFA);
        rgbOut.push_back(op);
        cbad++;
        return 1;
    }
}

void MPSSE::Write(const uint8_t *pb, size_t cb, std::vector<uint8_t> &rgbOut, bool &fImmediate, uint64_t tnsNow)
{
    rgbIn.insert(rgbIn.end(), pb, pb + cb);
    cbWritten += cb;
    Resume(rgbOut, fImmediate, tnsNow);
}

uint64_t MPSSE::TnsBacklog(size_t cbBacklog)
{
    if (cbWritten <= cbBacklog)
        return 0;
    uint64_t ibTaken = cbWritten - cbBacklog;
    // what lies wholly before the byte asked for is not needed again
    while (qtaken.size() > 1 && qtaken[1].ib <= ibTaken)
        qtaken.pop_front();
    for (size_t i = 0; i < qtaken.size(); i++) {
        if (qtaken[i].ib < ibTaken)
            continue;
        if (i == 0 || qtaken[i].ib == qtaken[i - 1].ib)
            return qtaken[i].tns;
        const TAKEN &tkBefore = qtaken[i - 1], &tk = qtaken[i];
        return tkBefore.tns + (tk.tns - tkBefore.tns) * (ibTaken - tkBefore.ib) / (tk.ib - tkBefore.ib);
    }
    // the byte waits in an incomplete or held command: taken once its clocks are out at the earliest
    return tnsCursor;
}

void MPSSE::Resume(std::vector<uint8_t> &rgbOut, bool &fImmediate, uint64_t tnsNow)
{
    // Paced, the clocks follow those before them (or start now); unpaced,
    // everything happens now.
    tnsNowRun = tnsNow;
    tnsCursor = fPaced ? std::max(tnsCursor, tnsNow) : tnsNow;
    fWaiting = false;
    size_t ib = 0;
    while (ib < rgbIn.size()) {
        size_t cbOutBefore = rgbOut.size();
        bool fImm = false;
        uint64_t tnsStart = tnsCursor;
        size_t cbUsed = CbRun(rgbIn.data() + ib, rgbIn.size() - ib, rgbOut, fImm);
        if (fPaced && cbUsed > 0) {
            uint64_t ibFirst = cbWritten - (rgbIn.size() - ib);
            qtaken.push_back({ ibFirst, tnsStart });
            qtaken.push_back({ ibFirst + cbUsed, tnsCursor });
        }
        if (rgbOut.size() != cbOutBefore || fImm)
            pport->Made(rgbOut.size(), tnsCursor, fImm);
        fImmediate = fImmediate || fImm;
        if (cbUsed == 0)
            break;
        ccmd++;
        ib += cbUsed;
    }
    rgbIn.erase(rgbIn.begin(), rgbIn.begin() + ib);
}

} // namespace sim
