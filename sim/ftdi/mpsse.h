// mpsse.h - the Multi-Protocol Synchronous Serial Engine of an FTDI
// high-speed channel, as FTDI publishes its command set.
//
// The engine takes the bytes the host writes in MPSSE mode, runs every
// complete command and keeps an incomplete one (or one that waits on a pin)
// until more bytes arrive. Answers go to the channel's transmit buffer.
//
// Pins of the low byte (ADBUS) in JTAG use: bit 0 TCK, bit 1 TDI (data out),
// bit 2 TDO (data in), bit 3 TMS, bit 5 GPIOL1 (the pin the wait and
// clock-until commands watch). A pin drives the board only while its
// direction bit is 1; an undriven TCK gives no clock, an undriven TDI or TMS
// reads as 1 on the board (pulled up).
//
// Clock data commands (bit 7 clear): bit 0 writes on the falling edge, bit 1
// counts bits instead of bytes, bit 2 reads on the falling edge, bit 3 sends
// LSB first, bit 4 writes TDI, bit 5 reads TDO, bit 6 writes TMS (0x4A/0x4B,
// with read 0x6A/0x6B/0x6E/0x6F: up to 7 bits, bit 7 of the byte held on TDI).
// Lengths are one less than the count: bytes u16, bits u8. A read in bit
// mode shifts into the answer byte from the LSB side when MSB first (the
// bits end at the bottom) and from the MSB side when LSB first (they end at
// the top). The target changes TDO a propagation delay after TCK's falling
// edge, so a read on either edge returns the level TDO had before that
// clock's falling edge (the level the previous clock left).
//
// Pin levels after a command: after whole bytes TDI keeps the last bit put
// out; after a command of n < 8 bits (0x1B, 0x3F, 0x4B, 0x6F ...) the pin it
// drives is left at bit n of the data byte (the next bit in shift order).
//
// Other commands: 0x80/0x82 set low/high byte (value, direction), 0x81/0x83
// read them, 0x84/0x85 loopback on/off (TDO reads TDI), 0x86 clock divisor
// (u16), 0x87 send immediate, 0x88/0x89 wait until GPIOL1 high/low, 0x8A/0x8B
// divide-by-5 off/on, 0x8C/0x8D three-phase clocking on/off, 0x8E clock 1-8
// bits without data, 0x8F clock (n+1)*8 bits without data, 0x94/0x95 clock
// until GPIOL1 high/low, 0x96/0x97 adaptive clocking on/off, 0x9C/0x9D clock
// (n+1)*8 bits or until GPIOL1 high/low (whichever comes first), 0x9E
// drive-zero mask (u16; the FT232H only). Every other opcode with bit 7 set
// is a bad command: the engine answers 0xFA and that byte and goes on with
// the next. An opcode with bit 7 clear is always a clock data command, read
// by its bits (bit 6 the TMS form).
//
// TCK idling high (driven and high when a shift command starts): each clock
// is a falling then a rising edge, and the edge bits count. Data written on
// the rising edge changes as the target samples, so the target takes the
// bit before (the first clock the level the pin had); a read on the falling
// edge sees the level before that edge, a read on the rising edge the level
// the falling edge brought. A pin write (0x80) that raises TCK is the rising
// half of a clock: the TAP moves, and TDO follows only when TCK falls.
//
// TCK = 60 MHz / ((1 + divisor) * 2), or 12 MHz / ... with divide-by-5;
// three-phase clocking makes each period half as long again.
//
// Time: unpaced, everything the engine does takes no time. Paced, the engine
// keeps the real chip's pace: its clocks go out one period after the other
// from the moment the bytes arrived (or the clocks before them ended), the
// port sees each clock at its time on the wire (TnsClock), and the port is
// told when answers are ready and when a send immediate sends them (Made).
// A clock-until or wait command that depends on GPIOL1 holds the engine;
// in paced mode 0x9C/0x9D and 0x94/0x95 clock through the hold at the set
// TCK and stop when the pin reaches the level (Resume at that time).

#ifndef KOR_SIM_MPSSE_H
#define KOR_SIM_MPSSE_H

#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

namespace sim {

// What the engine's pins are connected to.
class MPSSEPORT {
public:
    virtual ~MPSSEPORT() = default;
    // One TCK period with these TMS and TDI levels; TDO after the falling edge.
    virtual bool FClock(bool fTms, bool fTdi) = 0;
    // TDO level now.
    virtual bool FTdo() = 0;
    // Level of an input pin of the low (0-7) or high (8-15) byte that nothing
    // on the board drives.
    virtual bool FInput(int ipin) = 0;
    // cclk clocks with TMS low and TDI rgbitTdi[i] (0 or 1), TDO after each
    // clock's falling edge to rgbitTdo[i], in bulk: the same as FClock(false,
    // rgbitTdi[i]) clock by clock. False (nothing clocked) when the pins do not
    // lead to a chain in Shift-DR; the engine then clocks one by one.
    virtual bool FShiftDrRun(const uint8_t *rgbitTdi, size_t cclk, uint8_t *rgbitTdo)
    {
        (void)rgbitTdi;
        (void)cclk;
        (void)rgbitTdo;
        return false;
    }
    // The engine's output holds cbOut bytes, all ready at tns (steady-clock
    // nanoseconds); fImmediate: a send immediate sends them at tns.
    virtual void Made(size_t cbOut, uint64_t tns, bool fImmediate)
    {
        (void)cbOut;
        (void)tns;
        (void)fImmediate;
    }
};

class MPSSE {
public:
    explicit MPSSE(MPSSEPORT *pportIn, bool fHasDriveZeroIn = true) : pport(pportIn), fHasDriveZero(fHasDriveZeroIn) {}

    // Power-on / mode entry: pins inputs, loopback off, divisor 0 with
    // divide-by-5 on, nothing pending.
    void Reset();
    // Takes written bytes; answers are appended to rgbOut. fImmediate is set
    // when a send immediate ran. tnsNow: the time the bytes arrive (paced).
    void Write(const uint8_t *pb, size_t cb, std::vector<uint8_t> &rgbOut, bool &fImmediate, uint64_t tnsNow = 0);
    // Runs what waits on a pin again (after the pin changed, at tnsNow).
    void Resume(std::vector<uint8_t> &rgbOut, bool &fImmediate, uint64_t tnsNow = 0);
    // Paced: clocks take their time on the wire (see above).
    void SetPaced(bool f) { fPaced = f; }
    bool FPaced() const { return fPaced; }
    // Paced: the time of the clock being run; the time the engine is done
    // with what it took so far.
    uint64_t TnsClock() const { return tnsCursor; }
    // Paced: the time by which the engine has taken all but cbBacklog of the
    // bytes written so far out of its receive buffer (a command's bytes are
    // taken as its clocks run); 0 when it already has.
    uint64_t TnsBacklog(size_t cbBacklog);
    // Bytes kept for an incomplete or waiting command (purge drops them).
    void DropPending()
    {
        cbWritten -= rgbIn.size();
        rgbIn.clear();
        fWaiting = fUntil = false;
    }
    size_t CbPending() const { return rgbIn.size(); }
    bool FWaiting() const { return fWaiting; }

    uint8_t BLow() const { return bLowVal; }
    uint8_t BLowDir() const { return bLowDir; }
    uint8_t BHigh() const { return bHighVal; }
    uint8_t BHighDir() const { return bHighDir; }
    uint32_t FreqTck() const;
    uint64_t Cclk() const { return cclk; }
    uint64_t Ccmd() const { return ccmd; }
    uint64_t CbadCmd() const { return cbad; }
    bool FLoopback() const { return fLoopback; }
    // Sum over every clock so far of its period (nanoseconds): the time the
    // wire needed.
    uint64_t TnsWire() const { return tnsWire; }

private:
    // Runs the command at pb (cb bytes available); returns the bytes it
    // used, 0 when it is incomplete or waits on a pin.
    size_t CbRun(const uint8_t *pb, size_t cb, std::vector<uint8_t> &rgbOut, bool &fImmediate);
    size_t CbShift(const uint8_t *pb, size_t cb, std::vector<uint8_t> &rgbOut);
    bool FShiftBytesFast(const uint8_t *pbData, size_t cbData, bool fLsb, bool fRead, bool &fTdiLast,
                         std::vector<uint8_t> &rgbOut);
    bool FBit(bool fTms, bool fTdi, bool fReadFalling);
    static bool FNextBit(uint8_t bData, unsigned cbit, bool fLsb, bool fLast);
    void ClockIdle(uint64_t cbit);
    // Clock-until commands: whether GPIOL1 stops them now.
    size_t CbClockUntil(uint8_t op, const uint8_t *pb, size_t cb);
    void Fall();
    bool FTdoPin();
    uint64_t TnsPeriod() const;
    bool FTckIdleHigh() const { return (bLowDir & 0x01) && (bLowVal & 0x01); }
    uint8_t BReadLow();
    uint8_t BReadHigh();
    bool FGpiol1();
    void SetLow(uint8_t bVal, uint8_t bDir);
    bool FPinOut(int ibit, bool fDefault) const;

    MPSSEPORT *pport;
    std::vector<uint8_t> rgbIn;
    bool fWaiting = false;
    uint8_t bLowVal = 0, bLowDir = 0, bHighVal = 0, bHighDir = 0;
    uint16_t divisor = 0;
    bool fDiv5 = true, fThreePhase = false, fAdaptive = false, fLoopback = false;
    uint64_t cclk = 0, ccmd = 0, cbad = 0, tnsWire = 0;
    const bool fHasDriveZero;
    bool fPaced = false;
    uint64_t tnsCursor = 0;
    // A rising edge whose falling edge has not come (TCK held high): TDO
    // still shows fTdoHeld.
    bool fRisePending = false, fTdoHeld = true;
    // The command under way writes on the rising edge with TCK idling high:
    // the target takes the levels before (fTmsLag, fTdiLag).
    bool fLagWrite = false, fTmsLag = true, fTdiLag = true;
    uint64_t tnsNowRun = 0;         // the time of the Write or Resume under way
    // A clock-until command under way: started at tnsUntilStart, clocks left
    // (UINT64_MAX: until the pin).
    bool fUntil = false;
    uint64_t tnsUntilStart = 0, cclkUntilLeft = 0;
    std::vector<uint8_t> rgbitRunIn, rgbitRunOut;     // FShiftBytesFast's streams
    // Paced: bytes written so far, and when the commands took them: each
    // command's first byte at its start, its last at its end (in between at
    // the pace of its clocks), oldest first.
    struct TAKEN {
        uint64_t ib, tns;
    };
    uint64_t cbWritten = 0;
    std::deque<TAKEN> qtaken;
};

} // namespace sim

#endif
