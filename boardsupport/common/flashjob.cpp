// One flash operation on the worker thread (flashjob.h).

#include "flashjob.h"

#include <string.h>

#include <algorithm>
#include <new>
#include <vector>

#include "wholefile.h"

// Carries out one flash operation from start to end on the calling thread. RunFlashJob builds a
// FLASHRUN whose Run loads and checks the file, brings the board up, makes first contact, then
// erases, programs, verifies or reads back, and shuts the board down whatever happened. The steps
// share the image, the ports and the end record; the first one to give false stops the rest, and a
// cancel is told from a failure by whether idsFail was set or a cancel is asked for. The board's
// differences come from the profile.
const FLASHPROFILE g_flprofCorvale = {
    0x2000000, CbBlockCorvale, 1, 0x100000, 10, true, true, false, 0, 0, 0x2000000, true, idsFlWriting, 100,
};

const FLASHPROFILE g_flprofPentra = {
    0x1000000, CbBlockPentra, 5, 0x20000, 300, false, false, true, 1000, 100, 0x1000000, false, idsFlConfigWith,
    80,
};

namespace {

uint32_t IdsNoOpen(FLASHOP op)
{
    switch (op) {
    case opProgram: return idsFlNoOpenProgram;
    case opReadBack: return idsFlNoOpenRead;
    case opWriteFile: return idsFlNoOpenWrite;
    default: return idsFlNoOpenErase;
    }
}

enum { cbReadAsk = 0x2000000, cfirstContactMax = 10, tsecContact = 1, tsecChipErase = 240, tsecBlockErase = 5,
       tsecTransfer = 1, cmdQuery = 0x13, cmdBlockErase = 0x43, cmdChipErase = 0x53 };

// The register port of a command whose design tells nothing but "busy":
// every wait moves the bar by time against the part's typical duration,
// short of its end until the command has ended.
class TIMEDPORT : public CMDPORT {
public:
    // One step is a tenth of a second, so a typical time of 80 seconds gives 800 steps. The time
    // must be at least one second, because SleepMs computes cstep - 1.
    TIMEDPORT(FLASHPORTS &portsIn, int tsecTypical) : ports(portsIn), cstep(static_cast<uint32_t>(tsecTypical) * 10)
    {
        ports.SetProgressRange(cstep);
    }
    bool FPutReg(uint8_t reg, uint8_t b) override { return ports.FPutReg(reg, b); }
    bool FGetReg(uint8_t reg, uint8_t *pb) override { return ports.FGetReg(reg, pb); }
    bool FCancelled() override { return ports.FCancelled(); }
    void SleepMs(uint32_t ms) override
    {
        ports.SleepMs(ms);
        // Counts the time asked for, not time measured: after 2500 ms of sleeps the bar stands at
        // step 25.
        msWaited += ms;
        uint32_t istep = static_cast<uint32_t>(msWaited / 100);
        if (istep >= cstep)
            istep = cstep - 1;
        // The position goes out only when it changes, not at every short sleep.
        if (istep != istepShown)
            ports.SetProgressPos(istepShown = istep);
    }
    void Finish() { ports.SetProgressPos(cstep); }

private:
    FLASHPORTS &ports;
    uint32_t cstep;
    uint64_t msWaited = 0;
    uint32_t istepShown = 0;
};

// An operation's run: each step gives false at a failure (idsFail set) or a
// cancel (nothing set; the final text says so).
class FLASHRUN {
public:
    FLASHRUN(const FLASHPROFILE &profIn, const FLASHARGS &argsIn, FLASHPORTS &portsIn)
        : prof(profIn), args(argsIn), ports(portsIn)
    {
    }
    FLASHEND Run();

private:
    // Returns false so that a step can record its failure and leave in one statement.
    bool FFail(uint32_t ids, const std::string &szSuffix = std::string())
    {
        end.idsFail = ids;
        end.szFailSuffix = szSuffix;
        return false;
    }
    bool FGoOn() { return !ports.FCancelled(); }
    // A text logged only while no cancel is asked for.
    void LogUnlessCancelled(uint32_t ids, const std::string &szSuffix = std::string())
    {
        if (!ports.FCancelled())
            ports.Log(ids, szSuffix);
    }
    bool FBringUp();
    bool FFirstContact();
    bool FEraseWalk();
    bool FProgram();
    bool FVerify();
    bool FReadBack();
    bool FRangeTo(uint32_t addr, uint32_t cb) { return FPutAddress(ports, addr) && FPutLength(ports, cb); }
    uint64_t CbImage() const
    {
        uint64_t cb = 0;
        for (int iseg = 0; iseg < img.cseg; iseg++)
            cb += img.rgseg[iseg].cb;
        return cb;
    }
    bool FChipErase();
    void ShutDown();

    // These are references, so the caller's objects must outlive the run.
    const FLASHPROFILE &prof;
    const FLASHARGS &args;
    FLASHPORTS &ports;
    // The runs point into this object's own data; a copied FLASHIMG would still point here.
    FLASHIMG img;
    bool fOpen = false;
    FLASHEND end;
};

bool FLASHRUN::FBringUp()
{
    if (!FGoOn())
        return false;
    if (!ports.FOpen())
        return FFail(IdsNoOpen(args.op));
    // From here on ShutDown has a device to reset and close, even if the next call fails.
    fOpen = true;
    // The register port is enabled once, either here or after the FPGA is configured, as the
    // profile says.
    if (prof.fEnableFirst && !ports.FEnable())
        return FFail(idsFlNoEnable);
    if (!ports.FConfigReset(true))
        return FFail(idsFlCommFailed);
    ports.SleepMs(100);
    if (!ports.FConfigReset(false))
        return FFail(idsFlCommFailed);
    if (!FGoOn())
        return false;
    LogUnlessCancelled(idsFlConfiguring);
    if (!ports.FConfigureFpga())
        return FFail(idsFlNoTestImage);
    if (!prof.fEnableFirst && !ports.FEnable())
        return FFail(idsFlNoEnable);
    return FGoOn();
}

// The whole flash in one command: the design says only "busy" until done,
// so the bar moves by time against the part's typical erase time.
bool FLASHRUN::FChipErase()
{
    LogUnlessCancelled(idsFlErasing);
    if (!FGoOn())
        return false;
    TIMEDPORT timed(ports, prof.tsecChipEraseTypical);
    if (RunCmd(timed, cmdChipErase, tsecChipErase) != 0)
        return FFail(idsFlFailed);
    timed.Finish();
    return true;
}

bool FLASHRUN::FFirstContact()
{
    if (prof.msBeforeContact != 0)
        ports.SleepMs(prof.msBeforeContact);
    // Only rcWriteFailed is tried again, at most ten times with 100 ms between tries. Any other
    // result just ends the loop; the init command further down gives the verdict.
    for (int i = 0; i < cfirstContactMax && RunCmd(ports, cmdInit, -1) == rcWriteFailed; i++) {
        if (!FGoOn())
            return false;
        ports.SleepMs(100);
    }
    if (!FGoOn())
        return false;
    if (prof.msAfterContact != 0)
        ports.SleepMs(prof.msAfterContact);
    if (RunCmd(ports, cmdInit, tsecContact) != 0)
        return FFail(idsFlCommFailed);
    return true;
}

// Every block that a run touches, from the block holding its first byte.
bool FLASHRUN::FEraseWalk()
{
    if (!FGoOn())
        return false;
    ports.Log(idsFlErasing);
    // All addresses are gathered before the first erase, because the bar needs their number. A
    // block touched by two runs is listed, queried and counted twice.
    std::vector<uint32_t> rgaddr;
    for (int iseg = 0; iseg < img.cseg; iseg++) {
        std::vector<uint32_t> rgaddrSeg = RgaddrEraseWalk(img.rgseg[iseg].addr, img.rgseg[iseg].cb, prof.pfnCbBlock);
        rgaddr.insert(rgaddr.end(), rgaddrSeg.begin(), rgaddrSeg.end());
    }
    ports.SetProgressRange(static_cast<uint32_t>(rgaddr.size()));
    uint32_t cblockDone = 0;
    {
        for (uint32_t addr : rgaddr) {
            if (!FGoOn())
                return false;
            if (!FPutAddress(ports, addr))
                return FFail(idsFlFailed);
            int r = RunCmd(ports, cmdQuery, prof.tsecQuery);
            // The query decides: 1 leads to an erase, 0 leaves the block alone, and anything else
            // is a failure.
            if (r == 1 && RunCmd(ports, cmdBlockErase, tsecBlockErase) != 0)
                return FFail(idsFlFailed);
            if (r != 0 && r != 1)
                return FFail(idsFlFailed);
            ports.SetProgressPos(++cblockDone);
        }
    }
    return true;
}

bool FLASHRUN::FProgram()
{
    if (args.op == opProgram)
        LogUnlessCancelled(idsFlConfigWith, args.szProgramFile);
    else
        LogUnlessCancelled(prof.idsWriting, args.szWriteFile);
    // Programming flash can only turn ones into zeros, so a pad of 0xFF leaves the neighbouring
    // byte as it is.
    static const uint8_t bPad = 0xFF;
    ports.SetProgressRange(CstepOfBytes(CbImage()));
    uint64_t cbDone = 0;
    for (int iseg = 0; iseg < img.cseg; iseg++) {
        const FLASHSEG &seg = img.rgseg[iseg];
        if (!FGoOn())
            return false;
        // The range announced to the design may include a pad byte before and after the run. Each
        // flag must therefore be matched by one extra register write around the data, or the byte
        // count would not agree with the command.
        PADDED range = prof.fWordPads ? PadToWords(seg.addr, seg.cb) : PADDED{seg.addr, seg.cb, false, false};
        if (!FRangeTo(range.addr, range.cb) || RunCmd(ports, cmdProgram, tsecTransfer) != 0)
            return FFail(idsFlFailed);
        if (range.fLead && !ports.FPutReg(regData, bPad))
            return FFail(idsFlFailed);
        for (uint32_t ib = 0; ib < seg.cb; ib += prof.cbPiece) {
            if (!FGoOn())
                return false;
            // The last piece may be shorter: with pieces of 0x20000, a run of 0x28000 bytes goes
            // out as 0x20000 and 0x8000.
            uint32_t cb = std::min(prof.cbPiece, seg.cb - ib);
            if (!ports.FPutRegRepeat(regData, seg.pb + ib, cb))
                return FFail(idsFlFailed);
            // Pad bytes are not counted, so the bar ends exactly at the range computed from the
            // image.
            ports.SetProgressPos(CstepOfBytes(cbDone += cb));
        }
        if (range.fTail && !ports.FPutReg(regData, bPad))
            return FFail(idsFlFailed);
        // The run has to end well before the next run's address is sent, and it gets the profile's
        // own time limit for that.
        if (RunCmd(ports, -1, prof.tsecProgramEnd) != 0)
            return FFail(idsFlFailed);
    }
    return true;
}

bool FLASHRUN::FVerify()
{
    LogUnlessCancelled(idsFlVerifying);
    std::vector<uint8_t> rgb;
    ports.SetProgressRange(CstepOfBytes(CbImage()));
    uint64_t cbDone = 0;
    for (int iseg = 0; iseg < img.cseg; iseg++) {
        const FLASHSEG &seg = img.rgseg[iseg];
        try {
            // The buffer takes a whole run, which can be many megabytes, so running out of memory
            // is reported as a failed step and does not escape from the worker thread.
            rgb.assign(seg.cb, 0);
        } catch (const std::bad_alloc &) {
            return FFail(idsFlFailed);
        }
        if (!FRangeTo(seg.addr, seg.cb) || RunCmd(ports, cmdRead, tsecTransfer) != 0)
            return FFail(idsFlFailed);
        for (uint32_t ib = 0; ib < seg.cb; ib += prof.cbPiece) {
            if (!FGoOn())
                return false;
            uint32_t cb = std::min(prof.cbPiece, seg.cb - ib);
            if (!ports.FGetRegRepeat(regData, rgb.data() + ib, cb))
                return FFail(idsFlFailed);
            ports.SetProgressPos(CstepOfBytes(cbDone += cb));
        }
        // A run may be empty, and memcmp must not be given null pointers even for zero bytes.
        if (seg.cb != 0 && memcmp(rgb.data(), seg.pb, seg.cb) != 0)
            return FFail(idsFlFailed);
    }
    return true;
}

// The whole flash into the file, which takes the data only when every piece
// was read and written: a failure or a cancel leaves no part of it.
bool FLASHRUN::FReadBack()
{
    if (!FGoOn())
        return false;
    ports.Log(idsFlReading);
    std::vector<uint8_t> rgb(prof.cbPiece);
    // The read is started before the file is created, so a board that refuses it never touches the
    // file.
    if (!FRangeTo(0, cbReadAsk) || RunCmd(ports, cmdRead, tsecTransfer) != 0)
        return FFail(idsFlFailed);
    WHOLEFILE file;
    if (!file.FCreate(args.szReadFile))
        return FFail(idsFlFileError, args.szReadFile);
    ports.SetProgressRange(CstepOfBytes(prof.cbReadBack));
    // Each pass reads and writes a full piece, so cbPiece must divide cbReadBack; otherwise the
    // file would come out longer than the flash.
    for (uint32_t ib = 0; ib < prof.cbReadBack; ib += prof.cbPiece) {
        if (!FGoOn())
            return false;
        if (!ports.FGetRegRepeat(regData, rgb.data(), prof.cbPiece))
            return FFail(idsFlFailed);
        if (!file.FWrite(rgb.data(), prof.cbPiece))
            return FFail(idsFlFileError, args.szReadFile);
        ports.SetProgressPos(CstepOfBytes(uint64_t(ib) + prof.cbPiece));
    }
    if (!file.FCommit())
        return FFail(idsFlFileError, args.szReadFile);
    return true;
}

void FLASHRUN::ShutDown()
{
    if (!fOpen)
        return;
    // Results are ignored here: the outcome is already settled, and the remaining steps must run
    // even if one fails.
    ports.FConfigReset(true);
    ports.SleepMs(100);
    ports.FConfigReset(false);
    ports.Disable();
    if (prof.fTarv)
        ports.TarvDisable();
    // Comes last, since the calls above still need the device open.
    ports.Close();
    fOpen = false;
}

FLASHEND FLASHRUN::Run()
{
    bool fOk = true;
    if (args.op == opProgram || args.op == opWriteFile) {
        // The file is checked before the device is opened, so a bad file leaves the board alone;
        // ShutDown then finds fOpen false and does nothing.
        uint32_t idsFile = IdsLoadFlashImage(prof, args, &img);
        if (idsFile != 0)
            fOk = FFail(idsFile, args.op == opProgram ? args.szProgramFile : args.szWriteFile);
    }
    fOk = fOk && FBringUp() && FFirstContact();
    if (fOk && args.op == opErase)
        fOk = FChipErase();
    // Catches a cancel asked for during the chip erase, which makes no check of its own once its
    // command has started.
    fOk = fOk && FGoOn();
    // The order matters: blocks must be erased before they are programmed, and the comparison
    // needs the finished data.
    if (fOk && (args.op == opProgram || args.op == opWriteFile) && img.cseg > 0)
        fOk = FEraseWalk() && FProgram() && (!args.fVerify || FVerify());
    if (fOk && args.op == opReadBack)
        fOk = FReadBack();
    ShutDown();
    if (fOk)
        end.idsFinal = args.op == opProgram ? idsFlSuccess : idsFlDone;
    else if (end.idsFail == 0 || ports.FCancelled())
        end.idsFinal = idsFlCancelled;
    else
        end.idsFinal = idsFlConfigFailed;
    return end;
}

} // namespace

uint32_t IdsLoadFlashImage(const FLASHPROFILE &prof, const FLASHARGS &args, FLASHIMG *pimg)
{
    pimg->cseg = 0;
    if (args.op == opWriteFile) {
        if (!FLoadDataFile(args.szWriteFile, args.addrWrite, pimg))
            return idsFlFileError;
    } else {
        std::vector<uint8_t> rgbFile;
        if (!FReadRawFile(args.szProgramFile, &rgbFile))
            return idsFlFileError;
        // Tested before parsing, since an empty .mcs file would otherwise be reported as not being
        // a HEX file.
        if (rgbFile.empty())
            return idsFlFileEmpty;
        const std::string &sz = args.szProgramFile;
        std::string szEnd = sz.size() >= 4 ? sz.substr(sz.size() - 4) : std::string();
        FLASHRULES rules = prof.fCorvaleRules ? RulesCorvale(args.fX16) : RulesPentra();
        if (!FParseProgramFile(sz, std::move(rgbFile), rules, pimg, nullptr))
            return szEnd == ".mcs" ? idsFlFileNotMcs : idsFlFileNotBit;
        if (prof.fCorvaleRules && args.fBpiDown && !FMirrorBpiDown(pimg))
            return idsFlFileTooLarge;
    }
    // Summed in 64 bits, and a total of zero is refused even when runs exist, as with an empty
    // data file.
    uint64_t cb = 0;
    for (int iseg = 0; iseg < pimg->cseg; iseg++)
        cb += pimg->rgseg[iseg].cb;
    if (cb == 0)
        return idsFlFileEmpty;
    // Done after the mirroring, so the addresses tested are those that will be programmed.
    return FImageFits(*pimg, prof.cbFlash) ? 0 : idsFlFileTooLarge;
}

FLASHEND RunFlashJob(const FLASHPROFILE &prof, const FLASHARGS &args, FLASHPORTS &ports)
{
    return FLASHRUN(prof, args, ports).Run();
}

void LogFlashEnd(const FLASHEND &end, FLASHPORTS &ports)
{
    // The reason is logged before the final text, and only for a failed end; a cancelled run keeps
    // its idsFail silent.
    if (end.idsFinal == idsFlConfigFailed && end.idsFail != 0)
        ports.Log(end.idsFail, end.szFailSuffix);
    ports.Log(end.idsFinal);
}
