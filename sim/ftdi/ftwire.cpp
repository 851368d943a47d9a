// ftwire.cpp - answers the D2XX host library's requests (ftdiwire.h).

#include "ftwire.h"
#include "ftchip.h"
#include "../server/net.h"
#include "../wire/ftdiwire.h"

#include <algorithm>
#include <chrono>
#include <thread>

namespace sim {

using namespace ftdiwire;

namespace {

// Serves one connection of the FTDI wire, which stands for one open handle. ServeFtdiWire reads a
// frame, TypeRun looks its type up in a table and runs the handler under the bus lock, and the
// answer goes back with the request's tag before the next frame is read. Handlers take their
// fields from an IN and append theirs to an ANSWER, in wire order. The chips and the list of
// sessions are shared between connections and need the bus lock; receiving, sending and the wait
// after a paced write happen without it.
class ANSWER {
public:
    void U8(uint8_t b) { rgb.push_back(b); }
    void U16(uint16_t w) { uint8_t rg[2]; PutLe16(rg, w); rgb.insert(rgb.end(), rg, rg + 2); }
    void U32(uint32_t dw) { uint8_t rg[4]; PutLe32(rg, dw); rgb.insert(rgb.end(), rg, rg + 4); }
    // A 16-bit byte count, then the characters with no terminator: "abc" goes out as 03 00 61 62
    // 63.
    void Text(const std::string &sz) { U16(uint16_t(sz.size())); rgb.insert(rgb.end(), sz.begin(), sz.end()); }
    std::vector<uint8_t> rgb;
};

// Reads a payload from front to back. The first field that does not fit clears fOk for good; from
// then on numbers read as 0 and the position stays put, so a handler can take all its fields and
// test FOk once.
class IN {
public:
    IN(const std::vector<uint8_t> &rgbIn) : rgb(rgbIn) {}
    uint8_t U8() { return FHave(1) ? rgb[ib++] : 0; }
    uint16_t U16() { uint16_t w = FHave(2) ? GetLe16(&rgb[ib]) : 0; ib += fOk ? 2 : 0; return w; }
    uint32_t U32() { uint32_t dw = FHave(4) ? GetLe32(&rgb[ib]) : 0; ib += fOk ? 4 : 0; return dw; }
    std::string Text()
    {
        // The count is checked against what is left before the characters are touched; one that is
        // too large yields "" and marks the payload bad.
        uint16_t cch = U16();
        if (!FHave(cch))
            return "";
        std::string sz(rgb.begin() + long(ib), rgb.begin() + long(ib + cch));
        ib += cch;
        return sz;
    }
    bool FOk() const { return fOk; }
    // Points at what has not been read yet, without consuming it. The position never passes the
    // end, so cb may be 0 but does not wrap.
    const uint8_t *PbRest(size_t &cb) const { cb = rgb.size() - ib; return rgb.data() + ib; }

private:
    bool FHave(size_t cb) { if (ib + cb > rgb.size()) fOk = false; return fOk; }
    // A reference, not a copy: the payload must outlive the reader and any pointer from PbRest.
    const std::vector<uint8_t> &rgb;
    size_t ib = 0;
    bool fOk = true;
};

} // namespace

// One connection of the FTDI wire: one D2XX handle. Listed in
// BUS::mpftsession (under the bus lock) while it is served, so a report of
// its owner's end reaches it.
class FTSESSION {
public:
    FTSESSION(BUS &busIn, int sockIn, int idIn) : bus(busIn), sock(sockIn), id(idIn) {}
    // Runs one request under the bus lock; the answer's type and payload.
    uint8_t TypeRun(uint8_t type, const std::vector<uint8_t> &rgbIn, ANSWER &ans);
    void CloseL();
    // A write's answer goes out no earlier than this (steady-clock ns; 0: at
    // once), outside the bus lock: the host's write waits as the chip's
    // receive buffer drains. TODO: the handle's write time-out is not applied
    // (the engine has run every byte already); no host here writes more than
    // some seconds of clocks at once.
    uint64_t tnsReturn = 0;

private:
    // A request type and its handler, which fills the answer and returns its
    // type. A request that needs the handle is refused without its handler
    // when the handle is not open on a chip that is still there: the status,
    // and a count of 0 when the refusal answers typeRefused fmsgCountR or
    // fmsgReadR (fmsgWriteReadR: counts, read and hold all 0).
    struct REQUEST {
        uint8_t type;
        bool fHandle;
        uint8_t typeRefused;
        uint8_t (FTSESSION::*pfn)(IN &in, ANSWER &ans);
    };
    static const REQUEST rgrequest[];

    uint32_t StsHandleL();
    uint32_t StsFindL(IN &in, DEVICE **ppdev, FTCHAN **ppchan);
    uint32_t StsOpenL(IN &in);
    uint32_t StsOwnerEndedL(const uint8_t *pbOwner);
    static uint8_t TypeRefused(uint8_t typeRefused, uint32_t sts, ANSWER &ans);

    // Requests that need no open handle.
    uint8_t TypeListL(IN &in, ANSWER &ans);
    uint8_t TypeOpenL(IN &in, ANSWER &ans);
    uint8_t TypeCloseL(IN &in, ANSWER &ans);
    uint8_t TypePingL(IN &in, ANSWER &ans);
    uint8_t TypeHolderL(IN &in, ANSWER &ans);
    uint8_t TypeOwnerL(IN &in, ANSWER &ans);
    uint8_t TypeOwnerEndedL(IN &in, ANSWER &ans);
    // Requests on the open channel.
    uint8_t TypeInfoL(IN &in, ANSWER &ans);
    uint8_t TypeWriteL(IN &in, ANSWER &ans);
    uint8_t TypeReadL(IN &in, ANSWER &ans);
    uint8_t TypeWriteReadL(IN &in, ANSWER &ans);
    // u32 cb, the bytes and u32 us of a read's answer (fmsgReadR).
    void ReadL(uint32_t cbMax, ANSWER &ans);
    uint8_t TypeQueueL(IN &in, ANSWER &ans);
    uint8_t TypeGetPinsL(IN &in, ANSWER &ans);
    uint8_t TypeBitModeL(IN &in, ANSWER &ans);
    uint8_t TypePurgeL(IN &in, ANSWER &ans);
    uint8_t TypeResetL(IN &in, ANSWER &ans);
    uint8_t TypeParamL(IN &in, ANSWER &ans);
    uint8_t TypeEeReadL(IN &in, ANSWER &ans);
    uint8_t TypeEeWriteL(IN &in, ANSWER &ans);
    uint8_t TypeEeEraseL(IN &in, ANSWER &ans);
    uint8_t TypeCycleL(IN &in, ANSWER &ans);
    uint8_t TypeUnknownL(IN &in, ANSWER &ans);

    BUS &bus;
    // Kept here so that another session can shut the connection when this one's owner has ended.
    const int sock;
    // Written to idConnOpen of the channel held and used as the key in BUS::mpftsession, which
    // leads from a channel back to its session. It must not be 0, which marks a free channel.
    const int id;
    // Set and cleared together with pchan; both are borrowed from the bus and null while no handle
    // is open.
    DEVICE *pdev = nullptr;
    FTCHAN *pchan = nullptr;

    // The chip's epoch when the handle was opened. A different value on the chip later means the
    // handle belongs to an earlier life of it.
    unsigned epoch = 0;
    bool fGone = false;             // closed because its owner ended
    uint8_t rgbOwner[cbOwner] = {}; // kind 0: not told
};

// Gives the channel back and forgets it; without a handle it changes nothing. The caller holds the
// bus lock.
void FTSESSION::CloseL()
{
    // The channel is freed only if it is still this session's: same epoch and same id. Otherwise
    // another connection may have opened it since, and clearing idConnOpen would take it away from
    // that one.
    if (pchan && pdev->pftchip->epoch == epoch && pchan->idConnOpen == id)
        pchan->idConnOpen = 0;
    pdev = nullptr;
    pchan = nullptr;
}

// ftOk when the handle is open on a chip that is still there.
uint32_t FTSESSION::StsHandleL()
{
    // Must come first: CloseL has already cleared pchan, so the next test would report an invalid
    // handle instead of a lost device.
    if (fGone)
        return ftIoError;
    if (!pchan)
        return ftInvalidHandle;
    if (!pdev->FPresent() || pdev->pftchip->epoch != epoch)
        return ftIoError;
    return ftOk;
}

uint8_t FTSESSION::TypeListL(IN &, ANSWER &ans)
{
    // The number of channels goes ahead of the entries but is known only after the walk, so the
    // entries are collected apart and appended.
    ANSWER body;
    uint32_t cchan = 0;
    for (auto &pdevAll : bus.rgpdev) {
        if (!pdevAll->pftchip || !pdevAll->FPresent())
            continue;
        for (auto &pchanAll : pdevAll->pftchip->rgpchan) {
            cchan++;
            FTCHIP &chip = *pdevAll->pftchip;
            // Bit 0 tells whether some connection holds the channel; bit 1 is set in every entry.
            body.U32((pchanAll->idConnOpen ? 1u : 0u) | 2u);
            body.U32(chip.cfg.ftt);
            // Vendor id in the high half, product id in the low: 0x0403 and 0x6010 give
            // 0x04036010.
            body.U32(uint32_t(chip.vid) << 16 | chip.pid);
            body.U32(pchanAll->Locid());
            body.Text(pchanAll->SzName());
            body.Text(pchanAll->SzDescription());
        }
    }
    ans.U32(ftOk);
    ans.U32(cchan);
    ans.rgb.insert(ans.rgb.end(), body.rgb.begin(), body.rgb.end());
    return fmsgListR;
}

// The channel named as fmsgOpen and fmsgHolder name it.
uint32_t FTSESSION::StsFindL(IN &in, DEVICE **ppdev, FTCHAN **ppchan)
{
    // The first byte decides how the rest is read: a 32-bit location, or a text for serial and
    // description.
    uint8_t by = in.U8();
    uint32_t locid = by == openByLocation ? in.U32() : 0;
    std::string sz = by == openByLocation ? "" : in.Text();
    if (!in.FOk())
        return ftInvalidParameter;
    for (auto &pdevAll : bus.rgpdev) {
        if (!pdevAll->pftchip || !pdevAll->FPresent())
            continue;
        for (auto &pchanAll : pdevAll->pftchip->rgpchan) {
            // The first match in bus order wins, so of several channels with equal descriptions
            // only the first can be reached that way. An empty serial matches nothing.
            bool fMatch = by == openBySerial        ? pchanAll->SzName() == sz && !sz.empty()
                          : by == openByDescription ? pchanAll->SzDescription() == sz
                                                    : pchanAll->Locid() == locid;
            if (fMatch) {
                *ppdev = pdevAll.get();
                *ppchan = pchanAll.get();
                return ftOk;
            }
        }
    }
    return ftDeviceNotFound;
}

uint32_t FTSESSION::StsOpenL(IN &in)
{
    // The old channel is given back before the search, so a connection can reopen the channel it
    // holds. It also means that a failed open leaves the session without a handle.
    CloseL();
    DEVICE *pdevFound = nullptr;
    FTCHAN *pchanFound = nullptr;
    uint32_t sts = StsFindL(in, &pdevFound, &pchanFound);
    if (sts != ftOk)
        return sts;
    if (pchanFound->idConnOpen != 0)
        return ftDeviceNotOpened;
    // Only an open that found its channel free uses up a refusal: with a count of 2, two such
    // opens fail and the third succeeds.
    if (pdevFound->pftchip->faults.cOpenRefused > 0) {
        pdevFound->pftchip->faults.cOpenRefused--;
        return ftDeviceNotOpened;
    }
    pchanFound->idConnOpen = id;
    pdev = pdevFound;
    pchan = pchanFound;
    epoch = pdev->pftchip->epoch;
    return ftOk;
}

// Tells who holds a channel. The answer has the same size in all cases: a status and cbOwner
// bytes, which are zero when the channel is not found, free, or held by a session that named no
// owner.
uint8_t FTSESSION::TypeHolderL(IN &in, ANSWER &ans)
{
    DEVICE *pdevFound = nullptr;
    FTCHAN *pchanFound = nullptr;
    uint32_t sts = StsFindL(in, &pdevFound, &pchanFound);
    ans.U32(sts);
    auto it = sts == ftOk ? bus.mpftsession.find(pchanFound->idConnOpen) : bus.mpftsession.end();
    if (it != bus.mpftsession.end())
        ans.rgb.insert(ans.rgb.end(), it->second->rgbOwner, it->second->rgbOwner + cbOwner);
    else
        ans.rgb.insert(ans.rgb.end(), cbOwner, 0);
    return fmsgHolderR;
}

// Every other connection of owner pbOwner gives its channel back and is
// shut; its reader ends and it goes as any other.
uint32_t FTSESSION::StsOwnerEndedL(const uint8_t *pbOwner)
{
    // Sessions that never named an owner would otherwise count as belonging to this one and be
    // shut.
    if (pbOwner[0] == ownerwire::ownerNone)
        return ftOk;
    for (auto &idsession : bus.mpftsession) {
        FTSESSION &session = *idsession.second;
        // The reporting session is left out, as it still has to send its answer. The whole owner
        // record is compared, not just its kind.
        if (&session == this || !std::equal(pbOwner, pbOwner + cbOwner, session.rgbOwner))
            continue;
        // The channel is freed here and not when the other thread gets round to it, so an open
        // that follows this answer finds it free. fGone makes requests on the lost handle fail
        // with an I/O error.
        session.CloseL();
        session.fGone = true;
        // The entry stays in the map: this loop is walking it, and the session's own thread
        // removes it once its receive fails.
        ShutdownSock(session.sock);
    }
    return ftOk;
}

uint8_t FTSESSION::TypeOpenL(IN &in, ANSWER &ans)
{
    ans.U32(StsOpenL(in));
    return fmsgResult;
}

uint8_t FTSESSION::TypeCloseL(IN &, ANSWER &ans)
{
    CloseL();
    ans.U32(ftOk);
    return fmsgResult;
}

uint8_t FTSESSION::TypePingL(IN &, ANSWER &ans)
{
    ans.U32(ftOk);
    return fmsgResult;
}

uint8_t FTSESSION::TypeOwnerL(IN &in, ANSWER &ans)
{
    size_t cb;
    const uint8_t *pbOwner = in.PbRest(cb);
    // A record of the wrong size is refused and leaves the owner told before in place.
    if (cb != cbOwner)
        ans.U32(ftInvalidParameter);
    else {
        std::copy(pbOwner, pbOwner + cbOwner, rgbOwner);
        ans.U32(ftOk);
    }
    return fmsgResult;
}

uint8_t FTSESSION::TypeOwnerEndedL(IN &in, ANSWER &ans)
{
    size_t cb;
    const uint8_t *pbOwner = in.PbRest(cb);
    // The size is tested first because the comparison reads cbOwner bytes from the payload.
    ans.U32(cb != cbOwner ? ftInvalidParameter : StsOwnerEndedL(pbOwner));
    return fmsgResult;
}

uint8_t FTSESSION::TypeInfoL(IN &, ANSWER &ans)
{
    FTCHIP &chip = *pdev->pftchip;
    ans.U32(ftOk);
    ans.U32(chip.cfg.ftt);
    ans.U32(uint32_t(chip.vid) << 16 | chip.pid);
    ans.U32(pchan->Locid());
    ans.Text(pchan->SzName());
    ans.Text(pchan->SzDescription());
    return fmsgInfoR;
}

// The bytes go to the channel, unless a fault of the chip's (FTFAULT) fails
// the write or unplugs the chip inside it.
uint8_t FTSESSION::TypeWriteL(IN &in, ANSWER &ans)
{
    FTCHIP &chip = *pdev->pftchip;
    size_t cb;
    const uint8_t *pb = in.PbRest(cb);
    // Each failing write uses up one count; none of its bytes reach the channel.
    if (chip.faults.cWriteFail > 0) {
        chip.faults.cWriteFail--;
        ans.U32(ftIoError);
        ans.U32(0);
        return fmsgCountR;
    }
    bool fUnplug = false;
    // A negative value means not armed. With 100 armed, a write of 60 leaves 40; the next write of
    // 60 passes on 40 bytes, unplugs the board and answers an error with a count of 40.
    if (chip.faults.cbUnplugAfter >= 0 && int64_t(cb) >= chip.faults.cbUnplugAfter) {
        cb = size_t(chip.faults.cbUnplugAfter);
        chip.faults.cbUnplugAfter = -1;
        fUnplug = true;
    } else if (chip.faults.cbUnplugAfter >= 0)
        chip.faults.cbUnplugAfter -= int64_t(cb);
    // Comes before the unplugging, so the bytes ahead of the break still reach the channel.
    pchan->Write(pb, cb);
    // Only noted here, under the lock; ServeFtdiWire does the waiting once the lock is released.
    tnsReturn = pchan->TnsWriteReturns();
    if (fUnplug) {
        bus.UnplugL(*pdev);
        ans.U32(ftIoError);
    } else
        ans.U32(ftOk);
    ans.U32(uint32_t(cb));
    return fmsgCountR;
}

void FTSESSION::ReadL(uint32_t cbMax, ANSWER &ans)
{
    // no more room than the chip has bytes to give
    std::vector<uint8_t> rgb(std::min<size_t>({ size_t(cbMax), size_t(0x1000000), pchan->CbReadable() }));
    // Takes what is there now and does not wait for cbMax; the count put in front is what really
    // came.
    size_t cb = pchan->CbRead(rgb.data(), rgb.size());
    ans.U32(uint32_t(cb));
    ans.rgb.insert(ans.rgb.end(), rgb.begin(), rgb.begin() + long(cb));
    // Only an empty read reports a hold time, and a nonzero one is counted; the FTDI command shows
    // that count as "heldreads".
    uint32_t usHeld = cb == 0 ? pchan->UsHeld() : 0;
    if (usHeld != 0)
        pchan->creadHeld++;
    ans.U32(usHeld);
}

uint8_t FTSESSION::TypeReadL(IN &in, ANSWER &ans)
{
    uint32_t cbMax = in.U32();
    ans.U32(ftOk);
    ReadL(cbMax, ans);
    return fmsgReadR;
}

// A write, then (when it went through and its answer is not held back for
// the chip's receive buffer) a read of what the chip has sent by then.
uint8_t FTSESSION::TypeWriteReadL(IN &in, ANSWER &ans)
{
    // The read size comes ahead of the data, so that TypeWriteL finds just the bytes to write in
    // the rest of the payload. Its status and count become the start of this answer, and its
    // return type is dropped.
    uint32_t cbMax = in.U32();
    if (!in.FOk()) {
        ans.U32(ftInvalidParameter);
        ans.U32(0);
    } else {
        TypeWriteL(in, ans);
    }
    // The first four bytes of the answer are the write's status. When the read is skipped, a zero
    // count and a zero hold time stand in for it, so the host parses one layout.
    if (GetLe32(ans.rgb.data()) != ftOk || tnsReturn != 0) {
        ans.U32(0);
        ans.U32(0);
    } else {
        ReadL(cbMax, ans);
    }
    return fmsgWriteReadR;
}

uint8_t FTSESSION::TypeQueueL(IN &, ANSWER &ans)
{
    ans.U32(ftOk);
    ans.U32(uint32_t(pchan->CbReadable()));
    return fmsgCountR;
}

uint8_t FTSESSION::TypeGetPinsL(IN &, ANSWER &ans)
{
    ans.U32(ftOk);
    // Bit mode 0x02 is the MPSSE, whose low pin byte is reported; any other mode answers 0xFF.
    ans.U32(pchan->bitmode == 0x02 ? pchan->mpsse.BLow() : 0xFF);
    return fmsgCountR;
}

uint8_t FTSESSION::TypeBitModeL(IN &in, ANSWER &ans)
{
    // The declarators are evaluated left to right, so mask is the first byte and mode the second.
    // Reading both inside the call's argument list would leave that order open.
    uint8_t mask = in.U8(), mode = in.U8();
    ans.U32(in.FOk() ? pchan->SetBitMode(mask, mode) : ftInvalidParameter);
    return fmsgResult;
}

uint8_t FTSESSION::TypePurgeL(IN &in, ANSWER &ans)
{
    pchan->Purge(in.U32());
    ans.U32(ftOk);
    return fmsgResult;
}

uint8_t FTSESSION::TypeResetL(IN &, ANSWER &ans)
{
    // Both purge bits, 1 and 2, for the two directions. The handle stays open.
    pchan->Purge(3);
    ans.U32(ftOk);
    return fmsgResult;
}

uint8_t FTSESSION::TypeParamL(IN &in, ANSWER &ans)
{
    uint8_t which = in.U8();
    uint32_t a = in.U32(), b = in.U32();
    uint32_t sts = in.FOk() ? ftOk : ftInvalidParameter;
    // The range is tested before the value is stored in a byte; 2 and 255 are both accepted, and a
    // refused value leaves the latency as it was.
    if (which == paramLatency && (a < 2 || a > 255))
        sts = ftInvalidParameter;
    else if (which == paramLatency)
        pchan->latency = uint8_t(a);
    else if (which == paramTimeouts) {
        pchan->tmsReadTimeout = a;
        pchan->tmsWriteTimeout = b;
    } else if (which == paramUsb) {
        pchan->cbUsbIn = a;
        pchan->cbUsbOut = b;
    } else if (which == paramChars)
        pchan->chars = a | b << 16;
    else if (which == paramFlow)
        pchan->flow = a;
    ans.U32(sts);
    return fmsgResult;
}

uint8_t FTSESSION::TypeEeReadL(IN &in, ANSWER &ans)
{
    FTCHIP &chip = *pdev->pftchip;
    uint16_t iw = in.U16(), cw = in.U16();
    if (!in.FOk()) {
        ans.U32(ftInvalidParameter);
        return fmsgResult;
    }
    ans.U32(ftOk);
    ans.U16(cw);
    // i is wider than 16 bits, so iw + i does not wrap to the start of the EEPROM. Words past the
    // end read as 0xFFFF: four words from 126 of 128 give two stored ones and two of 0xFFFF.
    for (unsigned i = 0; i < cw; i++)
        ans.U16(iw + i < FTCHIP::cwEeprom ? chip.rgwEe[iw + i] : 0xFFFF);
    return fmsgEeR;
}

uint8_t FTSESSION::TypeEeWriteL(IN &in, ANSWER &ans)
{
    FTCHIP &chip = *pdev->pftchip;
    uint16_t iw = in.U16(), cw = in.U16();
    if (!in.FOk()) {
        ans.U32(ftInvalidParameter);
        return fmsgResult;
    }
    // All words are taken from the payload before any is stored, so a short payload or a range
    // past the end leaves the EEPROM untouched. With 128 words, one word at 127 fits and two do
    // not.
    std::vector<uint16_t> rgw;
    for (unsigned i = 0; i < cw; i++)
        rgw.push_back(in.U16());
    if (!in.FOk())
        ans.U32(ftInvalidParameter);
    else if (size_t(iw) + cw > FTCHIP::cwEeprom)
        ans.U32(ftEepromWriteFailed);
    else {
        std::copy(rgw.begin(), rgw.end(), chip.rgwEe.begin() + iw);
        ans.U32(ftOk);
    }
    return fmsgResult;
}

uint8_t FTSESSION::TypeEeEraseL(IN &, ANSWER &ans)
{
    // Erased words hold 0xFFFF, the value a read past the end gives too.
    pdev->pftchip->rgwEe.assign(FTCHIP::cwEeprom, 0xFFFF);
    ans.U32(ftOk);
    return fmsgResult;
}

// The chip leaves the bus and comes back, reading its EEPROM anew; the
// handle is closed.
uint8_t FTSESSION::TypeCycleL(IN &, ANSWER &ans)
{
    pdev->pftchip->PowerOn();
    // Wakes the threads that wait for a board to come or go.
    bus.cvPresence.notify_all();
    pdev = nullptr;
    pchan = nullptr;
    ans.U32(ftOk);
    return fmsgResult;
}

uint8_t FTSESSION::TypeUnknownL(IN &, ANSWER &ans)
{
    ans.U32(ftInvalidParameter);
    return fmsgResult;
}

// Handlers marked true may use pdev and pchan without a test, since TypeRun has checked the
// handle; those marked false must not rely on them. A new request needs the right flag here, and a
// refusal type whose layout TypeRefused can build.
const FTSESSION::REQUEST FTSESSION::rgrequest[] = {
    { fmsgList, false, fmsgResult, &FTSESSION::TypeListL },
    { fmsgOpen, false, fmsgResult, &FTSESSION::TypeOpenL },
    { fmsgClose, false, fmsgResult, &FTSESSION::TypeCloseL },
    { fmsgPing, false, fmsgResult, &FTSESSION::TypePingL },
    { fmsgHolder, false, fmsgResult, &FTSESSION::TypeHolderL },
    { fmsgOwner, false, fmsgResult, &FTSESSION::TypeOwnerL },
    { fmsgOwnerEnded, false, fmsgResult, &FTSESSION::TypeOwnerEndedL },
    { fmsgInfo, true, fmsgResult, &FTSESSION::TypeInfoL },
    { fmsgWrite, true, fmsgCountR, &FTSESSION::TypeWriteL },
    { fmsgRead, true, fmsgReadR, &FTSESSION::TypeReadL },
    { fmsgWriteRead, true, fmsgWriteReadR, &FTSESSION::TypeWriteReadL },
    { fmsgQueue, true, fmsgCountR, &FTSESSION::TypeQueueL },
    { fmsgGetPins, true, fmsgCountR, &FTSESSION::TypeGetPinsL },
    { fmsgBitMode, true, fmsgResult, &FTSESSION::TypeBitModeL },
    { fmsgPurge, true, fmsgResult, &FTSESSION::TypePurgeL },
    { fmsgReset, true, fmsgResult, &FTSESSION::TypeResetL },
    { fmsgParam, true, fmsgResult, &FTSESSION::TypeParamL },
    { fmsgEeRead, true, fmsgResult, &FTSESSION::TypeEeReadL },
    { fmsgEeWrite, true, fmsgResult, &FTSESSION::TypeEeWriteL },
    { fmsgEeErase, true, fmsgResult, &FTSESSION::TypeEeEraseL },
    { fmsgCycle, true, fmsgResult, &FTSESSION::TypeCycleL },
};

// Builds the failure answer in the layout the host expects for that type: 4 bytes for fmsgResult,
// 8 with a count, 16 for fmsgWriteReadR.
uint8_t FTSESSION::TypeRefused(uint8_t typeRefused, uint32_t sts, ANSWER &ans)
{
    ans.U32(sts);
    if (typeRefused != fmsgResult)
        ans.U32(0);
    if (typeRefused == fmsgWriteReadR) {
        ans.U32(0);
        ans.U32(0);
    }
    return typeRefused;
}

uint8_t FTSESSION::TypeRun(uint8_t type, const std::vector<uint8_t> &rgbIn, ANSWER &ans)
{
    // An unknown type is answered as a request on the handle.
    static const REQUEST requestUnknown = { 0, true, fmsgResult, &FTSESSION::TypeUnknownL };
    const REQUEST *prequest = &requestUnknown;
    for (const REQUEST &request : rgrequest)
        if (request.type == type) {
            prequest = &request;
            break;
        }
    // Held from the handle check to the end of the handler, so the channel cannot be taken away
    // between the two. The table search above needs no lock, as the table is constant.
    std::lock_guard<std::mutex> lock(bus.mtx);
    IN in(rgbIn);
    uint32_t sts = prequest->fHandle ? StsHandleL() : ftOk;
    if (sts != ftOk)
        return TypeRefused(prequest->typeRefused, sts, ans);
    // Counted before the handler runs, because a cycle request clears pchan. Refused requests are
    // not counted.
    if (prequest->fHandle)
        pchan->crequest++;
    return (this->*prequest->pfn)(in, ans);
}

namespace {

std::vector<uint8_t> RgbFtFrame(uint8_t type, uint32_t tag, const std::vector<uint8_t> &rgbPayload)
{
    std::vector<uint8_t> rgb(cbFrameHeader);
    // The length counts what follows the length field: 1 byte of type, 4 of tag, then the payload.
    // A bare status of 4 bytes gives 9.
    PutLe32(&rgb[0], uint32_t(1 + 4 + rgbPayload.size()));
    rgb[4] = type;
    PutLe32(&rgb[5], tag);
    rgb.insert(rgb.end(), rgbPayload.begin(), rgbPayload.end());
    return rgb;
}

} // namespace

void ServeFtdiWire(BUS &bus, int sock, int id)
{
    FTSESSION session(bus, sock, id);
    {
        std::lock_guard<std::mutex> lock(bus.mtx);
        // The map points at an object on this thread's stack, so the entry has to be gone before
        // this function returns.
        bus.mpftsession[id] = &session;
    }
    std::vector<uint8_t> rgbPayload;
    for (;;) {
        uint8_t rgbHeader[cbFrameHeader];
        if (!FRecvAll(sock, rgbHeader, sizeof(rgbHeader)))
            break;
        uint32_t cb = GetLe32(rgbHeader);
        // The length includes type and tag, so less than 5 cannot be a frame. A bad length ends
        // the connection without an answer, since the start of the next frame is no longer known.
        if (cb < 5 || cb > cbFtWireMax)
            break;
        // Type and tag came with the header, so a length of 9 leaves 4 bytes to read.
        if (!FRecvGrowing(sock, rgbPayload, cb - 5))
            break;
        ANSWER ans;
        uint8_t typeAns = session.TypeRun(rgbHeader[4], rgbPayload, ans);
        if (session.tnsReturn != 0) {
            // Sleeps until a point in time, not for a span: time already spent on the request
            // counts, and a moment that has passed costs no wait. Other connections go on
            // meanwhile, as the bus lock is free.
            std::this_thread::sleep_until(std::chrono::steady_clock::time_point(
                std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                    std::chrono::nanoseconds(session.tnsReturn))));
            // Left set, it would make a later combined write and read skip its read part.
            session.tnsReturn = 0;
        }
        // The tag is sent back unchanged, so the host can match the answer to its request.
        std::vector<uint8_t> rgbFrame = RgbFtFrame(typeAns, GetLe32(rgbHeader + 5), ans.rgb);
        if (!FSendAll(sock, rgbFrame.data(), rgbFrame.size()))
            break;
    }
    // Every way out of the loop ends here. Giving the channel back and leaving the map happen
    // under one lock, so no other session can reach this one after it is gone.
    std::lock_guard<std::mutex> lock(bus.mtx);
    session.CloseL();
    bus.mpftsession.erase(id);
}

} // namespace sim
