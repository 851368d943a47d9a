// config.cpp - reader of the board configuration file.
//
// One directive per line: a keyword and its values, '#' starts a comment.
// "board NAME" starts a board; every other directive belongs to the last
// board started. Text values (names) take the rest of the line.

#include "config.h"
#include "../net/netcfg.h"
#include "../model/cfgpacket.h"
#include "../model/xc2c.h"
#include "../model/xcf.h"
#include "../model/xcfp.h"

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>

namespace sim {

namespace {

// Turns the text of a configuration file into a list of board configurations. FLoadConfig reads
// the file and FParseConfig cuts its lines into LINE records, which FDirective takes one at a
// time: "board" appends a configuration, and other keywords change the last one appended, so the
// order of lines matters. FBoardDirective looks the keyword up in a table that names either a
// handler for the whole line or one for a list of numbers, and offers unknown keywords to the
// network reader and then the FTDI reader. Handlers return false with a reason, and the first such
// line ends the parse with its line number put in front.
struct LINE {
    std::string szKey;
    std::vector<std::string> rgszArg;
    std::string szRest;     // everything after the keyword, trimmed
};

// Carriage returns count as blanks, so a file with CR LF line ends reads like one with plain line
// feeds. A string of blanks comes back empty.
std::string SzTrim(const std::string &sz)
{
    size_t ichFirst = sz.find_first_not_of(" \t\r");
    if (ichFirst == std::string::npos)
        return "";
    size_t ichLast = sz.find_last_not_of(" \t\r");
    return sz.substr(ichFirst, ichLast - ichFirst + 1);
}

// Returns false when nothing is left after the comment is cut. Arguments are appended, so the
// caller must pass a fresh LINE.
bool FParseLine(const std::string &szLine, LINE &line)
{
    // Without a '#' find gives npos and substr keeps the whole line. The cut is made wherever the
    // '#' stands, so a name or password cannot contain one.
    std::string sz = szLine.substr(0, szLine.find('#'));
    sz = SzTrim(sz);
    if (sz.empty())
        return false;
    std::istringstream iss(sz);
    iss >> line.szKey;
    std::string szArg;
    while (iss >> szArg)
        line.rgszArg.push_back(szArg);
    // sz is trimmed, so the keyword starts at 0 and its length is where the rest begins. "product
    // My  Board # x" gives the arguments "My" and "Board", but szRest "My  Board" with its inner
    // blanks kept.
    line.szRest = SzTrim(sz.substr(line.szKey.size()));
    return true;
}

// Base 0 lets the prefix choose: "0x10" is 16, "010" is 8 and "10" is 10. The end pointer must
// reach the terminator, so "12x" is refused.
bool FNumber(const std::string &sz, uint64_t &v)
{
    // strtoull would read an empty string as 0 with the end pointer at the terminator, which the
    // test below would accept.
    if (sz.empty())
        return false;
    char *pchEnd = nullptr;
    // strtoull sets errno on overflow but does not clear it on success, so an old value would make
    // a good number fail.
    errno = 0;
    v = strtoull(sz.c_str(), &pchEnd, 0);
    return errno == 0 && *pchEnd == 0;
}

// Matches exact lower-case words. f is left alone when the word is not one of the six.
bool FYesNo(const std::string &sz, bool &f)
{
    if (sz == "yes" || sz == "1" || sz == "on") {
        f = true;
        return true;
    }
    if (sz == "no" || sz == "0" || sz == "off") {
        f = false;
        return true;
    }
    return false;
}

// cMin is a lower bound: further values are converted and passed on too, which is how directives
// get optional values. Results are appended to rgv, and after a failure rgv may hold the numbers
// before the bad one.
bool FNums(const LINE &line, size_t cMin, std::vector<uint64_t> &rgv, std::string &szErr)
{
    if (line.rgszArg.size() < cMin) {
        szErr = "'" + line.szKey + "' needs " + std::to_string(cMin) + " value(s)";
        return false;
    }
    for (auto &szArg : line.rgszArg) {
        uint64_t v;
        if (!FNumber(szArg, v)) {
            szErr = "'" + szArg + "' is not a number";
            return false;
        }
        rgv.push_back(v);
    }
    return true;
}

// The numbers of cnum values from value iszFirst on; the caller has checked
// that the line has them.
bool FNumsAt(const LINE &line, size_t iszFirst, size_t cnum, std::vector<uint64_t> &rgv, std::string &szErr)
{
    LINE lineNums = line;
    // Working on a copy keeps the keyword for the error text while narrowing the arguments, so a
    // model name or label in front is not tried as a number.
    lineNums.rgszArg.assign(line.rgszArg.begin() + long(iszFirst), line.rgszArg.begin() + long(iszFirst + cnum));
    return FNums(lineNums, cnum, rgv, szErr);
}

// Handlers of the board directives. Each reads one line into the board's
// configuration; false with szErr for a wrong line.

template <std::string IDENT::*psz>
bool FIdentText(BOARDCFG &cfg, const LINE &line, std::string &)
{
    // The field is a template argument, so one function body serves several table entries, each
    // with its own instance. szRest is used to keep names of several words whole.
    cfg.ident.*psz = line.szRest;
    return true;
}

// Like FIdentText, instantiated once per switch, with the BOARDCFG member as template argument.
template <bool BOARDCFG::*pf>
bool FSwitch(BOARDCFG &cfg, const LINE &line, std::string &szErr)
{
    bool f;
    if (line.rgszArg.size() != 1 || !FYesNo(line.rgszArg[0], f)) {
        szErr = "'" + line.szKey + "' takes yes or no";
        return false;
    }
    // Stored after the word was recognised, so a wrong line leaves the configuration's earlier
    // value.
    cfg.*pf = f;
    return true;
}

// The length is that of the whole rest of the line, so blanks inside the serial number count
// towards the 12.
bool FSerial(BOARDCFG &cfg, const LINE &line, std::string &szErr)
{
    if (line.szRest.size() != 12) {
        szErr = "a serial number has 12 characters";
        return false;
    }
    cfg.ident.szSerial = line.szRest;
    return true;
}

bool FDesign(BOARDCFG &cfg, const LINE &line, std::string &)
{
    cfg.szDesign = line.szRest;
    return true;
}

bool FDesignOpt(BOARDCFG &cfg, const LINE &line, std::string &szErr)
{
    if (line.rgszArg.size() != 2) {
        szErr = "designopt takes a key and a value";
        return false;
    }
    // Options are collected in file order and a repeated key is kept as a further entry, not
    // merged.
    cfg.rgoptDesign.emplace_back(line.rgszArg[0], line.rgszArg[1]);
    return true;
}

// The value of a directive that takes one of a few names.
bool FNamed(const std::map<std::string, int> &mp, const LINE &line, int &v, std::string &szErr)
{
    // A missing or surplus value is treated like an unknown name, so both end in the same message,
    // which quotes the rest of the line.
    auto it = line.rgszArg.size() == 1 ? mp.find(line.rgszArg[0]) : mp.end();
    if (it == mp.end()) {
        szErr = "unknown " + line.szKey + " '" + line.szRest + "'";
        return false;
    }
    v = it->second;
    return true;
}

// The names map to int so that FNamed can serve different enums; the cast back is valid because
// the map holds CHIP values alone.
bool FChip(BOARDCFG &cfg, const LINE &line, std::string &szErr)
{
    static const std::map<std::string, int> mpchip = { { "fixed", chipFixed }, { "fx2", chipFx2 }, { "fx3", chipFx3 } };
    int v;
    if (!FNamed(mpchip, line, v, szErr))
        return false;
    cfg.chip = CHIP(v);
    return true;
}

bool FMode(BOARDCFG &cfg, const LINE &line, std::string &szErr)
{
    static const std::map<std::string, int> mpmode = {
        { "app", fwmApp }, { "blank", fwmBlank }, { "loader", fwmLoader }, { "boot", fwmFx3Boot } };
    int v;
    if (!FNamed(mpmode, line, v, szErr))
        return false;
    cfg.fwm = FWMODE(v);
    return true;
}

// jtag MODEL IDCODE IRLEN [IR_OF_IDCODE]: a device with IDCODE and BYPASS.
bool FJtag(BOARDCFG &cfg, const LINE &line, std::string &szErr)
{
    std::vector<uint64_t> rgv;
    if (line.rgszArg.size() < 3) {
        szErr = "'jtag' needs a model name, an IDCODE and an IR length";
        return false;
    }
    // The count is what follows the model name, so rgv[0] is the IDCODE, rgv[1] the IR length and
    // rgv[2], if present, the IDCODE instruction.
    if (!FNumsAt(line, 1, line.rgszArg.size() - 1, rgv, szErr))
        return false;
    // JTAG requires an instruction register of at least 2 bits. The upper bound is the width of
    // the 64-bit number in which an instruction is read.
    if (rgv[1] < 2 || rgv[1] > 64) {
        szErr = "IR length must be 2 to 64";
        return false;
    }
    JDEVCFG jdevcfg;
    jdevcfg.szModel = line.rgszArg[0];
    jdevcfg.idcode = uint32_t(rgv[0]);
    jdevcfg.cbitIr = unsigned(rgv[1]);
    // With three arguments rgv has two entries and the IDCODE instruction is 1.
    jdevcfg.irIdcode = rgv.size() > 2 ? rgv[2] : 1;
    cfg.rgjdevcfg.push_back(jdevcfg);
    return true;
}

// cpld MODEL IDCODE / prom MODEL IDCODE: a CoolRunner-II CPLD or a Platform
// Flash PROM with its programmable array (IR 8; IR 16 for the XCFxxP).
bool FIscDevice(BOARDCFG &cfg, const LINE &line, std::string &szErr)
{
    std::vector<uint64_t> rgv;
    // One handler serves both keywords, and the keyword decides which part tables are asked and
    // which instruction set applies.
    bool fCpld = line.szKey == "cpld";
    // The part name is looked up while reading, so an unknown part is reported with its line
    // number. A PROM passes when either of the two PROM families knows it.
    if (line.rgszArg.size() != 2 ||
        (fCpld ? PgeomXc2c(line.rgszArg[0]) == nullptr
               : PgeomXcf(line.rgszArg[0]) == nullptr && !XCFP::FKnown(line.rgszArg[0]))) {
        szErr = fCpld ? "'cpld' needs a CoolRunner-II part (XC2C32A ... XC2C512) and an IDCODE"
                      : "'prom' needs a Platform Flash part (XCF01S ... XCF04S, XCF08P ... XCF32P) and an IDCODE";
        return false;
    }
    if (!FNumsAt(line, 1, 1, rgv, szErr))
        return false;
    JDEVCFG jdevcfg;
    jdevcfg.szModel = line.rgszArg[0];
    jdevcfg.idcode = uint32_t(rgv[0]);
    // The check above let both PROM families through, so the family is asked again here; CPLDs and
    // the smaller PROMs get 8 bits.
    jdevcfg.cbitIr = XCFP::FKnown(jdevcfg.szModel) ? 16 : 8;
    jdevcfg.irIdcode = fCpld ? 0x01 : 0xFE;
    // The keyword itself becomes the kind, "cpld" or "prom". The jtag and fpga handlers do not set
    // szKind.
    jdevcfg.szKind = line.szKey;
    cfg.rgjdevcfg.push_back(jdevcfg);
    return true;
}

// fpga MODEL IDCODE IRLEN FAMILY: a Xilinx FPGA with configuration logic.
bool FFpga(BOARDCFG &cfg, const LINE &line, std::string &szErr)
{
    std::vector<uint64_t> rgv;
    XFAM xfam;
    // xfam serves just to check the name: the configuration stores the family as text further
    // down.
    if (line.rgszArg.size() != 4 || !FXfamFromSz(line.rgszArg[3], xfam)) {
        szErr = "'fpga' needs a model name, an IDCODE, an IR length and a family (s3, s3e, s3a, s6)";
        return false;
    }
    // Takes the IDCODE and IR length, arguments 1 and 2. The family in argument 3 is a word and
    // would fail the number check.
    if (!FNumsAt(line, 1, 2, rgv, szErr))
        return false;
    // Even the shortest length allowed here has room for the IDCODE instruction 0x09 set below,
    // which needs 4 bits.
    if (rgv[1] < 6 || rgv[1] > 64) {
        szErr = "an FPGA's IR length must be 6 to 64";
        return false;
    }
    JDEVCFG jdevcfg;
    jdevcfg.szModel = line.rgszArg[0];
    jdevcfg.idcode = uint32_t(rgv[0]);
    jdevcfg.cbitIr = unsigned(rgv[1]);
    jdevcfg.irIdcode = 0x09;
    jdevcfg.szFamily = line.rgszArg[3];
    cfg.rgjdevcfg.push_back(jdevcfg);
    return true;
}

// The label is one word, since it is a single argument. The numbers are handed over by position,
// so their order in the file must match the rail type's order of values.
bool FRail(BOARDCFG &cfg, const LINE &line, std::string &szErr)
{
    std::vector<uint64_t> rgv;
    if (line.rgszArg.size() != 5) {
        szErr = "'rail' needs a label and four numbers";
        return false;
    }
    if (!FNumsAt(line, 1, 4, rgv, szErr))
        return false;
    cfg.rgrail.push_back({ line.rgszArg[0], uint32_t(rgv[0]), uint32_t(rgv[1]), uint32_t(rgv[2]), uint32_t(rgv[3]) });
    return true;
}

// The fields are split at blanks, so neither the name nor the password can contain one.
bool FAccount(BOARDCFG &cfg, const LINE &line, std::string &szErr)
{
    uint64_t attr;
    if (line.rgszArg.size() != 3 || !FNumber(line.rgszArg[2], attr)) {
        szErr = "'account' needs a name, a password and an attribute";
        return false;
    }
    cfg.rgacct.push_back({ line.rgszArg[0], line.rgszArg[1], uint8_t(attr) });
    return true;
}

// Handler of a directive whose values are all numbers, at least as many as
// its table entry asks; rgv holds them.
using PFNNUMS = void (*)(BOARDCFG &cfg, const std::vector<uint64_t> &rgv);
using PFNLINE = bool (*)(BOARDCFG &cfg, const LINE &line, std::string &szErr);

// When pfnLine is set, the other two fields are not looked at. When it is null, pfnNums must be
// set, because FBoardDirective calls it without a test.
struct DIRECTIVE {
    const char *szKey;
    PFNLINE pfnLine;            // reads the line itself; nullptr: pfnNums
    size_t cnumMin;             // numbers pfnNums needs at least
    PFNNUMS pfnNums;
};

// The board directives (sim/README.md). Those of the board's network side
// (net...) and of its FTDI chip (ftdi...) are read by their own readers.
const DIRECTIVE rgdirective[] = {
    { "serial", FSerial, 0, nullptr },
    { "user", FIdentText<&IDENT::szUser>, 0, nullptr },
    { "product", FIdentText<&IDENT::szProduct>, 0, nullptr },
    { "mac", FIdentText<&IDENT::szMac>, 0, nullptr },
    { "usbproduct", FIdentText<&IDENT::szUsbProduct>, 0, nullptr },
    { "usbbootproduct", FIdentText<&IDENT::szUsbBootProduct>, 0, nullptr },
    { "oldversion", FIdentText<&IDENT::szOldVersion>, 0, nullptr },
    { "design", FDesign, 0, nullptr },
    { "designopt", FDesignOpt, 0, nullptr },
    { "chip", FChip, 0, nullptr },
    { "mode", FMode, 0, nullptr },
    { "legacyblock", FSwitch<&BOARDCFG::fLegacyBlock>, 0, nullptr },
    { "plugged", FSwitch<&BOARDCFG::fPlugged>, 0, nullptr },
    { "fullspeed", FSwitch<&BOARDCFG::fFullSpeed>, 0, nullptr },
    { "auth", FSwitch<&BOARDCFG::fAuth>, 0, nullptr },
    { "jtag", FJtag, 0, nullptr },
    { "cpld", FIscDevice, 0, nullptr },
    { "prom", FIscDevice, 0, nullptr },
    { "fpga", FFpga, 0, nullptr },
    { "rail", FRail, 0, nullptr },
    { "account", FAccount, 0, nullptr },
    { "legacypdid", nullptr, 1,
      [](BOARDCFG &cfg, const std::vector<uint64_t> &rgv) {
          // The flag records that a value was given, so a legacy PDID of 0 differs from none at
          // all.
          cfg.fLegacyPdid = true;
          cfg.pdidLegacy = uint32_t(rgv[0]);
      } },
    { "pdid", nullptr, 1,
      [](BOARDCFG &cfg, const std::vector<uint64_t> &rgv) { cfg.ident.pdid = uint32_t(rgv[0]); } },
    { "fwver", nullptr, 1,
      [](BOARDCFG &cfg, const std::vector<uint64_t> &rgv) { cfg.ident.fwver = uint16_t(rgv[0]); } },
    { "fwverrom", nullptr, 1,
      [](BOARDCFG &cfg, const std::vector<uint64_t> &rgv) { cfg.ident.fwverRom = uint16_t(rgv[0]); } },
    { "revid", nullptr, 1, [](BOARDCFG &cfg, const std::vector<uint64_t> &rgv) { cfg.revid = uint8_t(rgv[0]); } },
    { "jtagprops", nullptr, 1,
      [](BOARDCFG &cfg, const std::vector<uint64_t> &rgv) { cfg.dprpJtag = uint32_t(rgv[0]); } },
    { "caps", nullptr, 2,
      [](BOARDCFG &cfg, const std::vector<uint64_t> &rgv) {
          // The public capabilities come first in the line, then the private ones.
          cfg.ident.dcapPub = uint32_t(rgv[0]);
          cfg.ident.dcapPriv = uint32_t(rgv[1]);
      } },
    { "usb", nullptr, 2,
      [](BOARDCFG &cfg, const std::vector<uint64_t> &rgv) {
          cfg.ident.vid = uint16_t(rgv[0]);
          cfg.ident.pid = uint16_t(rgv[1]);
      } },
    { "streamprops", nullptr, 0,
      [](BOARDCFG &cfg, const std::vector<uint64_t> &rgv) {
          // The line replaces the list instead of adding to it. With a minimum of 0 numbers, a
          // bare "streamprops" leaves an empty list.
          cfg.rgdprpStream.clear();
          for (uint64_t v : rgv)
              cfg.rgdprpStream.push_back(uint32_t(v));
      } },
};

// Keywords are compared exactly, upper and lower case included. Null means the keyword is not in
// the table, which is not yet an error.
const DIRECTIVE *PdirectiveFromSz(const std::string &szKey)
{
    for (const DIRECTIVE &directive : rgdirective)
        if (szKey == directive.szKey)
            return &directive;
    return nullptr;
}

// The table is asked first, so a keyword in it hides the same keyword of the network or FTDI
// reader.
bool FBoardDirective(BOARDCFG &cfg, const LINE &line, std::string &szErr)
{
    if (const DIRECTIVE *pdirective = PdirectiveFromSz(line.szKey)) {
        if (pdirective->pfnLine)
            return pdirective->pfnLine(cfg, line, szErr);
        std::vector<uint64_t> rgv;
        if (!FNums(line, pdirective->cnumMin, rgv, szErr))
            return false;
        pdirective->pfnNums(cfg, rgv);
        return true;
    }
    // The two outside readers answer in two ways: false is a wrong line with szErr set, while true
    // with fTaken still false means the keyword is not theirs.
    bool fTaken = false;
    if (!FParseNetLine(cfg.net, line.szKey, line.rgszArg, fTaken, szErr))
        return false;
    // Skipped once the network reader has taken the line, so a line is handled by one reader.
    if (!fTaken && !FFtdiDirective(cfg.ftdi, line.szKey, line.rgszArg, line.szRest, fTaken, szErr))
        return false;
    if (fTaken)
        return true;
    szErr = "unknown directive '" + line.szKey + "'";
    return false;
}

bool FDirective(std::vector<BOARDCFG> &rgcfg, const LINE &line, std::string &szErr)
{
    if (line.szKey == "board") {
        if (line.rgszArg.size() != 1) {
            szErr = "'board' needs one name";
            return false;
        }
        // Names must be unique because the control channel finds a board by its name.
        for (auto &cfg : rgcfg)
            if (cfg.szName == line.rgszArg[0]) {
                szErr = "board '" + line.rgszArg[0] + "' defined twice";
                return false;
            }
        rgcfg.emplace_back();
        rgcfg.back().szName = line.rgszArg[0];
        return true;
    }
    // Guards the back() below, which is undefined on an empty vector.
    if (rgcfg.empty()) {
        szErr = "'" + line.szKey + "' before the first 'board'";
        return false;
    }
    return FBoardDirective(rgcfg.back(), line, szErr);
}

} // namespace

bool FParseConfig(const std::string &szText, std::vector<BOARDCFG> &rgcfg, std::string &szErr)
{
    // Whatever the caller had in the list is dropped, also when the parse fails; after a failure
    // the list holds the boards begun so far.
    rgcfg.clear();
    std::istringstream iss(szText);
    std::string szLine;
    int iline = 0;
    while (std::getline(iss, szLine)) {
        // Counted before blank and comment lines are skipped, so the number in a message matches
        // the one an editor shows, starting at 1.
        iline++;
        LINE line;
        if (!FParseLine(szLine, line))
            continue;
        std::string szWhy;
        if (!FDirective(rgcfg, line, szWhy)) {
            szErr = "line " + std::to_string(iline) + ": " + szWhy;
            return false;
        }
    }
    // An empty file, or one with nothing but comments, passes the loop without an error and is
    // refused here.
    if (rgcfg.empty()) {
        szErr = "no board defined";
        return false;
    }
    return true;
}

bool FLoadConfig(const std::string &szPath, std::vector<BOARDCFG> &rgcfg, std::string &szErr)
{
    std::ifstream ifs(szPath);
    if (!ifs) {
        szErr = "cannot open " + szPath;
        return false;
    }
    std::stringstream ss;
    // For an empty file this sets the fail bit of ss, which does no harm: str() still gives an
    // empty text and FParseConfig reports that no board is defined.
    ss << ifs.rdbuf();
    return FParseConfig(ss.str(), rgcfg, szErr);
}

} // namespace sim
