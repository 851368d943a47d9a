/*
 * fwstream.cpp - the stream protocol (11): stream ports that move a
 * client's data-phase bytes through an FTDI channel in FIFO mode to the
 * board's design and back; and protocol 1's fixed answers.
 */
#include <stdlib.h>
#include <string.h>

#include <initializer_list>

#include "fwlib.h"
#include "yorl.h"

namespace {

#if AMBREL_CFG == 0x60
// Serves a client's stream commands by opening an FTDI channel, pulsing a pin, switching the chip
// to FIFO mode and then moving data-phase bytes in chunks. StmDispatch checks the port and hands
// the command to its handler. Transfer only arms a phase, and StmStep then moves the bytes step by
// step until both totals are met. The state is kept in rgrgport per interface and port, and
// FStmInit must have given a port its MPSSE buffer before Enable uses it.
const uint32_t rgdprpStream[cprtStream] = { 0x80000001, 0x80000002 };
const char szPortSuffix[] = "";
#else
const uint32_t rgdprpStream[cprtStream] = { 0x00000001 };
const char szPortSuffix[] = "A";
#endif

// hChannel and ftintf describe an open channel only while fEnabled is set, which says that this
// process opened it.
struct STMPORT {
    uint32_t cbChunkOut, cbChunkIn;
    FT_HANDLE hChannel;
    FTINTF ftintf;
    MPSBUF mpsbuf;
    uint32_t fEnabled;
    uint32_t tmsRead, tmsWrite;
    uint32_t cbOut, cbIn;
};

STMPORT rgrgport[cintfMax][cprtStream];

// prtCur is not checked here; StmDispatch refuses a port out of range before this is used.
STMPORT &Port(int i) { return rgrgport[i][rgfwif[i].prtCur]; }
// In configuration 0x60 ports 0 and 1 use device-table bits 1 and 2; in 0x59 the one port uses bit
// 0.
unsigned IbitPort(unsigned prt) { return ibitStreamPort0 + prt; }
// Bit 1 of the property word decides: 0x80000002 gives a synchronous port, 0x80000001 does not.
bool FSyncPort(unsigned prt) { return (rgdprpStream[prt] & 2) != 0; }

void PutDw(int i, uint32_t dw) { FwPutRet(i, &dw, 4); }

bool FMpsCmd(STMPORT &port, std::initializer_list<uint8_t> rgb)
{
    return FMpsAddBytes(&port.mpsbuf, rgb.begin(), uint32_t(rgb.size()));
}

// The port is checked here because StmDispatch lets command 0 through unchecked. The table bit and
// fEnabled are set only once every step has succeeded.
void Enable(int i)
{
    unsigned prt = rgfwif[i].prtCur;
    if (prt >= unsigned(cprtStream))
        return FwSetSts(i, stsInvalidPort);
    STMPORT &port = rgrgport[i][prt];
#if AMBREL_CFG == 0x59
    if (FsFtdevPorts(i) & (1u << IbitPort(prt)))
        return FwSetSts(i, stsCapConflict);
#endif
    const char *szConn = SzFtdevName(i);
    // Fifteen characters and the terminator just fill szChannel.
    if (szConn == nullptr || strlen(szConn) + strlen(szPortSuffix) > 15)
        return FwSetSts(i, stsNotEnabled);
    char szChannel[16];
    strcpy(szChannel, szConn);
    strcat(szChannel, szPortSuffix);
    if (port.fEnabled) {
        /* Enabled by this process already: the channel stays as it is. */
        FFtdevSetPort(i, IbitPort(prt));
        return;
    }
    if (!FOpenChannel(szChannel, &port.hChannel, &port.ftintf))
        return FwSetSts(i, stsCapConflict);
    port.ftintf.fsIntf &= uint8_t(~fsintfMpsse);
    // Bytes left from an earlier use must not go out with the first commands; the allocation and
    // cbFlush stay.
    port.mpsbuf.cb = port.mpsbuf.tusQueued = port.mpsbuf.fWritten = port.mpsbuf.fAnswersOwed = 0;
    // Makes the low pins inputs and drives the top high pin to 1. The pin read (0x81) returns the
    // one byte the flush waits for, which shows that the chip has run the commands.
    bool fOk = FMpsseInit(port.hChannel) && FMpsCmd(port, { 0x80, 0x00, 0x00, 0x82, 0x80, 0x80, 0x81, 0x87 }) &&
               FMpsFlush(&port.mpsbuf, port.hChannel, 1, 1);
    if (fOk) {
        pabsutil->SleepMs(10);
        // After at least 10 ms the top high pin is driven low and then released as an input,
        // before FIFO mode takes over the pins.
        fOk = FMpsCmd(port, { 0x82, 0x00, 0x80, 0x82, 0x00, 0x00, 0x81, 0x87 }) &&
              FMpsFlush(&port.mpsbuf, port.hChannel, 1, 1) && FSetFifoMode(port.hChannel, FSyncPort(prt));
    }
    if (!fOk) {
        FCloseChannel(szChannel, port.hChannel, &port.ftintf);
        port.hChannel = nullptr;
        return FwSetSts(i, stsNotEnabled);
    }
    // These defaults are what commands 5 and 8 report until 4 or 7 changes them; a zero argument
    // to either brings its default back.
    port.cbChunkOut = port.cbChunkIn = 65536;
    port.tmsRead = port.tmsWrite = 2000;
    FFtdevSetPort(i, IbitPort(prt));
    port.fEnabled = 1;
}

/* A disable closes only a port this process enabled: another process's
 * disable must not turn off the port under it. */
void Disable(int i, unsigned prt)
{
    STMPORT &port = rgrgport[i][prt];
    if (!port.fEnabled)
        return;
    // FIFO mode is left while the handle is still open.
    FResetFifoMode(port.hChannel, FSyncPort(prt));
    char szName[16];
    memcpy(szName, port.ftintf.szName, sizeof(szName));
    szName[15] = '\0';
    FCloseChannel(szName, port.hChannel, &port.ftintf);
    port.hChannel = nullptr;
    FFtdevClrPort(i, IbitPort(prt));
    port.fEnabled = 0;
}

void PortProps(int i)
{
    // The client asks for a byte count, cut to what exists. With two ports 1, 5 and 9 are valid,
    // 200 becomes 9, and 0 or 7 is refused.
    unsigned n = rgfwif[i].rgbCmd[4];
    if (n > 1 + 4u * cprtStream)
        n = 1 + 4u * cprtStream;
    if (n == 0 || (n - 1) % 4 != 0)
        return FwSetSts(i, stsBadArgument);
    uint8_t cprt = cprtStream;
    FwPutRet(i, &cprt, 1);
    for (unsigned iprt = 0; iprt < (n - 1) / 4; iprt++)
        PutDw(i, rgdprpStream[iprt]);
}

/* ---- the transfer's steps ---- */

bool FWrite(int i, STMPORT &port, uint32_t cb)
{
    FWIF &fwif = rgfwif[i];
    uint32_t cbDone = 0;
    /* Never past the client's send buffer: its total was given by the client. */
    if (uint64_t(fwif.cOutDone) + cb > fwif.cbSnd)
        return false;
    if (d2xx.Write(port.hChannel, fwif.pbSnd + fwif.cOutDone, cb, &cbDone) != 0)
        return false;
    /* Fewer bytes than asked (the design paused past the channel's time-out):
     * they count, and the next steps move the rest. */
    fwif.cOutDone += cbDone;
    // cOutDone steers this phase, while cbSndDone is the progress kept with the host's buffer
    // fields.
    fwif.cbSndDone += cbDone;
    return true;
}

bool FRead(int i, STMPORT &port, uint32_t cb)
{
    FWIF &fwif = rgfwif[i];
    uint32_t cbDone = 0;
    // The sum is taken in 64 bits: 0xFFFFFFF0 + 0x20 would wrap to 0x10 in 32 bits and pass the
    // check.
    if (uint64_t(fwif.cInDone) + cb > fwif.cbRcv)
        return false;
    if (d2xx.Read(port.hChannel, fwif.pbRcv + fwif.cInDone, cb, &cbDone) != 0)
        return false;
    /* A read time-out with fewer bytes is the design being silent a while:
     * the bytes count and the next steps read on, until all have come, an
     * FTDI error, or the host cancels or gives up on the transfer. */
    fwif.cInDone += cbDone;
    fwif.cbRcvDone += cbDone;
    return true;
}

// Moves at most one chunk each way per call. Sending 100000 bytes with the default chunk takes
// 65536 and then 34464, if no write falls short.
void StmStep(int i)
{
    FWIF &fwif = rgfwif[i];
    STMPORT &port = Port(i);
    uint32_t cbW = fwif.cOutTotal - fwif.cOutDone, cbR = fwif.cInTotal - fwif.cInDone;
    cbW = cbW < port.cbChunkOut ? cbW : port.cbChunkOut;
    cbR = cbR < port.cbChunkIn ? cbR : port.cbChunkIn;
    // The code tells which directions the command asked for, not which one failed.
    uint8_t stsFail = fwif.cOutTotal && fwif.cInTotal ? stsSndRcvLess : fwif.cOutTotal ? stsSndLess : stsRcvLess;
    bool fOk = true;
    if (cbW > 0)
        fOk = FWrite(i, port, cbW);
    if (fOk && cbR > 0) {
        // While output remains, only bytes already queued are read. A read waiting for more could
        // stall the output that the design needs before it answers.
        if (cbW > 0 && fwif.cOutDone < fwif.cOutTotal) {
            uint32_t cbQueued = 0;
            fOk = d2xx.GetQueueStatus(port.hChannel, &cbQueued) == 0;
            if (fOk && cbQueued > 0)
                fOk = FRead(i, port, cbQueued < cbR ? cbQueued : cbR);
        } else {
            fOk = FRead(i, port, cbR);
        }
    }
    if (!fOk) {
        fwif.stsPhase = stsFail;
        FwFailPhase(i);
    } else if (fwif.cOutDone >= fwif.cOutTotal && fwif.cInDone >= fwif.cInTotal) {
        FwPhaseFinished(i);
    }
}

void Transfer(int i)
{
    FWIF &fwif = rgfwif[i];
    if (fwif.rgbCmd[0] != 11)
        return FwSetSts(i, stsBadLength);
    uint32_t cbOut = DwArg(i, 0), cbIn = DwArg(i, 1);
    // The length byte 11 covers three header bytes and two 32-bit counts.
    fwif.cOutDone = fwif.cInDone = 0;
    if (cbOut == 0 && cbIn == 0)
        return FwSetSts(i, stsBadLength);
    fwif.cOutTotal = cbOut;
    fwif.cInTotal = cbIn;
    FwArmPhase(i, 1, StmStep, FwDoneSts, nullptr);
    // A transfer both ways gives 0xC0.
    fwif.fsStsCounts = uint8_t((cbOut ? 0x80 : 0) | (cbIn ? 0x40 : 0));
    fwif.cmdCompletion = 0x83;
}

} // namespace

int FStmInitAll()
{
    // This drops buffer pointers without freeing them, so no port may hold a buffer at this point.
    memset(rgrgport, 0, sizeof(rgrgport));
    return 1;
}

// Frees buffers only; channels are closed by FStmTerm.
void StmTermAll()
{
    for (auto &rgport : rgrgport)
        for (STMPORT &port : rgport) {
            free(port.mpsbuf.pb);
            port.mpsbuf.pb = nullptr;
            port.mpsbuf.cb = port.mpsbuf.fWritten = 0;
        }
}

int FStmInit(int i)
{
    bool fOk = true;
    for (STMPORT &port : rgrgport[i]) {
        // The old buffer is freed before memset wipes its pointer. An open handle would be lost
        // too, so a port must be disabled first.
        free(port.mpsbuf.pb);
        memset(&port, 0, sizeof(port));
        port.mpsbuf.cbFlush = 4096;
        port.mpsbuf.pb = static_cast<uint8_t *>(malloc(65536));
        fOk = fOk && port.mpsbuf.pb != nullptr;
    }
    // One failed allocation releases the buffers of all the interface's ports.
    if (!fOk)
        for (STMPORT &port : rgrgport[i]) {
            free(port.mpsbuf.pb);
            port.mpsbuf.pb = nullptr;
        }
    return fOk;
}

int FStmTerm(int i)
{
    for (unsigned prt = 0; prt < unsigned(cprtStream); prt++) {
        Disable(i, prt);
        free(rgrgport[i][prt].mpsbuf.pb);
        // The null pointer lets StmTermAll or FStmInit free it again without harm.
        rgrgport[i][prt].mpsbuf.pb = nullptr;
    }
    return 1;
}

void StmDispatch(int i)
{
    FWIF &fwif = rgfwif[i];
    uint8_t cmd = fwif.cmdCur;
    if (cmd != 0 && cmd != 2) {
        if (fwif.prtCur >= unsigned(cprtStream))
            return FwSetSts(i, stsInvalidPort);
        // Both tests are needed: the table is shared between processes, so its bit can be set
        // while this process has no open channel.
        if (!(FsFtdevPorts(i) & (1u << IbitPort(fwif.prtCur))) || !Port(i).fEnabled)
            return FwSetSts(i, stsNotEnabled);
    }
    switch (cmd) {
    case 0: return Enable(i);
    case 1: return Disable(i, fwif.prtCur);
    case 2: return PortProps(i);
    case 3: return Transfer(i);
    case 4:
        if (fwif.rgbCmd[0] != 11)
            return FwSetSts(i, stsBadLength);
        Port(i).cbChunkOut = DwArg(i, 0) ? DwArg(i, 0) : 65536;
        Port(i).cbChunkIn = DwArg(i, 1) ? DwArg(i, 1) : 65536;
        return;
    case 5:
        if (fwif.rgbCmd[0] != 3)
            return FwSetSts(i, stsBadLength);
        PutDw(i, Port(i).cbChunkOut);
        return PutDw(i, Port(i).cbChunkIn);
    case 6: {
        if (fwif.rgbCmd[0] != 3)
            return FwSetSts(i, stsBadLength);
        uint32_t cb = 0;
        if (d2xx.GetQueueStatus(Port(i).hChannel, &cb) != 0)
            return FwSetSts(i, stsFtdiIo);
        return PutDw(i, cb);
    }
    case 7: {
        if (fwif.rgbCmd[0] != 11)
            return FwSetSts(i, stsBadLength);
        uint32_t tmsRead = DwArg(i, 0) ? DwArg(i, 0) : 2000, tmsWrite = DwArg(i, 1) ? DwArg(i, 1) : 2000;
        if (d2xx.SetTimeouts(Port(i).hChannel, tmsRead, tmsWrite) != 0)
            return FwSetSts(i, stsFtdiIo);
        // Stored only after the channel has accepted them, so a failed call leaves the reported
        // values unchanged.
        Port(i).tmsRead = tmsRead;
        Port(i).tmsWrite = tmsWrite;
        PutDw(i, tmsRead);
        return PutDw(i, tmsWrite);
    }
    case 8:
        if (fwif.rgbCmd[0] != 3)
            return FwSetSts(i, stsBadLength);
        PutDw(i, Port(i).tmsRead);
        return PutDw(i, Port(i).tmsWrite);
    default:
        return FwSetSts(i, stsUnknownCommand);
    }
}

// Command 2 answers four zero bytes, 3 to 16 are known but not supported, and the rest are
// unknown.
void Apt1Dispatch(int i)
{
    uint8_t cmd = rgfwif[i].cmdCur;
    if (cmd == 2) {
        uint32_t dw = 0;
        PutDw(i, dw);
    } else if (cmd >= 3 && cmd <= 16) {
        FwSetSts(i, stsNotSupported);
    } else {
        FwSetSts(i, stsUnknownCommand);
    }
}
