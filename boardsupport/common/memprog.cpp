// The Miravo3 memory programming engine (memprog.h).

#include "memprog.h"

#include <stdio.h>

#include <memory>

#include "flashimg.h"
#include "flashplan.h"
#include "wholefile.h"

namespace {

// The plug-in's texts the worker shows.
enum {
    // Runs one memory job from opening the device to the final log lines. Run calls the steps in a
    // fixed order: load the image, find or load the design, erase, program, verify or read back.
    // The steps share the image, the failure text and the progress count; a step that gives false
    // ends the run, and Run then closes the port and picks the final text. A cancel is polled
    // between blocks and pieces, so it can end a step without a failure text.
    idsConfigFail = 110, idsOpenFail = 121, idsEnableFail = 122, idsFileError = 131, idsCommFail = 132,
    idsConfiguring = 129, idsProgramming = 130, idsErasing = 133, idsFailed = 134, idsProgramDone = 135,
    idsRunFailed = 136, idsDone = 137, idsCancelled = 138, idsVerifying = 142, idsReading = 145,
    idsDesignFound = 147, idsMismatch = 148, idsTestData = 151, idsEmptyFile = 153,
};

// Differences the full test lists one by one before it goes on counting only.
const int cdiffShown = 7;

// The three memories' commands.
struct TGTCMDS {
    int cmdProgram, cmdRead;
};
// Indexed by TGT, so the rows must stay in the order SPI, BPI, RAM; Run checks the range of
// job.tgt before a step uses it.
const TGTCMDS rgtgtcmds[3] = { { 0x43, 0x53 }, { 0x32, 0x42 }, { 0x24, 0x34 } };

// The erase walk's function pointer takes an address only, so these two fix the flash id. An id of
// 0 stands for any part other than 0x20DA18 and gives 64 KB blocks.
uint32_t CbSpiSmall(uint32_t addr) { return CbBlockMiravo3Spi(0, addr); }
uint32_t CbSpiBig(uint32_t addr) { return CbBlockMiravo3Spi(0x20DA18, addr); }

std::string SzQuoted(const std::string &szFile)
{
    return " \"" + szFile + "\"";
}

std::string SzFormat(const char *szFmt, long l)
{
    char sz[64];
    snprintf(sz, sizeof(sz), szFmt, l);
    return sz;
}

// One run: each step gives false to end the run (failure text set, or
// cancelled).
class MEMRUN {
public:
    MEMRUN(MEMPORT &portIn, const MEMJOB &jobIn) : port(portIn), job(jobIn) {}
    MEMRESULT Run();

private:
    // Gives false in every case, so a step can set the text and end the run in one return
    // statement.
    bool FFail(int ids, const std::string &szMore = std::string())
    {
        szFail = port.SzString(ids) + szMore;
        return false;
    }
    bool FGoOn() { return !port.FCancelled(); }   // a cancel check
    // The bar over a phase that moves cb bytes, in kilobytes.
    void StartProgress(uint64_t cb)
    {
        port.SetProgressRange(CstepOfBytes(cb));
        cbProgress = 0;
    }
    // Rounds the running total, not each piece: two runs of 100 bytes end at step 1, which is also
    // the range StartProgress set for 200 bytes.
    void MoveProgress(uint32_t cb) { port.SetProgressPos(CstepOfBytes(cbProgress += cb)); }
    uint64_t CbImage() const
    {
        uint64_t cb = 0;
        for (int iseg = 0; iseg < img.cseg; iseg++)
            cb += img.rgseg[iseg].cb;
        return cb;
    }
    void LogUnlessCancelled(const std::string &sz)
    {
        if (!port.FCancelled())
            port.Log(sz);
    }
    uint32_t ReadId();
    bool FLoadImage();
    bool FFindOrLoadDesign();
    bool FErase();
    bool FProgram();
    bool FVerify();
    bool FReadBack();
    bool FRange(uint32_t addr, uint32_t cb) { return FPutAddress(port, addr) && FPutLength(port, cb); }
    int Cmd(int cmd, int tsec) { return RunCmd(port, cmd, tsec, rcpollMemory); }
    bool FReadRange(uint32_t addr, uint32_t cb, uint8_t *pb);

    MEMPORT &port;
    const MEMJOB &job;
    FLASHIMG img;
    std::string szFail;
    uint64_t cbProgress = 0;   // bytes of the phase moved so far
};

// Puts four registers together, lowest byte first: 0x42, 0x01, 0xD0, 0x00 from 0x83 to 0x86 give
// 0x00D00142. The value belongs to the id command sent just before. A failed read gives all ones,
// which matches neither id the callers compare with.
uint32_t MEMRUN::ReadId()
{
    uint32_t id = 0;
    for (int i = 0; i < 4; i++) {
        uint8_t b;
        if (!port.FGetReg(static_cast<uint8_t>(0x83 + i), &b))
            return 0xFFFFFFFF;
        id |= static_cast<uint32_t>(b) << (8 * i);
    }
    return id;
}

bool MEMRUN::FLoadImage()
{
    if (job.op == opFullTest) {
        // The tick as seed varies the pattern between runs, so contents left by an earlier test
        // are unlikely to pass. The segment points into rgbData, which must therefore stay
        // unchanged until FVerify has compared against it.
        img.rgbData = RgbMemTestData(port.MsTick(), job.cbMem);
        img.cseg = 1;
        img.rgseg[0] = { 0, job.cbMem, img.rgbData.data() };
        return true;
    }
    // Erase and read-back need no image, so nothing is loaded and the step succeeds.
    if (job.op != opProgram && job.op != opWriteFile)
        return true;
    const std::string &szFile = job.op == opProgram ? job.szProgramFile : job.szWriteFile;
    bool fRead = job.op == opProgram
        ? FLoadProgramFile(szFile, RulesMiravo3(job.tgt), &img, nullptr)
        : FLoadDataFile(szFile, static_cast<uint32_t>(job.addrWrite), &img);
    if (!fRead)
        return FFail(idsFileError, SzQuoted(szFile));
    if (img.cseg == 0 || img.rgseg[0].cb == 0)
        return FFail(idsEmptyFile);
    // An image that runs past the memory would wrap or be cut by the design.
    if (!FImageFits(img, job.cbMem))
        return FFail(idsFileError, SzQuoted(szFile));
    return true;
}

bool MEMRUN::FFindOrLoadDesign()
{
    // A short timeout for the probe, since the design may not be there to answer. Both ways out of
    // the probe set 10000 again before longer work starts.
    port.SetTransTimeout(500);
    // All three must hold: the design answers, takes the id command and reports the expected id.
    // Any other design is replaced by the configuration below.
    if (Cmd(0x01, 0) == 0 && Cmd(cmdDesignId, 0) == 0 && ReadId() == idMemDesign) {
        port.SetTransTimeout(10000);
        LogUnlessCancelled(port.SzString(idsDesignFound));
        return true;
    }
    port.SetTransTimeout(10000);
    LogUnlessCancelled(port.SzString(idsConfiguring));
    if (!port.FConfigure())
        return FFail(idsConfigFail);
    if (!FGoOn())
        return false;
    port.SleepMs(500);
    // Tries again only while the command cannot be written, at most ten times with 100 ms between.
    // Any other result ends the loop, and the strict check below decides.
    for (int i = 0; i < 10 && Cmd(0x01, -1) == rcWriteFailed; i++) {
        if (!FGoOn())
            return false;
        port.SleepMs(100);
    }
    if (!FGoOn())
        return false;
    port.SleepMs(100);
    if (Cmd(0x01, 1) != 0 || Cmd(cmdDesignId, 1) != 0 || ReadId() != idMemDesign)
        return FFail(idsCommFail);
    return true;
}

bool MEMRUN::FErase()
{
    std::string szErasing = port.SzString(idsErasing);
    if (!FGoOn())
        return false;
    port.Log(szErasing);
    PFNCBBLOCK pfnCbBlock = CbBlockMiravo3Bpi;
    if (job.tgt == tgtSpi) {
        pfnCbBlock = CbSpiSmall;
        // Only the low 24 bits name the part. If the id cannot be read, the walk keeps the 64 KB
        // steps, which also reach every 128 KB block.
        if (Cmd(cmdSpiId, 1) == 0 && (ReadId() & 0xFFFFFF) == 0x20DA18)
            pfnCbBlock = CbSpiBig;
    }
    FLASHSEG segAll = { 0, job.cbMem, nullptr };
    int cseg = job.op == opErase ? 1 : img.cseg;
    // Every block the runs touch, the first one too when a run starts
    // inside it.
    std::vector<uint32_t> rgaddr;
    // The complete block list is built first, so its size can set the progress range. Two runs
    // inside one block list it twice; that costs no data, because programming starts only after
    // the whole walk.
    for (int iseg = 0; iseg < cseg; iseg++) {
        const FLASHSEG &seg = job.op == opErase ? segAll : img.rgseg[iseg];
        std::vector<uint32_t> rgaddrSeg = RgaddrEraseWalk(seg.addr, seg.cb, pfnCbBlock);
        rgaddr.insert(rgaddr.end(), rgaddrSeg.begin(), rgaddrSeg.end());
    }
    port.SetProgressRange(static_cast<uint32_t>(rgaddr.size()));
    uint32_t cblockDone = 0;
    {
        for (uint32_t a : rgaddr) {
            if (!FGoOn())
                return false;
            if (!FPutAddress(port, a))
                return FFail(idsFailed);
            if (job.tgt == tgtSpi) {
                int r = Cmd(0x23, 5);
                // On SPI, result 1 from 0x23 leads to 0x33 on the block whose address was just
                // sent. Result 0 goes on to the next block without it, and anything else ends the
                // run.
                if (r == 1) {
                    if (Cmd(0x33, 5) != 0)
                        return FFail(idsFailed);
                } else if (r != 0) {
                    return FFail(idsFailed);
                }
            } else if (Cmd(0x22, 5) != 0) {
                return FFail(idsFailed);
            }
            port.SetProgressPos(++cblockDone);
        }
    }
    return true;
}

bool MEMRUN::FProgram()
{
    std::string sz = job.op == opFullTest
        ? port.SzString(idsTestData)
        : port.SzString(idsProgramming) + SzQuoted(job.op == opProgram ? job.szProgramFile : job.szWriteFile);
    sz += SzFormat(" (%ld Bytes)", static_cast<long>(img.rgseg[0].cb));
    if (!FGoOn())
        return false;
    port.Log(sz);
    StartProgress(CbImage());
    for (int iseg = 0; iseg < img.cseg; iseg++) {
        const FLASHSEG &seg = img.rgseg[iseg];
        if (!FGoOn())
            return false;
        // Address and length are sent once for the whole run; the pieces that follow carry data
        // only, so they must go out in order and add up to seg.cb.
        if (!FRange(seg.addr, seg.cb))
            return FFail(idsFailed);
        Cmd(rgtgtcmds[job.tgt].cmdProgram, 0);
        for (uint32_t ib = 0; ib < seg.cb; ib += cbMemPiece) {
            if (!FGoOn())
                return false;
            // The last piece may be short: 0x18000 bytes go out as 0x10000 and then 0x8000.
            uint32_t cb = seg.cb - ib < cbMemPiece ? seg.cb - ib : cbMemPiece;
            if (!port.FPutData(seg.pb + ib, cb))
                return FFail(idsFailed);
            MoveProgress(cb);
        }
        // Waits after the last piece of each run, before the next run's address is sent. The long
        // limit leaves room for a large run to finish.
        if (Cmd(-1, 300) != 0)
            return FFail(idsFailed);
    }
    return true;
}

// Fills pb, which must hold cb bytes, from one read command. It moves the progress but does not
// start it, so the caller sets the range first, over all runs together.
bool MEMRUN::FReadRange(uint32_t addr, uint32_t cb, uint8_t *pb)
{
    if (!FRange(addr, cb))
        return FFail(idsFailed);
    Cmd(rgtgtcmds[job.tgt].cmdRead, 0);
    for (uint32_t ib = 0; ib < cb; ib += cbMemPiece) {
        if (!FGoOn())
            return false;
        uint32_t cbPiece = cb - ib < cbMemPiece ? cb - ib : cbMemPiece;
        if (!port.FGetData(pb + ib, cbPiece))
            return FFail(idsFailed);
        MoveProgress(cbPiece);
    }
    return true;
}

bool MEMRUN::FVerify()
{
    LogUnlessCancelled(port.SzString(idsVerifying));
    std::vector<uint8_t> rgbRead;
    StartProgress(CbImage());
    for (int iseg = 0; iseg < img.cseg; iseg++) {
        const FLASHSEG &seg = img.rgseg[iseg];
        try {
            // The buffer holds a whole run, up to the full memory size, so a failed allocation is
            // turned into a failed run here.
            rgbRead.assign(seg.cb, 0);
        } catch (const std::bad_alloc &) {
            return FFail(idsFailed);
        }
        if (!FReadRange(seg.addr, seg.cb, rgbRead.data()))
            return false;
        // For files the first differing byte fails the run. The full test instead counts and logs
        // the differences and still returns true, so its result is in the log lines and not in
        // fOk.
        if (job.op != opFullTest) {
            for (uint32_t ib = 0; ib < seg.cb; ib++)
                if (rgbRead[ib] != seg.pb[ib])
                    return FFail(idsMismatch);
            continue;
        }
        long cdiff = 0;
        for (uint32_t ib = 0; ib < seg.cb; ib++) {
            if (rgbRead[ib] == seg.pb[ib])
                continue;
            if (cdiff == 0)
                LogUnlessCancelled("Address\tWritten\tRead");
            // Seven rows, then one "..." for the eighth difference, while the count goes on. The
            // offset printed equals the address because the full test's only run starts at 0.
            if (cdiff < cdiffShown) {
                char sz[64];
                snprintf(sz, sizeof(sz), "0x%04X\t0x%02X\t0x%02X", ib, seg.pb[ib], rgbRead[ib]);
                LogUnlessCancelled(sz);
            } else if (cdiff == cdiffShown) {
                LogUnlessCancelled("...");
            }
            cdiff++;
        }
        if (cdiff != 0) {
            char sz[96];
            // With 655 differences in 65536 bytes the line ends in "(1.00%)".
            snprintf(sz, sizeof(sz), "Total errors: %ld / %ld (%.2f%%)", cdiff, static_cast<long>(seg.cb),
                     cdiff * 100.0 / seg.cb);
            LogUnlessCancelled(sz);
        }
    }
    return true;
}

bool MEMRUN::FReadBack()
{
    uint32_t cbRead = static_cast<uint32_t>(job.cbRead);
    std::string sz = port.SzString(idsReading) + SzQuoted(job.szReadFile) + SzFormat(" (%ld Bytes)", job.cbRead);
    if (!FGoOn())
        return false;
    port.Log(sz);
    std::vector<uint8_t> rgb;
    try {
        // One piece-sized buffer serves the whole read, so memory use does not grow with cbRead.
        rgb.resize(cbMemPiece);
    } catch (const std::bad_alloc &) {
        return FFail(idsFailed);
    }
    if (!FRange(static_cast<uint32_t>(job.addrRead), cbRead))
        return FFail(idsFailed);
    Cmd(rgtgtcmds[job.tgt].cmdRead, 0);
    WHOLEFILE file;
    if (!file.FCreate(job.szReadFile))
        return FFail(idsFileError, SzQuoted(job.szReadFile));
    StartProgress(cbRead);
    for (uint32_t ib = 0; ib < cbRead; ib += cbMemPiece) {
        if (!FGoOn())
            return false;
        uint32_t cb = cbRead - ib < cbMemPiece ? cbRead - ib : cbMemPiece;
        if (!port.FGetData(rgb.data(), cb))
            return FFail(idsFailed);
        if (!file.FWrite(rgb.data(), cb))
            return FFail(idsFileError);
        MoveProgress(cb);
    }
    // The file counts only once it is complete and reads back as written.
    if (!file.FCommit())
        return FFail(idsFileError, SzQuoted(job.szReadFile));
    return true;
}

MEMRESULT MEMRUN::Run()
{
    // Taken before the open, so the time shown covers the whole run.
    uint32_t msStart = port.MsTick();
    bool fOk = false;
    bool fFlash = job.tgt == tgtSpi || job.tgt == tgtBpi;
    bool fWrites = job.op == opProgram || job.op == opWriteFile || job.op == opFullTest;
    // A loop that runs once: each break skips the remaining steps but still reaches Close, also
    // when the open failed.
    do {
        if (!port.FOpen()) {
            FFail(idsOpenFail);
            break;
        }
        if (!FGoOn())
            break;
        if (!port.FEnable()) {
            FFail(idsEnableFail);
            break;
        }
        // The image is loaded before the design, so an unreadable or oversized file ends the run
        // before the FPGA is configured or a block erased.
        if (job.tgt < tgtSpi || job.tgt > tgtRam || !FLoadImage() || !FGoOn() || !FFindOrLoadDesign())
            break;
        // RAM is written without an erase.
        if (fFlash && (job.op == opErase || (fWrites && img.cseg > 0)) && !FErase())
            break;
        if (fWrites && img.cseg > 0) {
            if (!FProgram())
                break;
            // The full test compares even when fVerify is off, since the comparison is its
            // purpose.
            if ((job.fVerify || job.op == opFullTest) && !FVerify())
                break;
        }
        if (job.op == opReadBack && !FReadBack())
            break;
        fOk = true;
    } while (false);
    port.Close();

    MEMRESULT result;
    result.fOk = fOk;
    if (fOk) {
        // The unsigned difference stays right when the tick wraps: from 0xFFFFFF00 to 0x100 is 512
        // ms. A cancel that comes after the last step still ends here, as success.
        result.rgszFinal.push_back(port.SzString(job.op == opProgram ? idsProgramDone : idsDone) +
                                   SzElapsed(port.MsTick() - msStart));
    } else if (port.FCancelled()) {
        // A transfer that a cancel stops also returns false and sets a failure text; that text is
        // dropped here, so the log shows only the cancel.
        result.rgszFinal.push_back(port.SzString(idsCancelled));
    } else {
        if (!szFail.empty())
            result.rgszFinal.push_back(szFail);
        // Polled once more, because the cancel may arrive after the test above.
        result.rgszFinal.push_back(port.SzString(port.FCancelled() ? idsCancelled : idsRunFailed));
    }
    return result;
}

} // namespace

MEMRESULT RunMemJob(MEMPORT &port, const MEMJOB &job)
{
    MEMRUN run(port, job);
    return run.Run();
}

// The same seed gives the same bytes, with the state wrapping at 32 bits. Seed 1 gives the values
// 41, 18467 and 6334, and shifted right by 7 these become 0x00, 0x90 and 0x31.
std::vector<uint8_t> RgbMemTestData(uint32_t seed, uint32_t cb)
{
    std::vector<uint8_t> rgb(cb);
    uint32_t u = seed;
    for (uint8_t &b : rgb) {
        u = u * 214013u + 2531011u;
        uint32_t r = (u >> 16) & 0x7FFF;
        b = static_cast<uint8_t>(r >> 7);
    }
    return rgb;
}

std::string SzElapsed(uint32_t ms)
{
    if (ms <= 20)
        return std::string();
    if (ms < 1000)
        return SzFormat(" (%ld ms)", static_cast<long>(ms));
    // Whole seconds, rounded down: 1999 ms gives " (1 sec)".
    return SzFormat(" (%ld sec)", static_cast<long>(ms / 1000));
}
