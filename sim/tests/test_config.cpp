// test_config.cpp - the configuration reader.

#include "server/config.h"

#include <gtest/gtest.h>

using namespace sim;

namespace {

// Parses two boards from one text: the first sets many directives together, the second has only
// its name line. That checks both that settings land side by side and that board one's values do
// not carry over into board two.
TEST(Config, FullBoard)
{
    std::vector<BOARDCFG> rgcfg;
    std::string szErr;
    // The text mixes forms the reader must accept: a whole line of comment, a comment after a
    // value, values with spaces in them, and numbers in hex or decimal. The indentation is free
    // too, as other tests here write directives at the start of the line.
    ASSERT_TRUE(FParseConfig("# comment\n"
                             "board one\n"
                             "  serial 210183ABCDEF   # trailing comment\n"
                             "  user My Board\n"
                             "  product VCabUsb1 V2.0\n"
                             "  pdid 0x00500106\n"
                             "  fwver 0x0305\n"
                             "  caps 0x801 0x10\n"
                             "  usb 0xFFF0 7\n"
                             "  chip fx2\n"
                             "  mode loader\n"
                             "  jtag DEV0 0x01C22093 6 9\n"
                             "  jtag DEV1 0x05045093 8\n"
                             "  streamprops 1 2 3\n"
                             "  rail VCC 10 20 30 40\n"
                             "  account bob pw 5\n"
                             "  plugged no\n"
                             "  legacypdid 0x30100203\n"
                             "board two\n",
                             rgcfg, szErr))
        << szErr;
    // Fatal on purpose, since the checks below index both entries.
    ASSERT_EQ(rgcfg.size(), 2u);
    const BOARDCFG &cfg = rgcfg[0];
    EXPECT_EQ(cfg.szName, "one");
    // The serial's line ends in spaces and a comment, so this exact match holds only if both are
    // cut from the value.
    EXPECT_EQ(cfg.ident.szSerial, "210183ABCDEF");
    // The value is the rest of the line, not its first word, so the space inside the name
    // survives.
    EXPECT_EQ(cfg.ident.szUser, "My Board");
    EXPECT_EQ(cfg.ident.szProduct, "VCabUsb1 V2.0");
    EXPECT_EQ(cfg.ident.pdid, 0x00500106u);
    EXPECT_EQ(cfg.ident.fwver, 0x0305);
    EXPECT_EQ(cfg.ident.dcapPub, 0x801u);
    EXPECT_EQ(cfg.ident.dcapPriv, 0x10u);
    // The second number of the usb line, written in decimal next to a hex first one.
    EXPECT_EQ(cfg.ident.pid, 7);
    EXPECT_EQ(cfg.chip, chipFx2);
    EXPECT_EQ(cfg.fwm, fwmLoader);
    ASSERT_EQ(cfg.rgjdevcfg.size(), 2u);
    // The last number of a jtag line is optional: DEV0 gives 9 and gets 9, while DEV1 stops after
    // its IR length of 8 and gets 1.
    EXPECT_EQ(cfg.rgjdevcfg[0].irIdcode, 9u);
    EXPECT_EQ(cfg.rgjdevcfg[1].irIdcode, 1u);
    EXPECT_EQ(cfg.rgjdevcfg[1].cbitIr, 8u);
    EXPECT_EQ(cfg.rgdprpStream, (std::vector<uint32_t>{ 1, 2, 3 }));
    ASSERT_EQ(cfg.rgrail.size(), 1u);
    // Takes the last of the rail's four numbers, 10 20 30 40, so a shifted or swapped field would
    // show here.
    EXPECT_EQ(cfg.rgrail[0].rawI, 40u);
    ASSERT_EQ(cfg.rgacct.size(), 1u);
    EXPECT_EQ(cfg.rgacct[0].attr, 5);
    EXPECT_FALSE(cfg.fPlugged);
    // The flag is kept apart from the value, so a board without the directive can be told from one
    // that gives a number; board two below has it false.
    EXPECT_TRUE(cfg.fLegacyPdid);
    EXPECT_EQ(cfg.pdidLegacy, 0x30100203u);
    EXPECT_FALSE(rgcfg[1].fLegacyPdid);
    EXPECT_TRUE(rgcfg[1].fPlugged);
}

// The jtag and fpga lines go into one list in the order they are written, because a device's index
// is its place in the chain. A reader that collected the fpga devices separately, or put them
// first, would fail the index checks below.
TEST(Config, FpgaDevicesKeepTheirChainPosition)
{
    std::vector<BOARDCFG> rgcfg;
    std::string szErr;
    ASSERT_TRUE(FParseConfig("board f\n"
                             "  jtag XCF04S 0x05046093 8 0xFE\n"
                             "  fpga XC6SLX9 0x24001093 6 s6\n"
                             "  fpga XC3S200A 0x02218093 8 s3a\n",
                             rgcfg, szErr))
        << szErr;
    const auto &rgjdevcfg = rgcfg[0].rgjdevcfg;
    ASSERT_EQ(rgjdevcfg.size(), 3u);
    EXPECT_EQ(rgjdevcfg[0].szFamily, "");
    EXPECT_EQ(rgjdevcfg[1].szModel, "XC6SLX9");
    EXPECT_EQ(rgjdevcfg[1].idcode, 0x24001093u);
    EXPECT_EQ(rgjdevcfg[1].cbitIr, 6u);
    EXPECT_EQ(rgjdevcfg[1].szFamily, "s6");
    EXPECT_EQ(rgjdevcfg[2].cbitIr, 8u);
    EXPECT_EQ(rgjdevcfg[2].szFamily, "s3a");
}

// Reads the real default boards file through the path the build defines, so the counts below are
// tied to its contents: adding a board, device or rail there means changing them here.
TEST(Config, DefaultBoardsFile)
{
    std::vector<BOARDCFG> rgcfg;
    std::string szErr;
    ASSERT_TRUE(FLoadConfig(KORSIM_DEFAULT_CFG, rgcfg, szErr)) << szErr;
    ASSERT_EQ(rgcfg.size(), 2u);
    EXPECT_EQ(rgcfg[0].rgjdevcfg.size(), 2u);
    EXPECT_EQ(rgcfg[0].rgrail.size(), 4u);
    EXPECT_EQ(rgcfg[1].chip, chipFx2);
    // The failing load reuses the filled list, and only the result and the message are checked,
    // not what is left in the list.
    EXPECT_FALSE(FLoadConfig("/nonexistent/korsim.cfg", rgcfg, szErr));
    EXPECT_NE(szErr.find("cannot open"), std::string::npos);
}

// Each directive of the configuration language once, with a value other
// than its default, and where that value must land.
struct DIRECTIVECASE {
    // The directive alone; the test puts a board line before it and a newline after it.
    const char *szLine;
    // A plain function pointer, so a row's lambda can capture nothing and must judge by the board
    // it is given.
    bool (*pfnLanded)(const BOARDCFG &cfg);
};

// Each row is parsed as a board of its own, so a value can come only from that row's line or from
// a default. A new directive needs one more row.
TEST(Config, EveryDirectiveReachesItsSetting)
{
    // Some rows check a conversion as well as a copy: FTDI channel letters become indexes from
    // zero, so B gives 1 and A C gives 0 and 2.
    const DIRECTIVECASE rgcase[] = {
        { "serial 210183ABCDEF", [](const BOARDCFG &cfg) { return cfg.ident.szSerial == "210183ABCDEF"; } },
        { "user Bench Board", [](const BOARDCFG &cfg) { return cfg.ident.szUser == "Bench Board"; } },
        { "product Board X1", [](const BOARDCFG &cfg) { return cfg.ident.szProduct == "Board X1"; } },
        { "usbproduct USB Name", [](const BOARDCFG &cfg) { return cfg.ident.szUsbProduct == "USB Name"; } },
        { "usbbootproduct Boot Name", [](const BOARDCFG &cfg) { return cfg.ident.szUsbBootProduct == "Boot Name"; } },
        { "oldversion V 1.2", [](const BOARDCFG &cfg) { return cfg.ident.szOldVersion == "V 1.2"; } },
        { "mac 00:11:22:33:44:55", [](const BOARDCFG &cfg) { return cfg.ident.szMac == "00:11:22:33:44:55"; } },
        { "pdid 0x00500106", [](const BOARDCFG &cfg) { return cfg.ident.pdid == 0x00500106u; } },
        { "fwver 0x0201", [](const BOARDCFG &cfg) { return cfg.ident.fwver == 0x0201; } },
        { "fwverrom 0", [](const BOARDCFG &cfg) { return cfg.ident.fwverRom == 0; } },
        { "caps 0x801 0x10",
          [](const BOARDCFG &cfg) { return cfg.ident.dcapPub == 0x801u && cfg.ident.dcapPriv == 0x10u; } },
        { "usb 0x1234 0x5678", [](const BOARDCFG &cfg) { return cfg.ident.vid == 0x1234 && cfg.ident.pid == 0x5678; } },
        { "chip fx3", [](const BOARDCFG &cfg) { return cfg.chip == chipFx3; } },
        { "mode boot", [](const BOARDCFG &cfg) { return cfg.fwm == fwmFx3Boot; } },
        { "revid 4", [](const BOARDCFG &cfg) { return cfg.revid == 4; } },
        { "legacyblock yes", [](const BOARDCFG &cfg) { return cfg.fLegacyBlock; } },
        { "legacypdid 0x30100203",
          [](const BOARDCFG &cfg) { return cfg.fLegacyPdid && cfg.pdidLegacy == 0x30100203u; } },
        { "plugged no", [](const BOARDCFG &cfg) { return !cfg.fPlugged; } },
        { "fullspeed yes", [](const BOARDCFG &cfg) { return cfg.fFullSpeed; } },
        { "jtag DEV 0x01C22093 6 9",
          [](const BOARDCFG &cfg) {
              // The size is tested first in the chain of conditions, so an empty list makes the
              // row fail instead of indexing past its end.
              return cfg.rgjdevcfg.size() == 1 && cfg.rgjdevcfg[0].szModel == "DEV" &&
                     cfg.rgjdevcfg[0].idcode == 0x01C22093u && cfg.rgjdevcfg[0].cbitIr == 6 &&
                     cfg.rgjdevcfg[0].irIdcode == 9;
          } },
        { "fpga XC3S500E 0x01C22093 6 s3e",
          [](const BOARDCFG &cfg) {
              // The fpga line gives only the IR length 6 and the family, so the IDCODE instruction
              // 0x09 has to be supplied by the reader.
              return cfg.rgjdevcfg.size() == 1 && cfg.rgjdevcfg[0].szFamily == "s3e" &&
                     cfg.rgjdevcfg[0].irIdcode == 0x09;
          } },
        { "cpld XC2C64A 0x06E5E093",
          [](const BOARDCFG &cfg) {
              // A cpld line has no IR length field; the 8 must come from the reader.
              return cfg.rgjdevcfg.size() == 1 && cfg.rgjdevcfg[0].szKind == "cpld" && cfg.rgjdevcfg[0].cbitIr == 8;
          } },
        { "prom XCF32P 0x05059093",
          [](const BOARDCFG &cfg) {
              // Likewise no length is written for the prom, and 16 is expected, so it differs by
              // device and not just by kind of directive.
              return cfg.rgjdevcfg.size() == 1 && cfg.rgjdevcfg[0].szKind == "prom" && cfg.rgjdevcfg[0].cbitIr == 16;
          } },
        { "jtagprops 0x20003", [](const BOARDCFG &cfg) { return cfg.dprpJtag == 0x20003u; } },
        { "streamprops 5 6", [](const BOARDCFG &cfg) { return cfg.rgdprpStream == std::vector<uint32_t>{ 5, 6 }; } },
        { "rail VCCINT 1 2 3 4",
          [](const BOARDCFG &cfg) { return cfg.rgrail.size() == 1 && cfg.rgrail[0].szLabel == "VCCINT"; } },
        { "account bob secret 3",
          [](const BOARDCFG &cfg) { return cfg.rgacct.size() == 1 && cfg.rgacct[0].szPassword == "secret"; } },
        { "auth yes", [](const BOARDCFG &cfg) { return cfg.fAuth; } },
        { "design refio", [](const BOARDCFG &cfg) { return cfg.szDesign == "refio"; } },
        { "designopt switches 0x5A",
          [](const BOARDCFG &cfg) {
              // The option's value stays text as written, 0x5A, and is not turned into a number.
              return cfg.rgoptDesign.size() == 1 && cfg.rgoptDesign[0].first == "switches" &&
                     cfg.rgoptDesign[0].second == "0x5A";
          } },
        { "ftdi 4232h", [](const BOARDCFG &cfg) { return cfg.ftdi.ftt == ftt4232h; } },
        { "ftdidesc Bench FT", [](const BOARDCFG &cfg) { return cfg.ftdi.szDescription == "Bench FT"; } },
        { "ftdimfr Maker", [](const BOARDCFG &cfg) { return cfg.ftdi.szManufacturer == "Maker"; } },
        { "ftdiloc 0x100", [](const BOARDCFG &cfg) { return cfg.ftdi.locid == 0x100u; } },
        { "ftdijtag B", [](const BOARDCFG &cfg) { return cfg.ftdi.ichanJtag == 1; } },
        { "ftdififo A C", [](const BOARDCFG &cfg) { return cfg.ftdi.rgichanFifo == std::vector<int>{ 0, 2 }; } },
        { "ftdiword0 0x10", [](const BOARDCFG &cfg) { return cfg.ftdi.word0 == 0x10; } },
        { "ftdiua no", [](const BOARDCFG &cfg) { return !cfg.ftdi.fUserArea; } },
        { "net 127.0.0.2 4000",
          [](const BOARDCFG &cfg) { return cfg.net.szAddr == "127.0.0.2" && cfg.net.port == 4000; } },
        { "nettls plain", [](const BOARDCFG &cfg) { return cfg.net.tlsans == tlsansPlain; } },
        { "netdatatls off", [](const BOARDCFG &cfg) { return !cfg.net.fDataTls; } },
        { "netcert unnamed", [](const BOARDCFG &cfg) { return !cfg.net.fCertNamesAddr; } },
        { "netdisc noip", [](const BOARDCFG &cfg) { return cfg.net.fDiscNoIp; } },
        { "netdnssd port 5400", [](const BOARDCFG &cfg) { return cfg.net.fDnssd && cfg.net.portMdns == 5400; } },
    };
    for (const DIRECTIVECASE &dircase : rgcase) {
        std::vector<BOARDCFG> rgcfg;
        std::string szErr;
        // A rejected line ends the whole test, because the next check indexes the first board; a
        // value that lands wrongly only marks its row, and the rest still run.
        ASSERT_TRUE(FParseConfig(std::string("board b\n") + dircase.szLine + "\n", rgcfg, szErr))
            << dircase.szLine << " -> " << szErr;
        EXPECT_TRUE(dircase.pfnLanded(rgcfg[0])) << dircase.szLine;
    }
}

// Holds a whole configuration text, board line included, since some errors are about that line
// missing or repeated.
struct BADCASE {
    const char *szText;
    // Just a fragment of the message, so the wording around it can change freely.
    const char *szErrPart;
};

// Two rows look for the line number itself; the others look for words that tell which rule was
// broken, so one error cannot pass for another.
TEST(Config, ErrorsNameTheLine)
{
    // Limits are tried from just outside: the fpga IR length 5 against a range of 6 to 64, and 65
    // for jtag, where 1 is refused too. The long pdid has valid hex digits but does not fit in 64
    // bits, and must be refused, not cut short. An unknown family gets the same message as a
    // missing one.
    const BADCASE rgbad[] = {
        { "", "no board" },
        { "serial 210183ABCDEF\n", "line 1" },
        { "board a\nserial 123\n", "line 2: a serial number has 12" },
        { "board a\npdid zz\n", "not a number" },
        { "board a\njtag X 0x1\n", "needs a model name" },
        { "board a\njtag X 0x1 1\n", "IR length" },
        { "board a\njtag X 0x1 65\n", "IR length" },
        { "board a\nchip fx9\n", "unknown chip" },
        { "board a\nplugged maybe\n", "yes or no" },
        { "board a\nboard a\n", "defined twice" },
        { "board a\nfrobnicate 1\n", "unknown directive" },
        { "board a\nrail V 1 2 3\n", "label and four" },
        { "board a\naccount bob\n", "name, a password" },
        { "board a\ncaps 1\n", "needs 2" },
        { "board a\npdid 0x1FFFFFFFFFFFFFFFFFF\n", "not a number" },
        { "board a\nfpga X 0x1 6\n", "and a family" },
        { "board a\nfpga X 0x1 6 s9\n", "and a family" },
        { "board a\nfpga X 0x1 5 s3e\n", "6 to 64" },
        { "board a\nfpga X zz 6 s6\n", "not a number" },
    };
    for (const BADCASE &bad : rgbad) {
        std::vector<BOARDCFG> rgcfg;
        std::string szErr;
        // Not fatal, so one text wrongly accepted does not hide the results of the rows after it.
        EXPECT_FALSE(FParseConfig(bad.szText, rgcfg, szErr)) << bad.szText;
        // An empty or different message fails here, and both the input and the actual text are
        // printed.
        EXPECT_NE(szErr.find(bad.szErrPart), std::string::npos) << bad.szText << " -> " << szErr;
    }
}

} // namespace
