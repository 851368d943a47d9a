// ftchip.h - a simulated FTDI high-speed chip (FT2232H, FT4232H, FT232H)
// on a board: its configuration EEPROM, the identity it reads from it at
// power-on, and its channels with their bit modes, MPSSE engines, FIFO
// wiring and the buffers towards the host.
//
// Every member is guarded by the bus lock (BUS::mtx), like the board.

#ifndef KOR_SIM_FTCHIP_H
#define KOR_SIM_FTCHIP_H

#include "ftcfg.h"
#include "mpsse.h"
#include "twowire.h"
#include "../model/board.h"

#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

namespace sim {

class FTCHIP;

// Faults of the control channel's FTFAULT command.
struct FTFAULTS {
    unsigned cWriteFail = 0;        // the next N writes fail with an I/O error
    int64_t cbUnplugAfter = -1;     // the chip is unplugged once this many more bytes were written
    bool fMute = false;             // the chip takes writes but never answers
    unsigned cOpenRefused = 0;      // the next N opens find the channel open elsewhere (its holder
                                    // lets go right after each refusal)
};

class FTCHAN : public MPSSEPORT {
public:
    FTCHAN(FTCHIP &chipIn, int ichanIn);

    // MPSSEPORT: the board's pins behind this channel.
    bool FClock(bool fTms, bool fTdi) override;
    bool FTdo() override;
    bool FInput(int ipin) override;
    bool FShiftDrRun(const uint8_t *rgbitTdi, size_t cclk, uint8_t *rgbitTdo) override;
    void Made(size_t cbOut, uint64_t tns, bool fImmediate) override;

    void PowerOn();
    uint32_t SetBitMode(uint8_t mask, uint8_t mode);
    // Takes bytes written by the host (all of them).
    void Write(const uint8_t *pb, size_t cb);
    // Bytes the host can read now, and reading them.
    size_t CbReadable();
    size_t CbRead(uint8_t *pb, size_t cbMax);
    // Nothing readable, the MPSSE's answers held for the latency timer: the
    // microseconds until they become readable; 0 otherwise.
    uint32_t UsHeld();
    void Purge(uint32_t mask);
    void SetInput(int ipin, bool f);
    // A pin changed: a held MPSSE goes on.
    void ResumeMpsse();
    // The steady-clock time (ns) at which a host's write of the bytes written
    // so far returns: a paced MPSSE takes bytes only as it runs them, and the
    // chip accepts USB packets only while its receive buffer has room, so a
    // write returns once no more than the buffer's size is left; 0: at once.
    uint64_t TnsWriteReturns();
    // Paced: the microseconds until the MPSSE's clocks taken so far have all
    // gone out on the wire (0 when they have, and always when unpaced).
    uint64_t UsClocking();
    bool FFifo() const;
    std::string SzName() const;         // serial (+ letter)
    std::string SzDescription() const;
    uint32_t Locid() const;

    FTCHIP &chip;
    const int ichan;
    MPSSE mpsse;
    uint8_t bitmode = 0, mask = 0;
    int idConnOpen = 0;             // wire connection holding the exclusive open, 0 = none
    uint8_t latency = 16;
    uint32_t tmsReadTimeout = 0, tmsWriteTimeout = 0, cbUsbIn = 4096, cbUsbOut = 4096;
    uint32_t chars = 0, flow = 0;
    uint64_t cbWritten = 0, cbRead = 0, cwrite = 0, cread = 0;
    uint64_t crequest = 0;          // requests of the host's handles on the channel (each a round trip)
    uint64_t creadHeld = 0;         // reads that found the answers held for the latency timer
    STREAM stream;                  // the FIFO design of this channel
    bool fFifoWired = false, fJtagWired = false;
    TWOWIRE twowire;                // when on, a two-wire target stands between the pins and the chain

private:
    // An answer byte of the MPSSE: ready when its clocks have run, sent to
    // the host by a send immediate, a full buffer or the latency timer.
    struct ANS {
        uint8_t b;
        uint64_t tnsReady, tnsSend;     // tnsSend tnsNever: not sent yet
    };
    static constexpr uint64_t tnsNever = UINT64_MAX;
    static uint64_t TnsNow();
    // What has been sent by tnsNow becomes readable.
    void Pump(uint64_t tnsNow);
    void SendUnsent(uint64_t tns, uint64_t tnsReadyMax);

    std::vector<uint8_t> rgbTx;         // readable by the host
    std::deque<ANS> qans;               // made by the MPSSE, not readable yet (oldest first)
    size_t cansUnsent = 0;              // the last ones of qans are not sent yet
    std::vector<uint8_t> rgbMade;       // the MPSSE's output of the write under way
    size_t cbMadeSeen = 0;
    uint16_t wInputs = 0xFFFF;          // levels of undriven inputs
};

class FTCHIP {
public:
    static constexpr unsigned cwEeprom = 128;   // 93C56
    static constexpr unsigned ibStrings = 0x1A; // first byte of the string area
    static constexpr unsigned ibStringsEnd = 0xFE;

    FTCHIP(const FTDICFG &cfgIn, BOARD &bdIn, int slotIn);

    // Power-on (plug): identity from the EEPROM, channels reset and closed.
    void PowerOn();
    // Every open handle dies (unplug, port cycle).
    void DropHandles();
    bool FEepromValid() const;
    static uint16_t WChecksum(const std::vector<uint16_t> &rgw);
    void Resume();

    const FTDICFG cfg;
    BOARD &bd;
    const int slot;
    std::vector<uint16_t> rgwEe;        // non-volatile
    unsigned epoch = 1;                 // handles of an older epoch are dead
    FTFAULTS faults;
    bool fPaced = false;                // the MPSSEs keep the real chip's pace (configuration, FTPACE)
    void SetPaced(bool f);

    // Identity read at power-on.
    uint16_t vid = 0x0403, pid = 0x6010;
    std::string szSerial, szDescription;
    uint16_t word0 = 0;
    std::vector<std::unique_ptr<FTCHAN>> rgpchan;

private:
    void BuildEeprom();
};

} // namespace sim

#endif
