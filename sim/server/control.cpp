// control.cpp - the control channel: a line protocol for tests.
//
// The client sends one command per line; the simulator answers with zero or
// more data lines, each starting with "> ", and one final line "OK" or
// "ERR <reason>". Commands are listed in sim/README.md. They act directly on
// the model under the bus lock, never through the wire.

#include "wireserver.h"
#include "net.h"
#include "../model/iscreport.h"
#include "../model/xfpga.h"
#include "../wire/boardproto.h"
#include "../ftdi/ftcontrol.h"
#include "designctl.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <sstream>

namespace sim {

namespace {

// Answers text commands that look at or change the simulated boards. ServeControl gives a
// connection its own CONTROL and passes received lines to SzRun, which splits the line, takes the
// bus lock and handles PING, QUIT and BOARDS itself. Other commands go to FBoardCommand, which
// finds the board, waits until no long work runs on it and offers the command to its handlers in
// turn. The handlers share the argument words and collect data lines in szOut, and a reason in
// szErr becomes the final ERR line. After a successful board command the board is pumped.
class CONTROL {
public:
    CONTROL(BUS &busIn, std::atomic<bool> &fQuitIn) : bus(busIn), fQuit(fQuitIn) {}
    // Runs one command line; returns the answer text.
    std::string SzRun(const std::string &szLine);

private:
    bool FBoard(std::string &szErr);
    bool FNum(size_t iarg, uint64_t &v);
    bool FRaw32(size_t iarg, uint32_t &v);
    bool FRailFaultCmd(FAULTS &faults, bool &fOk, std::string &szErr);
    // The text must not contain a line feed, or the client would see a line without the "> "
    // prefix. Lines added before a command fails are still sent, ahead of the ERR line.
    void Data(const std::string &sz) { szOut += "> " + sz + "\n"; }
    bool FState(DEVICE &dev);
    bool FMem(DEVICE &dev, std::string &szErr);
    const XFPGA *PxfpgaArg(DEVICE &dev, size_t iarg, size_t &idev, std::string &szErr);
    bool FFpga(DEVICE &dev, std::string &szErr);
    bool FCfgData(DEVICE &dev, std::string &szErr);
    bool FFault(DEVICE &dev, std::string &szErr);
    bool FWait(DEVICE &dev, std::unique_lock<std::mutex> &lock, std::string &szErr);
    bool FInspect(const std::string &szCmd, DEVICE &dev, std::unique_lock<std::mutex> &lock, bool &fOk,
                  std::string &szErr);
    bool FChange(const std::string &szCmd, DEVICE &dev);
    bool FBoardCommand(const std::string &szCmd, std::unique_lock<std::mutex> &lock, std::string &szErr);

    BUS &bus;
    std::atomic<bool> &fQuit;
    // Words of the current line: [0] is the command as typed, [1] the board, and a command's own
    // arguments start at [2].
    std::vector<std::string> rgszArg;
    // Set by FBoard and not reset between lines, so it may still name the board of an earlier
    // command. Use it after FBoard has succeeded.
    DEVICE *pdev = nullptr;
    std::string szOut;
};

// Bounds of what a client may ask for.
constexpr uint64_t cbMemReadMax = 1u << 20;
// Size of a 32-bit address space, the bound for the memories that are read through Read with a
// 32-bit address.
constexpr uint64_t cb4G = uint64_t(1) << 32;
constexpr uint64_t cStaleMax = 256;
// In milliseconds, so ten minutes. It limits both WAIT and the renumeration delay fault.
constexpr uint64_t tmsWaitMax = 600000;

// Two digits make a byte: "0aFF" becomes 0x0A, 0xFF. An odd length is refused before rgb is
// touched, but after a bad digit rgb holds the bytes converted so far.
bool FParseHex(const std::string &sz, std::vector<uint8_t> &rgb)
{
    if (sz.size() % 2 != 0)
        return false;
    rgb.clear();
    for (size_t ich = 0; ich < sz.size(); ich += 2) {
        // strtoul alone would accept a sign or stop quietly at a bad character, so both digits are
        // checked first. The casts matter because isxdigit is undefined for negative char values.
        if (!isxdigit((unsigned char)sz[ich]) || !isxdigit((unsigned char)sz[ich + 1]))
            return false;
        rgb.push_back(uint8_t(strtoul(sz.substr(ich, 2).c_str(), nullptr, 16)));
    }
    return true;
}

// szFmt must contain exactly one conversion, for an unsigned long long such as %llX. Results
// longer than 63 characters are cut.
std::string SzFmt(const char *szFmt, unsigned long long v)
{
    char sz[64];
    snprintf(sz, sizeof(sz), szFmt, v);
    return sz;
}

// Both tables are indexed directly by the enum value in FState, so their order must follow CHIP
// and FWMODE, and a new enum value needs a name here.
const char *const rgszChip[] = { "fixed", "fx2", "fx3" };
const char *const rgszMode[] = { "app", "blank", "loader", "boot" };

// An unsigned number (decimal, 0x hexadecimal or 0 octal) of at most 32
// bits: no sign (strtoull would turn "-1" into the largest value and every
// bound check after it would wrap), nothing after it.
bool CONTROL::FNum(size_t iarg, uint64_t &v)
{
    // Also covers a missing argument, so callers can test an optional one without checking the
    // count. v is then left unset. An empty word fails too, as its character 0 is the terminator.
    if (iarg >= rgszArg.size() || !isdigit((unsigned char)rgszArg[iarg][0]))
        return false;
    char *pchEnd = nullptr;
    errno = 0;
    v = strtoull(rgszArg[iarg].c_str(), &pchEnd, 0);
    // The range is checked last, so v may have been written even when the result is false; callers
    // must go by the result.
    return errno == 0 && *pchEnd == 0 && v <= 0xFFFFFFFFu;
}

// A rail's raw 32-bit value: an unsigned number as FNum, or a negative one
// ("-5") stored as its two's complement (the readings are signed).
bool CONTROL::FRaw32(size_t iarg, uint32_t &v)
{
    if (iarg >= rgszArg.size())
        return false;
    bool fNeg = rgszArg[iarg][0] == '-';
    // FNum reads its word from rgszArg by index and refuses signs, so the minus is removed in
    // place for the call and the word put back afterwards, whether or not it parsed. Handlers
    // tried later thus see the line as typed.
    std::string szSave = rgszArg[iarg];
    if (fNeg)
        rgszArg[iarg].erase(0, 1);
    uint64_t u = 0;
    // A negative value may reach 0x80000000, the magnitude of the lowest signed 32-bit number; a
    // positive one may use all 32 bits.
    bool fOk = FNum(iarg, u) && (!fNeg || u <= 0x80000000u);
    rgszArg[iarg] = szSave;
    // Unsigned subtraction gives the two's complement: for "-5" u is 5 and v becomes 0xFFFFFFFB.
    v = fNeg ? uint32_t(0u - uint32_t(u)) : uint32_t(u);
    return fOk;
}

// The supply-rail faults: "railcount N" (the count query answers N),
// "railcountfail" (it fails), "railfail props|label|data RAIL M" (that call
// on that rail fails once M more of them succeeded). False: not a rail fault.
bool CONTROL::FRailFaultCmd(FAULTS &faults, bool &fOk, std::string &szErr)
{
    // The order must match the management command codes, which are taken as consecutive from
    // mgmtCmdRailProps on.
    static const char *const rgszCall[] = { "props", "label", "data" };
    std::string szKind = rgszArg.size() > 2 ? rgszArg[2] : "";
    uint64_t v = 0, v2 = 0;
    fOk = true;
    if (szKind == "railcount" && rgszArg.size() == 4 && FNum(3, v) && v <= 255)
        faults.crailReported = int(v);
    else if (szKind == "railcountfail" && rgszArg.size() == 3)
        faults.fRailCountFails = true;
    else if (szKind == "railfail" && rgszArg.size() == 6 && FNum(4, v) && FNum(5, v2) && v <= 255) {
        auto it = std::find(std::begin(rgszCall), std::end(rgszCall), rgszArg[3]);
        if (it == std::end(rgszCall)) {
            szErr = "usage: FAULT board railfail props|label|data RAIL M";
            // Returns true with fOk false: the line was a rail fault, though a wrong one, so
            // FFault stops here and reports this message.
            return fOk = false, true;
        }
        // The position in the table is added to the first code, so "label" at index 1 gives
        // mgmtCmdRailProps + 1.
        faults.cmdRailFail = uint8_t(boardproto::mgmtCmdRailProps + (it - std::begin(rgszCall)));
        faults.irailFail = unsigned(v);
        faults.cRailCallsOk = unsigned(v2);
    } else if (szKind.compare(0, 4, "rail") == 0) {
        // Reached by a known kind with bad values, such as "railcount 300", and by unknown words
        // beginning with "rail". Both get the rail usage instead of the general one.
        szErr = "usage: FAULT board railcount N | railcountfail | railfail props|label|data RAIL M";
        return fOk = false, true;
    } else
        return false;
    return true;
}

// True when [addr, addr + cb) lies inside cbMem bytes (no wrap-around).
bool FInside(uint64_t addr, uint64_t cb, uint64_t cbMem)
{
    // Subtracts instead of adding, so a large cb cannot overflow. With cbMem 10 and addr 8, a cb
    // of 2 fits and 3 does not. An empty range right at the end counts as inside.
    return addr <= cbMem && cb <= cbMem - addr;
}

bool CONTROL::FBoard(std::string &szErr)
{
    if (rgszArg.size() < 2) {
        szErr = "board name missing";
        return false;
    }
    // An unknown name leaves pdev null, and the failure keeps SzRun from using it.
    pdev = bus.PdevByName(rgszArg[1]);
    if (!pdev) {
        szErr = "no board " + rgszArg[1];
        return false;
    }
    return true;
}

// Expects the board idle and its connections settled, which FInspect sees to before the call;
// otherwise the claim and connection lines could describe a state about to change.
bool CONTROL::FState(DEVICE &dev)
{
    const BOARD &bd = dev.bd;
    // The board's own identity is reported, not the one in bd.cfg, and likewise the mode comes
    // from bd.fwm. Name and chip are taken from the configuration.
    const IDENT &id = bd.ident;
    Data("name " + bd.cfg.szName);
    Data("path " + dev.SzPath());
    Data(std::string("present ") + (dev.FPresent() ? "1" : "0"));
    Data(std::string("plugged ") + (dev.fPlugged ? "1" : "0"));
    Data(std::string("chip ") + rgszChip[bd.cfg.chip]);
    Data(std::string("mode ") + rgszMode[bd.fwm]);
    Data("serial " + id.szSerial);
    Data("user " + id.szUser);
    Data("product " + id.szProduct);
    Data("mac " + id.szMac);
    Data(SzFmt("pdid 0x%08llX", id.pdid));
    Data(SzFmt("fwver 0x%04llX", id.fwver));
    Data(SzFmt("fwverrom 0x%04llX", id.fwverRom));
    Data(SzFmt("dcappub 0x%08llX", id.dcapPub));
    Data(SzFmt("dcappriv 0x%08llX", id.dcapPriv));
    Data(SzFmt("vid 0x%04llX", id.vid));
    Data(SzFmt("pid 0x%04llX", id.pid));
    Data(SzFmt("key 0x%04llX", bd.key));
    Data(std::string("cpureset ") + (bd.fCpuReset ? "1" : "0"));
    // The simulated foreign claim goes before a real one: with either fault set the answer is
    // "elsewhere" even while a connection holds the claim.
    Data(std::string("claim ") +
         (dev.fClaimElsewhere || dev.fClaimElsewhereOnce ? "elsewhere" : dev.pconnClaim ? "held" : "none"));
    Data("connections " + std::to_string(dev.rgpconn.size()));
    Data("phase " + dev.fw.SzPhase());
    Data("statusqueued " + std::to_string(dev.fw.CstsQueued()));
    // One digit per port in port order: "101" means ports 0 and 2 are enabled. The stream ports
    // below are shown the same way.
    std::string szJtag;
    for (auto &jport : dev.fw.rgjport)
        szJtag += jport.fEnabled ? "1" : "0";
    Data("jtagports " + szJtag);
    // Shows the clock of port 0 alone. A board without JTAG ports gets no tck line.
    if (!dev.fw.rgjport.empty())
        Data("tck " + std::to_string(dev.fw.rgjport[0].freqTck));
    std::string szStm;
    for (auto &sport : dev.fw.rgsport)
        szStm += sport.fEnabled ? "1" : "0";
    Data("streamports " + szStm);
    Data(std::string("regport ") + (dev.fw.fRegEnabled ? "1" : "0"));
    Data(std::string("mgmtport ") + (dev.fw.fMgmtEnabled ? "1" : "0"));
    Data(std::string("configreset ") + (bd.fConfigReset ? "1" : "0"));
    Data(std::string("done ") + (bd.regs.fLoaded ? "1" : "0"));
    Data("design " + bd.regs.szDesign);
    Data(std::string("auth ") + (bd.fAuth ? "1" : "0"));
    return true;
}

bool CONTROL::FMem(DEVICE &dev, std::string &szErr)
{
    uint64_t addr, cb;
    // The length limit keeps one answer from growing without bound, as the bytes are sent as a
    // single line of text. It is checked before the memory name.
    if (rgszArg.size() < 5 || !FNum(3, addr) || !FNum(4, cb) || cb > cbMemReadMax) {
        szErr = "usage: MEM board e2prom|fx2|ext|fx3|eeprom|spi addr len";
        return false;
    }
    const std::string &szMem = rgszArg[2];
    BOARD &bd = dev.bd;
    std::vector<uint8_t> rgb;
    // Copies from a plain array when the range lies inside it, and otherwise leaves rgb empty and
    // returns false.
    auto fromArray = [&](const uint8_t *pb, size_t cbArray) {
        if (!FInside(addr, cb, cbArray))
            return false;
        rgb.assign(pb + addr, pb + addr + cb);
        return true;
    };
    // For the last three memories the range test sits in the condition and sets fOk. If it fails,
    // the chain runs on to its last branch, which excludes those names, so "fx3 0xFFFFFFFF 2" ends
    // in the range message and not in "unknown memory".
    bool fOk = true;
    if (szMem == "e2prom")
        fOk = fromArray(bd.rgbE2prom, BOARD::cbE2prom);
    else if (szMem == "fx2")
        fOk = fromArray(bd.rgbFx2Ram, BOARD::cbFx2Ram);
    else if (szMem == "ext")
        fOk = fromArray(bd.rgbFx2Ext.data(), bd.rgbFx2Ext.size());
    else if (szMem == "fx3" && (fOk = FInside(addr, cb, cb4G)))
        rgb = bd.memFx3Ram.Read(uint32_t(addr), cb);
    else if (szMem == "eeprom" && (fOk = FInside(addr, cb, cb4G)))
        rgb = bd.memFx3Eeprom.Read(uint32_t(addr), cb);
    else if (szMem == "spi" && (fOk = FInside(addr, cb, cb4G)))
        rgb = bd.memSpiFlash.Read(uint32_t(addr), cb);
    else if (szMem != "fx3" && szMem != "eeprom" && szMem != "spi") {
        szErr = "unknown memory " + szMem;
        return false;
    }
    if (!fOk) {
        szErr = "range outside the memory";
        return false;
    }
    Data(SzHex(rgb.data(), rgb.size()));
    return true;
}

// The FPGA at chain position rgszArg[iarg] (0 nearest TDO), else the first one.
const XFPGA *CONTROL::PxfpgaArg(DEVICE &dev, size_t iarg, size_t &idev, std::string &szErr)
{
    const CHAIN &chain = dev.bd.chain;
    uint64_t v;
    // A word that is not a number counts as no index. That is how "CFGDATA b fdri" reaches the
    // first FPGA although "fdri" stands where the index would be.
    bool fIndex = FNum(iarg, v);
    // idev is both the loop counter and the result, so on success the caller knows the position.
    // An index past the end of the chain skips the loop and gives "no FPGA".
    for (idev = fIndex ? size_t(v) : 0; idev < chain.Cdev(); idev++) {
        const XFPGA *pxfpga = dynamic_cast<const XFPGA *>(chain.Pjdev(idev));
        if (pxfpga)
            return pxfpga;
        // A position named by the client is tried alone; going on would answer for a different
        // device than the one asked for.
        if (fIndex)
            break;
    }
    szErr = "no FPGA";
    return nullptr;
}

// Gives the sizes of the frame data and of the configuration scan; CFGDATA returns the bytes
// themselves.
bool CONTROL::FFpga(DEVICE &dev, std::string &szErr)
{
    size_t idev;
    const XFPGA *pxfpga = PxfpgaArg(dev, 2, idev, szErr);
    if (!pxfpga)
        return false;
    const CFGLOGIC &cfg = pxfpga->Cfg();
    Data("dev " + std::to_string(idev));
    Data("model " + pxfpga->SzModel());
    Data(std::string("family ") + SzXfam(cfg.Xfam()));
    Data(std::string("done ") + (cfg.FDone() ? "1" : "0"));
    Data(std::string("init ") + (pxfpga->FInitB() ? "1" : "0"));
    Data(std::string("running ") + (pxfpga->FRunning() ? "1" : "0"));
    Data("design " + cfg.SzTag());
    Data(SzFmt("stat 0x%08llX", cfg.Stat()));
    Data(std::string("crcerror ") + (cfg.FCrcError() ? "1" : "0"));
    Data(std::string("iderror ") + (cfg.FIdError() ? "1" : "0"));
    Data(std::string("synced ") + (cfg.FSynced() ? "1" : "0"));
    Data(std::string("startclock ") + (cfg.FJtagStartupClock() ? "jtag" : "cclk"));
    Data("startup " + std::to_string(cfg.Phase()));
    Data("fdri " + std::to_string(cfg.RgbFdri().size()));
    Data("cfgbytes " + std::to_string(cfg.RgbConfigScan().size()));
    return true;
}

// CFGDATA B [I] [fdri]: the configuration scan (or the frame data) as hex.
bool CONTROL::FCfgData(DEVICE &dev, std::string &szErr)
{
    size_t idev;
    // Looks at the last word, so "fdri" works both with and without a chain position before it.
    bool fFdri = !rgszArg.empty() && rgszArg.back() == "fdri";
    const XFPGA *pxfpga = PxfpgaArg(dev, 2, idev, szErr);
    if (!pxfpga)
        return false;
    const auto &rgb = fFdri ? pxfpga->Cfg().RgbFdri() : pxfpga->Cfg().RgbConfigScan();
    Data(SzHex(rgb.data(), rgb.size()));
    return true;
}

bool CONTROL::FFault(DEVICE &dev, std::string &szErr)
{
    FAULTS &faults = dev.fw.faults;
    std::string szKind = rgszArg.size() > 2 ? rgszArg[2] : "";
    uint64_t v = 0;
    // Several kinds take a number as argument 3, so it is parsed once here. Kinds that take a word
    // are handled before the check that demands a number.
    bool fNum = FNum(3, v);
    bool fRailOk = true;
    if (FRailFaultCmd(faults, fRailOk, szErr))
        return fRailOk;
    if (szKind == "clear") {
        // Resets the faults kept in the firmware at once. The foreign claim and the stuck TDO live
        // on the device and the chain, so they need their own resets.
        faults = FAULTS();
        dev.fClaimElsewhere = false;
        dev.fClaimElsewhereOnce = false;
        dev.bd.chain.SetStuckTdo(-1);
        return true;
    }
    if (szKind == "claim" && rgszArg.size() == 4) {
        // Both flags are written, so "on" and "once" replace each other, and another word such as
        // "off" clears both.
        dev.fClaimElsewhereOnce = rgszArg[3] == "once";
        dev.fClaimElsewhere = rgszArg[3] == "on";
        return true;
    }
    // The three variants set separate fields, so a delay and a new serial number can be in force
    // together. Parsing the delay reuses v, which is no longer needed here as argument 3 is a
    // word.
    if (szKind == "renum" && rgszArg.size() >= 4) {
        if (rgszArg[3] == "never")
            faults.fRenumNever = true;
        else if (rgszArg[3] == "serial" && rgszArg.size() == 5 && rgszArg[4].size() == 12)
            faults.szRenumSerial = rgszArg[4];
        else if (rgszArg[3] == "delay" && rgszArg.size() == 5 && FNum(4, v) && v <= tmsWaitMax)
            faults.tmsRenum = unsigned(v);
        else {
            szErr = "usage: FAULT board renum never | serial SERIAL12 | delay MS";
            return false;
        }
        return true;
    }
    if (szKind == "cpucs" && rgszArg.size() == 4 && rgszArg[3] == "ignore") {
        faults.fCpucsIgnored = true;
        return true;
    }
    uint64_t cb = 0;
    // The limits are those of a USB control request: one byte for the request code and 16 bits for
    // the length.
    if (szKind == "shortreq" && rgszArg.size() == 5 && fNum && v <= 0xFF && FNum(4, cb) && cb <= 0xFFFF) {
        faults.reqShort = int(v);
        faults.cbShortReq = uint16_t(cb);
        return true;
    }
    // 0x7FF is the largest value the 11 size bits of a USB endpoint's maximum packet field can
    // hold.
    if (szKind == "maxpacket" && fNum && v >= 1 && v <= 0x7FF) {
        faults.cbBulkDescribed = uint16_t(v);
        return true;
    }
    if (szKind == "stucktdo" && rgszArg.size() == 4) {
        // -1 stands for a line that is not stuck, the same value "clear" sets. Words other than
        // "off" and "1" hold TDO at 0.
        dev.bd.chain.SetStuckTdo(rgszArg[3] == "off" ? -1 : rgszArg[3] == "1" ? 1 : 0);
        return true;
    }
    // The kinds from here on need the number, so the usage text is given both for a missing one
    // and for an unknown kind without one.
    if (!fNum) {
        szErr = "usage: FAULT board stale|zlp|pipe|unplugcmd|short|stall|fx3chunk|stallreq N, "
                "claim on|off|once, renum ..., stucktdo 0|1|off, cpucs ignore, maxpacket N, shortreq REQ N, clear";
        return false;
    }
    // Checked separately because the number decides how many packets are pushed onto a queue at
    // once, while the other kinds just store it.
    if (szKind == "stale" && v > cStaleMax) {
        szErr = "at most " + std::to_string(cStaleMax) + " stale status packets";
        return false;
    }
    if (szKind == "stale")
        dev.fw.PushStaleSts(unsigned(v));
    else if (szKind == "zlp")
        faults.cZlpSts = unsigned(v);
    else if (szKind == "pipe")
        faults.cPipeCmd = unsigned(v);
    else if (szKind == "unplugcmd")
        faults.cmdUnplug = int(v);
    else if (szKind == "short")
        faults.cbShortIn = int64_t(v);
    else if (szKind == "stall")
        faults.cbStallData = int64_t(v);
    else if (szKind == "fx3chunk")
        faults.cFx3ChunkFail = unsigned(v);
    else if (szKind == "stallreq" && v <= 0xFF) {
        // The list holds a request code once however often it is asked for, and different codes
        // add up until "clear".
        if (std::find(faults.rgreqStall.begin(), faults.rgreqStall.end(), uint8_t(v)) == faults.rgreqStall.end())
            faults.rgreqStall.push_back(uint8_t(v));
    }
    else {
        szErr = "unknown fault " + szKind;
        return false;
    }
    return true;
}

bool CONTROL::FWait(DEVICE &dev, std::unique_lock<std::mutex> &lock, std::string &szErr)
{
    // Five seconds unless the line names another time. FNum overwrites it when a fourth word is
    // given.
    uint64_t tms = 5000;
    if (rgszArg.size() < 3 || (rgszArg[2] != "present" && rgszArg[2] != "absent") ||
        (rgszArg.size() > 3 && (!FNum(3, tms) || tms > tmsWaitMax))) {
        szErr = "usage: WAIT board present|absent [ms]";
        return false;
    }
    bool fWantPresent = rgszArg[2] == "present";
    // The condition is tested before sleeping, so a board already in the wanted state answers at
    // once and a time of 0 is a plain test. The bus lock is released while waiting, or the board
    // could not come or go.
    if (!bus.cvPresence.wait_for(lock, std::chrono::milliseconds(tms),
                                 [&] { return dev.FPresent() == fWantPresent; })) {
        szErr = "timeout";
        return false;
    }
    // Read after the wait, because a renumeration gives the device a new path.
    Data("path " + dev.SzPath());
    return true;
}

// The result says whether the command was taken, and fOk whether it worked. A known command with
// bad arguments, such as REGSTREAM 300, is not taken; it passes on to the other handlers and ends
// in the general error.
bool CONTROL::FInspect(const std::string &szCmd, DEVICE &dev, std::unique_lock<std::mutex> &lock, bool &fOk,
                       std::string &szErr)
{
    BOARD &bd = dev.bd;
    uint64_t v = 0;
    fOk = true;
    if (szCmd == "STATE") {
        // A host may have sent a release or close without waiting for the answer. Settling first
        // lets such requests take effect, so the claim and the number of connections come out as
        // the host expects. No connection is asking, hence the null.
        bus.SettleL(lock, dev, nullptr, false);
        // Settling takes the lock so that it can be released meanwhile, and long work may then
        // have started on the board. The earlier wait in FBoardCommand is no longer enough.
        bus.AwaitIdleL(lock, dev);
        fOk = FState(dev);
    }
    else if (szCmd == "MEM")
        fOk = FMem(dev, szErr);
    else if (szCmd == "FPGA")
        fOk = FFpga(dev, szErr);
    else if (szCmd == "CFGDATA")
        fOk = FCfgData(dev, szErr);
    else if (szCmd == "CPLD" || szCmd == "CPLDROW" || szCmd == "PROM" || szCmd == "PROMMEM") {
        std::vector<std::string> rgszData;
        bool fKnown = false;
        // fKnown is not looked at, since the condition above has already picked the four commands
        // concerned.
        fOk = FIscInspect(bd, rgszArg, rgszData, fKnown, szErr);
        for (auto &sz : rgszData)
            Data(sz);
    }
    else if (szCmd == "LOG")
        for (auto &sz : dev.fw.rgszLog)
            Data(sz);
    else if (szCmd == "REGS")
        Data(SzHex(bd.regs.Rgb(), 256));
    else if (szCmd == "REGSTREAM" && FNum(2, v) && v < 256)
        Data(SzHex(bd.regs.RgbStream(uint8_t(v)).data(), bd.regs.RgbStream(uint8_t(v)).size()));
    else if (szCmd == "TAP") {
        Data(std::string("state ") + SzTapState(bd.chain.Tap()));
        Data("clocks " + std::to_string(bd.chain.Cclk()));
        // The positions printed here are the ones the FPGA and CFGDATA commands take as their
        // index.
        for (size_t idev = 0; idev < bd.chain.Cdev(); idev++)
            Data("dev " + std::to_string(idev) + " " + bd.chain.Pjdev(idev)->SzDescribe());
    } else if (szCmd == "RAILS") {
        for (auto &rail : bd.rgrail)
            Data(rail.szLabel + " " + std::to_string(rail.kV) + " " + std::to_string(rail.kI) + " " +
                 std::to_string(rail.rawV) + " " + std::to_string(rail.rawI));
    } else if (szCmd == "SINK")
        Data(SzHex(bd.stream.rgbSink.data(), bd.stream.rgbSink.size()));
    else if (szCmd == "ACCOUNTS")
        for (auto &acct : bd.rgacct)
            Data(acct.szName + " " + std::to_string(acct.attr) + " " + acct.szPassword);
    else
        return false;
    return true;
}

// Returns true when the change was made. Unknown commands and bad arguments both give false
// without a text of their own, so FBoardCommand tries its remaining handlers and then reports the
// error.
bool CONTROL::FChange(const std::string &szCmd, DEVICE &dev)
{
    BOARD &bd = dev.bd;
    // The conditions below parse the arguments as they test them, so a branch runs when its whole
    // line is valid and a bad argument changes nothing on the board.
    uint64_t v1 = 0, v2 = 0;
    uint32_t rawV = 0, rawI = 0;
    std::vector<uint8_t> rgb;
    if (szCmd == "PLUG")
        bus.PlugL(dev);
    else if (szCmd == "UNPLUG")
        bus.UnplugL(dev);
    else if (szCmd == "RENUMERATE")
        bus.RenumerateL(dev, false);
    else if (szCmd == "LOGCLEAR")
        dev.fw.rgszLog.clear();
    else if (szCmd == "SINKCLEAR") {
        bd.stream.rgbSink.clear();
        bd.stream.FlushLoop();
    }
    else if (szCmd == "SETREG" && FNum(2, v1) && FNum(3, v2) && v1 < 256)
        bd.regs.FServes() ? bd.regs.Put(uint8_t(v1), uint8_t(v2)) : bd.regs.Poke(uint8_t(v1), uint8_t(v2));
    else if (szCmd == "REGFEED" && rgszArg.size() == 4 && FNum(2, v1) && v1 < 256 && FParseHex(rgszArg[3], rgb))
        bd.regs.Feed(uint8_t(v1), rgb);
    else if (szCmd == "JTAGPROPS" && FNum(2, v1) && v1 <= 0xFFFFFFFFull)
        bd.dprpJtag = uint32_t(v1);
    else if (szCmd == "SETRAIL" && rgszArg.size() == 5 && FNum(2, v1) && FRaw32(3, rawV) && FRaw32(4, rawI) &&
             v1 < bd.rgrail.size()) {
        // The index was checked against the number of rails in the condition. The two raw readings
        // change, while the factors kV and kI stay.
        bd.rgrail[v1].rawV = rawV;
        bd.rgrail[v1].rawI = rawI;
    } else if (szCmd == "SOURCE" && rgszArg.size() == 3 && rgszArg[2] == "loopback") {
        // The loop is flushed on a change of source in either direction, so the new source starts
        // without loop data from before.
        bd.stream.fLoopback = true;
        bd.stream.FlushLoop();
    } else if (szCmd == "SOURCE" && rgszArg.size() == 4 && rgszArg[2] == "pattern" && FNum(3, v1)) {
        bd.stream.fLoopback = false;
        bd.stream.FlushLoop();
        bd.stream.bPattern = uint8_t(v1);
    } else if (szCmd == "POKE" && rgszArg.size() == 5 && rgszArg[2] == "e2prom" && FNum(3, v1) &&
               FParseHex(rgszArg[4], rgb) && FInside(v1, rgb.size(), BOARD::cbE2prom))
        std::copy(rgb.begin(), rgb.end(), bd.rgbE2prom + v1);
    else
        return false;
    return true;
}

bool CONTROL::FBoardCommand(const std::string &szCmd, std::unique_lock<std::mutex> &lock, std::string &szErr)
{
    if (!FBoard(szErr))
        return false;
    DEVICE &dev = *pdev;
    // Everything below may look at or change the board: not while long
    // work runs on it.
    bus.AwaitIdleL(lock, dev);
    // WAIT and FAULT are recognised by name alone and report their own usage errors, so they
    // return directly and are not offered to the handlers below.
    if (szCmd == "WAIT")
        return FWait(dev, lock, szErr);
    if (szCmd == "FAULT")
        return FFault(dev, szErr);
    // Has no value yet: it is set by the handler that takes the command and read after that
    // handler has returned true.
    bool fOk;
    if (FInspect(szCmd, dev, lock, fOk, szErr))
        return fOk;
    if (FChange(szCmd, dev))
        return true;
    std::vector<std::string> rgszData;
    // Follows the convention of FInspect: true means the command was taken and fOk holds its
    // result. Data lines are passed on even when it failed.
    if (FDesignControl(dev.bd, szCmd, rgszArg, rgszData, fOk, szErr)) {
        for (auto &sz : rgszData)
            Data(sz);
        return fOk;
    }
    if (FFtdiControl(bus, dev, szCmd, rgszArg, rgszData, fOk, szErr)) {
        for (auto &sz : rgszData)
            Data(sz);
        return fOk;
    }
    szErr = "unknown command or bad arguments: " + szCmd;
    return false;
}

std::string CONTROL::SzRun(const std::string &szLine)
{
    std::istringstream iss(szLine);
    // The object lives as long as the connection, so the words and the output of the previous line
    // must be cleared.
    rgszArg.clear();
    std::string szArg;
    while (iss >> szArg)
        rgszArg.push_back(szArg);
    szOut.clear();
    // A blank line is answered too, so a client can count on one final line for each line it
    // sends. This needs no lock.
    if (rgszArg.empty())
        return "ERR empty command\n";
    std::string szCmd = rgszArg[0];
    // Just the command word is folded to upper case; board names and arguments keep their case.
    // Taking unsigned char keeps toupper defined for bytes above 127.
    std::transform(szCmd.begin(), szCmd.end(), szCmd.begin(), [](unsigned char ch) { return char(toupper(ch)); });
    std::string szErr;
    bool fOk = true;
    // Held until the answer is built, so its data lines show one moment of the board unless a
    // handler waits and lets go of the lock in between.
    std::unique_lock<std::mutex> lock(bus.mtx);
    // Does nothing more than get the lock, so the OK also shows that the bus lock can be had.
    if (szCmd == "PING") {
    } else if (szCmd == "QUIT") {
        // The answer to QUIT is still sent, because ServeControl tests the flag before reading the
        // next line.
        fQuit = true;
    } else if (szCmd == "BOARDS") {
        // Does not wait for busy boards, so the list comes back even during long work on one of
        // them.
        for (auto &pdevAll : bus.rgpdev)
            Data(pdevAll->bd.cfg.szName + " " + pdevAll->SzPath() + " " + (pdevAll->FPresent() ? "present" : "absent") +
                 " " + pdevAll->bd.ident.szSerial);
    } else {
        fOk = FBoardCommand(szCmd, lock, szErr);
        // The command may have changed what a transfer in flight is waiting for, so the board is
        // pumped before the answer goes out. A failed command skips this, and pdev may then be
        // null.
        if (fOk && pdev) {
            bus.AwaitIdleL(lock, *pdev);    // a wait above let others on
            bus.PumpL(*pdev);
        }
    }
    return szOut + (fOk ? "OK\n" : "ERR " + szErr + "\n");
}

} // namespace

// Runs until the flag is set, no further line can be received or the answer cannot be sent. The
// flag is tested between lines, so a call waiting in FRecvLine does not notice it by itself. The
// socket is not closed here.
void ServeControl(BUS &bus, int sock, std::atomic<bool> &fQuit)
{
    // One object per connection keeps the words and output of different clients apart; what they
    // share is the bus, guarded by its lock.
    CONTROL control(bus, fQuit);
    std::string szLine;
    while (!fQuit && FRecvLine(sock, szLine)) {
        std::string szAnswer = control.SzRun(szLine);
        if (!FSendAll(sock, szAnswer.data(), szAnswer.size()))
            break;
    }
}

} // namespace sim
