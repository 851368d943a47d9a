// cfgpacket.cpp - packet processor of the simulated FPGA configuration logic.

#include "cfgpacket.h"

#include <cstring>

namespace sim {

namespace {

// Turns a serial bit stream into configuration packets and carries out their register writes,
// reads and commands. BitIn finds the sync word, then assembles words for Word, which routes each
// one by the counters that earlier words left. WriteReg feeds the CRC, keeps frame data and
// register values, and passes commands on. A CRC or ID error lasts until Clear and blocks both
// frame data and START. Once armed, the start-up runs through at once on CCLK or takes one phase
// per JTAG clock.
constexpr uint32_t wSync = 0xAA995566;

// Register addresses by family.
struct REGMAP {
    int crc, far, fdri, fdro, cmd, ctl, mask, stat, cor, flr, idcode;
};
constexpr REGMAP regmap32 = { 0, 1, 2, 3, 4, 5, 6, 7, 9, 11, 14 };
constexpr REGMAP regmap16 = { 0, 1, 3, 4, 5, 6, 7, 8, 10, 13, 14 };

enum CMDCODE : uint32_t {
    cmdNull = 0, cmdWcfg = 1, cmdMfwr = 2, cmdLfrm = 3, cmdRcfg = 4, cmdStart = 5, cmdRcap = 6, cmdRcrc = 7,
    cmdAghigh = 8, cmdSwitch = 9, cmdGrestore = 10, cmdShutdown = 11, cmdGcapture = 12, cmdDesync = 13,
};

const REGMAP &Regmap(XFAM xfam)
{
    return xfam == xfamS3 || xfam == xfamS3E ? regmap32 : regmap16;
}

constexpr unsigned phaseDone = 4, phaseGts = 5, phaseGwe = 6, phaseEnd = 7;

} // namespace

bool FXfamFromSz(const std::string &sz, XFAM &xfam)
{
    // The order must match XFAM, since the index is cast to it; on an unknown name xfam is left
    // untouched.
    static const char *const rgsz[] = { "s3", "s3e", "s3a", "s6" };
    for (unsigned i = 0; i < 4; i++)
        if (sz == rgsz[i]) {
            xfam = XFAM(i);
            return true;
        }
    return false;
}

const char *SzXfam(XFAM xfam)
{
    static const char *const rgsz[] = { "s3", "s3e", "s3a", "s6" };
    return rgsz[xfam];
}

CFGLOGIC::CFGLOGIC(XFAM xfamIn, uint32_t idcodeIn)
    : xfam(xfamIn), idcode(idcodeIn),
      cbitWord(xfamIn == xfamS3 || xfamIn == xfamS3E ? 32 : 16),
      cbitSync(xfamIn == xfamS3A ? 16 : 32),
      cwordAutoCrc(xfamIn == xfamS3A ? 0 : xfamIn == xfamS6 ? 2 : 1),
      crc(xfamIn == xfamS3A || xfamIn == xfamS6)
{
    Clear();
}

// fInScan is kept, so a scan already under way goes on and records again from its next sync word.
void CFGLOGIC::Clear()
{
    // Sampled before the flags fall, so a run change is reported only if the device was done or
    // running.
    bool fWasRunning = fGwe || fDone;
    shift = 0;
    wCur = 0;
    cbitCur = 0;
    fSynced = false;
    fAfterSync = false;
    regCur = regLastType1 = regNone;
    opCur = 0;
    cwordLeft = 0;
    cwordCountLeft = 0;
    cwordAutoLeft = 0;
    rgwIdcode.clear();
    rgwCrc.clear();
    mpregval.clear();
    crc.Clear();
    fCrcError = fIdError = fWcfg = false;
    rgbFdri.clear();
    szTag.clear();
    fStartArmed = false;
    phase = 0;
    fDone = false;
    fGts = true;
    fGwe = false;
    qwOut.clear();
    rgbScan.clear();
    rgbScanLoaded.clear();
    fScanWroteFdri = false;
    if (fWasRunning)
        fRunChanged = true;
}

void CFGLOGIC::SetConfigured(const std::string &szTagIn)
{
    Clear();
    // Start from a quiet state: a board that powers on configured reports no run change.
    fRunChanged = false;
    szTag = szTagIn;
    phase = phaseEnd;
    fDone = true;
    fGts = false;
    fGwe = true;
}

bool CFGLOGIC::FJtagStartupClock() const
{
    auto it = mpregval.find(Regmap(xfam).cor);
    uint32_t cor = it == mpregval.end() ? 0 : it->second;
    // Bit 1 is set in both JTAG codes, 2 and 3.
    return (StartupClockSource(cor) & 2) != 0;
}

unsigned CFGLOGIC::StartupClockSource(uint32_t cor) const
{
    // Spartan-3: bit 15 selects the JTAG clock (the vendor's JTAG files set it, their PROM images clear
    // it); files that set bit 16 instead are taken as JTAG too
    if (xfam == xfamS3)
        return (cor & (3u << 15)) != 0 ? 2 : 0;
    // Spartan-3E: COR 0x10000 gives 2 (JTAG), 0x8000 gives 1 (user clock).
    return cbitWord == 32 ? (cor >> 15) & 3 : cor & 3;
}

uint32_t CFGLOGIC::Stat() const
{
    bool fInit = FInitB();
    if (cbitWord == 32)
        return (fDone ? 1u << 14 : 0) | (fInit ? 1u << 13 : 0) | (fIdError ? 1u << 7 : 0) |
               (fGwe ? 1u << 6 : 0) | (fGwe ? 1u << 5 : 0) | (fGts ? 0 : 1u << 4) | (fCrcError ? 1u : 0);
    return (fDone ? 1u << 13 : 0) | (fInit ? 1u << 12 : 0) | (fGwe ? 1u << 5 : 0) | (fGwe ? 1u << 4 : 0) |
           (fGts ? 0 : 1u << 3) | (fIdError ? 1u << 1 : 0) | (fCrcError ? 1u : 0);
}

void CFGLOGIC::BeginScan()
{
    fInScan = true;
    fScanWroteFdri = false;
    rgbScan.clear();
    bScan = 0;
    cbitScan = 0;
    // The CFG_IN register hands whole words on: every scan starts a new
    // word, whatever was left of the last one is lost.
    wCur = 0;
    cbitCur = 0;
}

void CFGLOGIC::EndScan()
{
    // A scan without accepted frame data, such as a status read, leaves the last recorded one in
    // place.
    if (fInScan && fScanWroteFdri)
        rgbScanLoaded = rgbScan;
    fInScan = false;
    RunCclkStartup();
}

void CFGLOGIC::BitIn(bool fBit)
{
    // Runs before the sync search, so the bit that completes the sync word is not recorded on top
    // of the bytes seeded below. Only whole bytes are kept.
    if (fInScan && !rgbScan.empty() && rgbScan.size() < cbRecordMax) {
        bScan = uint8_t(bScan << 1 | (fBit ? 1 : 0));
        if (++cbitScan == 8) {
            rgbScan.push_back(bScan);
            bScan = 0;
            cbitScan = 0;
        }
    }
    if (!fSynced) {
        shift = (shift << 1) | (fBit ? 1 : 0);
        if (cbitSync == 32 ? uint32_t(shift) == wSync : uint16_t(shift) == uint16_t(wSync >> 16)) {
            fSynced = true;
            fAfterSync = cbitSync == 16;
            wCur = 0;
            cbitCur = 0;
            regCur = regNone;
            cwordLeft = 0;
            cwordCountLeft = 0;
            cwordAutoLeft = 0;
            if (fInScan && rgbScan.empty()) {
                // The sync word has already gone by, so its bytes are put in by hand; a 16-bit
                // sync keeps just AA 99.
                rgbScan = { 0xAA, 0x99, 0x55, 0x66 };
                rgbScan.resize(cbitSync / 8);
                bScan = 0;
                cbitScan = 0;
            }
        }
        return;
    }
    wCur = (wCur << 1) | (fBit ? 1 : 0);
    if (++cbitCur == cbitWord) {
        uint32_t w = cbitWord == 32 ? wCur : (wCur & 0xFFFF);
        wCur = 0;
        cbitCur = 0;
        Word(w);
    }
}

// The counters say what the stream owes next: automatic CRC words, count words, then data. Only
// when all are zero is a word taken as a header.
void CFGLOGIC::Word(uint32_t w)
{
    if (fAfterSync) {
        fAfterSync = false;
        if (w == (wSync & 0xFFFF))
            return;     // the second half of the 32-bit sync word
    }
    if (cwordAutoLeft > 0) {
        AutoCrcWord(w);
        return;
    }
    if (cwordCountLeft > 0) {
        // Upper half first: count words 0x0001 and 0x0002 give 0x10002, or 65538 data words.
        cwordType2 = (cwordType2 << 16) | w;
        if (--cwordCountLeft == 0) {
            cwordLeft = cwordType2;
            // A read has no data words in the input, so the count is served here and zeroed;
            // otherwise the next packets would be swallowed as data.
            if (opCur == 1 && cwordLeft > 0) {
                ReadReg(regCur, cwordType2);
                cwordLeft = 0;
            }
        }
        return;
    }
    if (cwordLeft > 0) {
        cwordLeft--;
        Data(w);
        return;
    }
    Header(w);
}

void CFGLOGIC::Header(uint32_t w)
{
    unsigned type = cbitWord == 32 ? w >> 29 : (w >> 13) & 7;
    if (type == 1) {
        if (cbitWord == 32) {
            // 0x30004000 decodes as type 1, op 2, reg 2 (FDRI), count 0; a type 2 header can then
            // give the length.
            opCur = (w >> 27) & 3;
            regCur = (w >> 13) & 0x1F;
            cwordLeft = w & 0x7FF;
        } else {
            // 0x30A1 decodes as type 1, op 2, reg 5 (CMD), count 1.
            opCur = (w >> 11) & 3;
            regCur = (w >> 5) & 0x3F;
            cwordLeft = w & 0x1F;
        }
        regLastType1 = regCur;
        rgwIdcode.clear();
    } else if (type == 2) {
        if (cbitWord == 32) {
            opCur = (w >> 27) & 3;
            regCur = regLastType1;
            cwordLeft = w & 0x07FFFFFF;
        } else {
            opCur = (w >> 11) & 3;
            regCur = (w >> 5) & 0x3F;
            cwordType2 = 0;
            cwordCountLeft = 2;
        }
    } else {
        return;     // not a packet header: ignored
    }
    // For a 16-bit type 2 header cwordLeft is still 0 here, so its read waits in Word for the
    // count.
    if (opCur == 1 && cwordLeft > 0) {
        ReadReg(regCur, uint32_t(cwordLeft));
        cwordLeft = 0;
    }
    rgwCrc.clear();
}

void CFGLOGIC::Data(uint32_t w)
{
    // Words of a packet that is not a write are still counted off by Word, but have no effect.
    if (opCur != 2 || regCur == regNone)
        return;
    WriteReg(regCur, w);
    // The automatic CRC words follow the last word of a block of frame data.
    if (cwordLeft == 0 && regCur == Regmap(xfam).fdri && cwordAutoCrc > 0) {
        // Word has already counted this word off, so 0 means it was the last. The CRC words are
        // expected even if WriteReg refused the frame data, which keeps the packet boundaries
        // right.
        cwordAutoLeft = cwordAutoCrc;
        wAutoCrc = 0;
    }
}

void CFGLOGIC::AutoCrcWord(uint32_t w)
{
    wAutoCrc = (wAutoCrc << 16) | w;
    if (--cwordAutoLeft == 0)
        CheckCrc(cbitWord == 32 ? w : wAutoCrc);
}

void CFGLOGIC::CheckCrc(uint32_t crcWant)
{
    if (!crc.FCheck(crcWant)) {
        fCrcError = true;
        // Disarming also stops a JTAG start-up that is part way through, at the phase it has
        // reached.
        fStartArmed = false;
    }
}

void CFGLOGIC::WriteReg(int reg, uint32_t w)
{
    const REGMAP &rm = Regmap(xfam);
    if (reg == rm.crc) {
        // 16-bit families: bits 21-16, then bits 15-0.
        rgwCrc.push_back(w);
        if (cbitWord == 32 || rgwCrc.size() == 2) {
            CheckCrc(cbitWord == 32 ? w : (rgwCrc[0] << 16) | (rgwCrc[1] & 0xFFFF));
            rgwCrc.clear();
        }
        return;
    }
    // Refused frame data is fed too, so the CRC keeps following the stream.
    crc.Feed(unsigned(reg), w);
    if (reg == rm.fdri) {
        if (fIdError || fCrcError || !fWcfg)
            return;
        if (rgbFdri.size() < cbRecordMax) {
            // Most significant byte first, the order TakeTag relies on: 0x4B564454 is stored as
            // "KVDT".
            for (int ib = int(cbitWord / 8) - 1; ib >= 0; ib--)
                rgbFdri.push_back(uint8_t(w >> (8 * ib)));
        }
        fScanWroteFdri = true;
        return;
    }
    if (reg == rm.cmd) {
        mpregval[reg] = w;
        Command(w & 0x1F);
        return;
    }
    if (reg == rm.idcode) {
        rgwIdcode.push_back(w);
        if (cbitWord == 32 || rgwIdcode.size() == 2) {
            uint32_t id = cbitWord == 32 ? w : (rgwIdcode[0] << 16) | (rgwIdcode[1] & 0xFFFF);
            mpregval[reg] = id;
            // The top four bits, the version field of a JTAG IDCODE, are ignored: 0x1ABCDEF1
            // matches 0x2ABCDEF1.
            if ((id & 0x0FFFFFFF) != (idcode & 0x0FFFFFFF))
                fIdError = true;
            rgwIdcode.clear();
        }
        return;
    }
    // A write of several words leaves the last one.
    mpregval[reg] = w;
}

void CFGLOGIC::ReadReg(int reg, uint32_t cword)
{
    const REGMAP &rm = Regmap(xfam);
    // The limit is on the whole queue, so a huge type 2 count cannot grow it without bound.
    for (uint32_t iword = 0; iword < cword && qwOut.size() < 4096; iword++) {
        // Stays 0 for FDRO and for registers never written.
        uint32_t w = 0;
        if (reg == rm.stat)
            w = Stat();
        else if (reg == rm.idcode)
            w = cbitWord == 32 ? idcode : iword == 0 ? idcode >> 16 : idcode & 0xFFFF;
        else if (reg == rm.crc)
            w = cbitWord == 32 ? crc.Value() : iword == 0 ? crc.Value() >> 16 : crc.Value() & 0xFFFF;
        else if (reg != rm.fdro) {
            auto it = mpregval.find(reg);
            w = it == mpregval.end() ? 0 : it->second;
        }
        qwOut.push_back(cbitWord == 32 ? w : (w & 0xFFFF));
    }
}

void CFGLOGIC::Command(uint32_t cmd)
{
    switch (cmd) {
    case cmdRcrc:
        // WriteReg has already fed this CMD write; clearing afterwards wipes it, so the CRC starts
        // from 0 with the next write.
        crc.Clear();
        break;
    case cmdWcfg:
        fWcfg = true;
        break;
    case cmdStart:
        if (!fCrcError && !fIdError)
            fStartArmed = true;
        break;
    case cmdDesync:
        Desync();
        break;
    case cmdShutdown:
        break;
    default:
        break;
    }
}

// Frame data, register values and the armed flag survive, as the start-up below needs COR and a
// START given earlier.
void CFGLOGIC::Desync()
{
    fSynced = false;
    shift = 0;
    regCur = regNone;
    cwordLeft = 0;
    fWcfg = false;
    RunCclkStartup();
}

void CFGLOGIC::RunCclkStartup()
{
    auto it = mpregval.find(Regmap(xfam).cor);
    uint32_t cor = it == mpregval.end() ? 0 : it->second;
    if (StartupClockSource(cor) != 0)
        return;         // JTAG clock, or a user clock the board does not drive
    // Ends because StartupStep disarms at phaseEnd.
    while (fStartArmed && phase < phaseEnd)
        StartupStep();
}

void CFGLOGIC::StartupClockJtag()
{
    // From phase 0 the fourth clock raises DONE, the sixth starts the design and the seventh
    // disarms.
    if (fStartArmed && phase < phaseEnd && FJtagStartupClock())
        StartupStep();
}

void CFGLOGIC::StartupStep()
{
    phase++;
    if (phase == phaseDone)
        fDone = true;
    if (phase == phaseGts)
        fGts = false;
    if (phase == phaseGwe) {
        // Taken before the run change is flagged, so whoever acts on the change finds the new tag.
        TakeTag();
        fGwe = true;
        fRunChanged = true;
    }
    if (phase == phaseEnd)
        fStartArmed = false;
}

void CFGLOGIC::TakeTag()
{
    szTag.clear();
    if (rgbFdri.size() < 8 || memcmp(rgbFdri.data(), "KVDT", 4) != 0)
        return;
    // Layout: four marker bytes, a big-endian length, then the text; a 3-character tag needs 11
    // bytes.
    uint32_t cch = uint32_t(rgbFdri[4]) << 24 | uint32_t(rgbFdri[5]) << 16 | uint32_t(rgbFdri[6]) << 8 | rgbFdri[7];
    // The 255 limit is tested first, which also keeps 8 + cch from wrapping around.
    if (cch > 255 || 8 + cch > rgbFdri.size())
        return;
    szTag.assign(reinterpret_cast<const char *>(rgbFdri.data()) + 8, cch);
}

// Two queued words on Spartan-3 give 64 entries, beginning with bit 31 of the older word.
std::vector<uint8_t> CFGLOGIC::RgbitOut()
{
    std::vector<uint8_t> rgbit;
    while (!qwOut.empty()) {
        uint32_t w = qwOut.front();
        qwOut.pop_front();
        for (int ibit = int(cbitWord) - 1; ibit >= 0; ibit--)
            rgbit.push_back((w >> ibit) & 1);
    }
    return rgbit;
}

} // namespace sim
