// ftcontrol.cpp - control-channel commands of FTDI boards.
//
//   FTDI B                     "key value" lines: the chip and each channel (A.mode, A.tck, ...)
//   EEPROM B                   > hex of the EEPROM (256 bytes)
//   EEPOKE B ADDR HEX          writes EEPROM bytes
//   FTPIN B CH PIN 0|1         level of an undriven input pin (0-15) of a channel
//   FTSINK B CH, FTSINKCLEAR B CH, FTSOURCE B CH loopback|pattern N
//                              the FIFO design of a channel
//   FTFAULT B writefail N | unplugafter BYTES | mute on|off | openrefused N | clear
//   FTPACE B on|off            the MPSSEs keep the real chip's pace (clocks at
//                              the set TCK, answers when their clocks have run)
//   FT2W B CH off | FRAME D WAIT TAIL
//                              a two-wire target between the channel's pins and
//                              the chain (twowire.h; WAIT "never": never ready)
//   FT2W B CH                  > frames N, host SLOTS, tail SLOTS of the last frame

#include "ftcontrol.h"
#include "ftchip.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>

namespace sim {

namespace {

// Answers text commands that inspect and change a simulated FTDI board. FFtdiControl first settles
// whether the command is one of its own, then checks the board, and works directly on the chip or
// on one channel picked by letter. The helpers turn words into numbers and channels, format state
// as text lines, and arm faults. Arguments are checked before anything is changed, and success is
// flagged only at the end, so an early exit reports failure. Index 0 of the argument list is the
// command word and index 1 the board, so a command's own arguments start at 2.
bool FNum(const std::vector<std::string> &rgszArg, size_t iarg, uint64_t &v)
{
    // strtoull turns an empty string into 0 with the end pointer on the terminator, which would
    // pass for a valid number, so empty is refused here along with missing.
    if (iarg >= rgszArg.size() || rgszArg[iarg].empty())
        return false;
    char *pchEnd = nullptr;
    // Base 0 takes the base from the prefix: "0x10" is 16, "010" is 8 and "10" is 10. For "12x" v
    // is set to 12 although the result is false, so use v only after true.
    v = strtoull(rgszArg[iarg].c_str(), &pchEnd, 0);
    return *pchEnd == 0;
}

// Two lowercase digits per byte, high nibble first: 0x3A gives "3a". A count of 0 gives an empty
// string and pb is not read.
std::string SzHexBytes(const uint8_t *pb, size_t cb)
{
    static const char rgchHex[] = "0123456789abcdef";
    std::string sz;
    for (size_t ib = 0; ib < cb; ib++) {
        sz += rgchHex[pb[ib] >> 4];
        sz += rgchHex[pb[ib] & 15];
    }
    return sz;
}

// Finds the channel by a single letter in either case. The pointer is borrowed from the chip;
// nullptr means the word is missing, longer than one character, or names a channel this chip does
// not have.
FTCHAN *PchanArg(FTCHIP &chip, const std::vector<std::string> &rgszArg, size_t iarg)
{
    if (iarg >= rgszArg.size() || rgszArg[iarg].size() != 1)
        return nullptr;
    // toupper is undefined for negative char values, hence the cast. 'b' gives 1; '1' gives -16
    // and is refused by the range test.
    int ichan = toupper((unsigned char)rgszArg[iarg][0]) - 'A';
    return ichan >= 0 && ichan < int(chip.rgpchan.size()) ? chip.rgpchan[size_t(ichan)].get() : nullptr;
}

// Appends one "key value" line per property, first those of the chip, then the same set for each
// channel under its letter.
void Describe(FTCHIP &chip, std::vector<std::string> &rgszData)
{
    char sz[160];
    snprintf(sz, sizeof(sz), "type %u", unsigned(chip.cfg.ftt));
    rgszData.push_back(sz);
    snprintf(sz, sizeof(sz), "id 0x%04x%04x", chip.vid, chip.pid);
    rgszData.push_back(sz);
    rgszData.push_back("serial " + chip.szSerial);
    rgszData.push_back("description " + chip.szDescription);
    rgszData.push_back(std::string("eeprom ") + (chip.FEepromValid() ? "valid" : "invalid"));
    for (auto &pchan : chip.rgpchan) {
        FTCHAN &chan = *pchan;
        std::string szPre(1, char('A' + chan.ichan));
        // Every number is widened to fit %llu, so flags print as 0 or 1. The buffer sz is shared
        // by all lines, which works because push_back stores a copy before the next call
        // overwrites it.
        auto add = [&](const char *szKey, unsigned long long v) {
            snprintf(sz, sizeof(sz), "%s.%s %llu", szPre.c_str(), szKey, v);
            rgszData.push_back(sz);
        };
        // idConnOpen holds the id of the connection that has the channel open; 0 means free.
        add("open", chan.idConnOpen != 0);
        add("mode", chan.bitmode);
        add("fifo", chan.FFifo());
        add("latency", chan.latency);
        add("readtimeout", chan.tmsReadTimeout);
        add("writetimeout", chan.tmsWriteTimeout);
        add("usbin", chan.cbUsbIn);
        add("usbout", chan.cbUsbOut);
        add("flow", chan.flow);
        add("tck", chan.mpsse.FreqTck());
        add("clocks", chan.mpsse.Cclk());
        add("commands", chan.mpsse.Ccmd());
        add("badcommands", chan.mpsse.CbadCmd());
        add("pending", chan.mpsse.CbPending());
        add("waiting", chan.mpsse.FWaiting());
        add("loopback", chan.mpsse.FLoopback());
        add("low", chan.mpsse.BLow());
        add("lowdir", chan.mpsse.BLowDir());
        add("high", chan.mpsse.BHigh());
        add("highdir", chan.mpsse.BHighDir());
        add("written", chan.cbWritten);
        add("read", chan.cbRead);
        add("writes", chan.cwrite);
        add("reads", chan.cread);
        add("requests", chan.crequest);
        add("heldreads", chan.creadHeld);
        add("wirens", chan.mpsse.TnsWire());
        add("paced", chan.mpsse.FPaced());
        add("clockingus", chan.UsClocking());
    }
}

// Arms one fault and leaves the others as they were, or resets them all with "clear". The counts
// are used up later by the wire requests that open a channel or write to it.
bool FFault(BUS &bus, DEVICE &dev, const std::vector<std::string> &rgszArg, std::string &szErr)
{
    FTCHIP &chip = *dev.pftchip;
    uint64_t v = 0;
    const std::string szKind = rgszArg.size() > 2 ? rgszArg[2] : "";
    // A known kind with a bad value matches no branch and ends at the usage text with the faults
    // unchanged.
    if (szKind == "clear")
        chip.faults = FTFAULTS();
    else if (szKind == "writefail" && FNum(rgszArg, 3, v))
        chip.faults.cWriteFail = unsigned(v);
    else if (szKind == "unplugafter" && FNum(rgszArg, 3, v))
        chip.faults.cbUnplugAfter = int64_t(v);
    else if (szKind == "mute" && rgszArg.size() == 4 && (rgszArg[3] == "on" || rgszArg[3] == "off"))
        chip.faults.fMute = rgszArg[3] == "on";
    else if (szKind == "openrefused" && FNum(rgszArg, 3, v))
        chip.faults.cOpenRefused = unsigned(v);
    else {
        szErr = "usage: FTFAULT board writefail N | unplugafter BYTES | mute on|off | openrefused N | clear";
        return false;
    }
    (void)bus;
    return true;
}

} // namespace

bool FFtdiControl(BUS &bus, DEVICE &dev, const std::string &szCmd, const std::vector<std::string> &rgszArg,
                  std::vector<std::string> &rgszData, bool &fOk, std::string &szErr)
{
    static const char *const rgszCmd[] = { "FTDI", "EEPROM", "EEPOKE", "FTPIN", "FTSINK", "FTSINKCLEAR",
                                           "FTSOURCE", "FTFAULT", "FT2W", "FTPACE" };
    bool fKnown = false;
    for (const char *szKnown : rgszCmd)
        fKnown = fKnown || szCmd == szKnown;
    // Neither fOk nor szErr has been touched here, so the caller can offer the command elsewhere.
    if (!fKnown)
        return false;
    fOk = false;
    // Tested after the name, so a known command on another kind of board is an error and not an
    // unknown command.
    if (!dev.pftchip) {
        szErr = "not an FTDI board";
        return true;
    }
    FTCHIP &chip = *dev.pftchip;
    uint64_t v1 = 0, v2 = 0;
    if (szCmd == "FTDI") {
        Describe(chip, rgszData);
    } else if (szCmd == "EEPROM") {
        std::vector<uint8_t> rgb;
        // Low byte first: the word 0x1234 prints as "3412". Byte offsets in this dump are thus the
        // addresses EEPOKE takes.
        for (uint16_t w : chip.rgwEe) {
            rgb.push_back(uint8_t(w));
            rgb.push_back(uint8_t(w >> 8));
        }
        rgszData.push_back(SzHexBytes(rgb.data(), rgb.size()));
    } else if (szCmd == "EEPOKE") {
        // ADDR counts bytes while cwEeprom counts words, hence the factor 2. With 256 bytes, two
        // bytes at 254 end exactly at 256 and fit.
        if (!FNum(rgszArg, 2, v1) || rgszArg.size() != 4 || rgszArg[3].size() % 2 != 0 ||
            v1 + rgszArg[3].size() / 2 > 2 * FTCHIP::cwEeprom) {
            szErr = "usage: EEPOKE board ADDR HEX";
            return true;
        }
        for (size_t ib = 0; ib < rgszArg[3].size() / 2; ib++) {
            unsigned b = unsigned(strtoul(rgszArg[3].substr(2 * ib, 2).c_str(), nullptr, 16));
            size_t ibEe = size_t(v1) + ib;
            uint16_t &w = chip.rgwEe[ibEe / 2];
            // An odd address is the high half of its word, and the other half is kept: with 0x1234
            // in the word, poking ab at address 0 gives 0x12ab, at address 1 0xab34.
            w = ibEe & 1 ? uint16_t((w & 0xFF) | (b << 8)) : uint16_t((w & 0xFF00) | b);
        }
    } else if (szCmd == "FTPACE") {
        if (rgszArg.size() != 3 || (rgszArg[2] != "on" && rgszArg[2] != "off")) {
            szErr = "usage: FTPACE board on|off";
            return true;
        }
        chip.SetPaced(rgszArg[2] == "on");
    } else {
        // For FTFAULT argument 2 is the kind of fault, not a channel, so this result is ignored
        // there; that branch must return before the null test below.
        FTCHAN *pchan = PchanArg(chip, rgszArg, 2);
        if (szCmd == "FTFAULT") {
            fOk = FFault(bus, dev, rgszArg, szErr);
            return true;
        }
        if (!pchan) {
            szErr = "no such channel";
            return true;
        }
        if (szCmd == "FTPIN" && FNum(rgszArg, 3, v1) && FNum(rgszArg, 4, v2) && v1 < 16) {
            pchan->SetInput(int(v1), v2 != 0);
            // An engine held by a command that waits for a pin level looks at the pin again only
            // when it is run, so the level is set first and the chip resumed after it.
            chip.Resume();
        } else if (szCmd == "FTSINK")
            rgszData.push_back(SzHexBytes(pchan->stream.rgbSink.data(), pchan->stream.rgbSink.size()));
        else if (szCmd == "FTSINKCLEAR")
            pchan->stream.rgbSink.clear();
        else if (szCmd == "FTSOURCE" && rgszArg.size() == 4 && rgszArg[3] == "loopback")
            pchan->stream.fLoopback = true;
        else if (szCmd == "FTSOURCE" && rgszArg.size() == 5 && rgszArg[3] == "pattern" && FNum(rgszArg, 4, v1)) {
            // A pattern replaces loopback. N is cut to its low byte: 0x1FF becomes 0xFF.
            pchan->stream.fLoopback = false;
            pchan->stream.bPattern = uint8_t(v1);
        } else if (szCmd == "FT2W" && rgszArg.size() == 3) {
            // The number of words selects the form of FT2W: 3 asks for the last frame, 4 with
            // "off" removes the target, 7 configures it.
            rgszData.push_back("frames " + std::to_string(pchan->twowire.Cframe()));
            rgszData.push_back("host " + pchan->twowire.SzHostLast());
            rgszData.push_back("tail " + pchan->twowire.SzTailLast());
        } else if (szCmd == "FT2W" && rgszArg.size() == 4 && rgszArg[3] == "off") {
            pchan->twowire.Off();
        } else if (szCmd == "FT2W" && rgszArg.size() == 7 && FNum(rgszArg, 4, v1) && FNum(rgszArg, 6, v2)) {
            // WAIT is the word "never" or a number up to 1000; it has its own error text because
            // the general one below would not say which argument was wrong.
            uint64_t cwait = 0;
            if (rgszArg[5] == "never")
                cwait = TWOWIRE::cwaitNever;
            else if (!FNum(rgszArg, 5, cwait) || cwait > 1000) {
                szErr = "bad wait: " + rgszArg[5];
                return true;
            }
            // FConfigure gets szErr to fill, so its failure returns at once with fOk still false.
            if (!pchan->twowire.FConfigure(rgszArg[3], unsigned(v1), unsigned(cwait), unsigned(v2), szErr))
                return true;
        } else {
            // Reached when a command's own argument test failed, for instance a pin above 15 or a
            // wrong number of words.
            szErr = "bad arguments: " + szCmd;
            return true;
        }
    }
    fOk = true;
    return true;
}

} // namespace sim
