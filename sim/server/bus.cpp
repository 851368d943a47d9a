// bus.cpp - devices on the simulated bus and the transfers of the hosts.

#include "bus.h"
#include "net.h"
#include "../wire/usbwire.h"
#include "../ftdi/ftchip.h"

#include <algorithm>
#include <cstdio>

namespace sim {

using namespace usbwire;

// ---------------------------------------------------------------- frames

std::vector<uint8_t> RgbFrame(uint8_t type, uint32_t tag, const std::vector<uint8_t> &rgbPayload)
{
    // Simulates a USB bus: hosts' connections open boards, claim them and submit transfers, which
    // are pumped against the board's firmware and answered with frames. Methods ending in L need
    // mtx held; the others here take it themselves. Submit stores a transfer in its endpoint's
    // slot, PumpL moves bytes while anything progresses, and CompleteL empties the slot and queues
    // the answer for the connection's writer thread. Long work runs without the lock under fBusy,
    // which callers that change a board wait out. A timer thread handles timeouts and boards
    // returning to the bus.
    std::vector<uint8_t> rgb(cbFrameHeader + rgbPayload.size());
    // The length leaves out its own four bytes: a result with a 4-byte payload says 1 + 4 + 4 = 9.
    PutLe32(&rgb[0], uint32_t(1 + 4 + rgbPayload.size()));
    rgb[4] = type;
    PutLe32(&rgb[5], tag);
    std::copy(rgbPayload.begin(), rgbPayload.end(), rgb.begin() + cbFrameHeader);
    return rgb;
}

std::vector<uint8_t> RgbResult(uint32_t tag, uint32_t sts)
{
    std::vector<uint8_t> rgb(4);
    PutLe32(rgb.data(), sts);
    return RgbFrame(msgResult, tag, rgb);
}

// ---------------------------------------------------------------- CONN

CONN::CONN(int sockIn, int idIn) : sock(sockIn), id(idIn)
{
    thWriter = std::thread(&CONN::WriterThread, this);
}

CONN::~CONN()
{
    StopWriter();
}

// Only queues the frame and never waits for the socket, so it can be called under the bus lock.
// Frames leave in the order they were queued; while held they pile up until Unhold wakes the
// writer.
void CONN::Send(std::vector<uint8_t> rgbFrame)
{
    std::lock_guard<std::mutex> lock(mtxOut);
    qOut.push_back(std::move(rgbFrame));
    if (!fHold)
        cvOut.notify_one();
}

void CONN::Hold()
{
    std::lock_guard<std::mutex> lock(mtxOut);
    fHold = true;
}

void CONN::Unhold()
{
    std::lock_guard<std::mutex> lock(mtxOut);
    fHold = false;
    if (!qOut.empty())
        cvOut.notify_one();
}

void CONN::StopWriter()
{
    {
        std::lock_guard<std::mutex> lock(mtxOut);
        fStop = true;
        // Lifting the hold lets the writer send what is still queued before it ends; with fHold
        // left set, those frames would be lost.
        fHold = false;
        cvOut.notify_one();
    }
    if (thWriter.joinable())
        thWriter.join();
}

void CONN::WriterThread()
{
    std::unique_lock<std::mutex> lock(mtxOut);
    for (;;) {
        cvOut.wait(lock, [this] { return fStop || (!qOut.empty() && !fHold); });
        if (qOut.empty())
            return;         // stopping with nothing left to send
        // Everything queued goes out in one write: frames sent one by one
        // would wait for the host's acknowledgement of the first.
        std::vector<std::vector<uint8_t>> rgrgb(std::make_move_iterator(qOut.begin()),
                                                std::make_move_iterator(qOut.end()));
        qOut.clear();
        // The write may block on a slow host, so it runs unlocked and Send can go on queuing.
        lock.unlock();
        bool fOk = FSendAllV(sock, rgrgb);
        lock.lock();
        // After a failed write, the frames queued meanwhile are dropped too. The thread stays
        // until it is stopped, so later frames do not collect without end.
        if (!fOk) {
            qOut.clear();
            if (fStop)
                return;
        }
    }
}

// ---------------------------------------------------------------- DEVICE

DEVICE::DEVICE(const BOARDCFG &cfg, int slotIn) : bd(cfg), fw(bd), slot(slotIn), fPlugged(cfg.fPlugged)
{
    if (cfg.ftdi.ftt != fttNone)
        pftchip = std::make_unique<FTCHIP>(cfg.ftdi, bd, slot);
}

DEVICE::~DEVICE() = default;

std::string DEVICE::SzPath() const
{
    char sz[40];
    // gen goes up when a board comes back from a renumeration, so an old path no longer opens it:
    // slot 3 goes from ksim-1-3.1 to ksim-1-3.2.
    snprintf(sz, sizeof(sz), "ksim-1-%d.%u", slot, gen);
    return sz;
}

// ---------------------------------------------------------------- BUS

BUS::BUS(const std::vector<BOARDCFG> &rgcfg)
{
    int slot = 1;
    for (auto &cfg : rgcfg)
        rgpdev.push_back(std::make_unique<DEVICE>(cfg, slot++));
    thTimer = std::thread(&BUS::TimerThread, this);
}

BUS::~BUS()
{
    {
        std::lock_guard<std::mutex> lock(mtx);
        // Set under the lock, so the timer thread cannot miss the wake-up between testing fStop
        // and starting to wait.
        fStop = true;
        cvTimer.notify_all();
    }
    thTimer.join();
}

DEVICE *BUS::PdevByName(const std::string &szName)
{
    for (auto &pdev : rgpdev)
        if (pdev->bd.cfg.szName == szName)
            return pdev.get();
    return nullptr;
}

void BUS::AddConn(CONN *pconn)
{
    std::lock_guard<std::mutex> lock(mtx);
    mpconn[pconn->id] = pconn;
}

void BUS::RemoveConn(CONN *pconn)
{
    // Close takes mtx itself and the mutex is not recursive, so it has to run before the lock
    // below. It also removes pconn from its board's list.
    Close(pconn);
    std::lock_guard<std::mutex> lock(mtx);
    mpconn.erase(pconn->id);
}

std::vector<uint8_t> BUS::RgbEnum()
{
    std::lock_guard<std::mutex> lock(mtx);
    // The first 8 bytes are kept for the status and the board count, which is known only after the
    // loop.
    std::vector<uint8_t> rgb(8, 0);
    uint32_t cdev = 0;
    auto appendText = [&](const std::string &sz) {
        uint8_t rgbLen[2];
        PutLe16(rgbLen, uint16_t(sz.size()));
        rgb.insert(rgb.end(), rgbLen, rgbLen + 2);
        rgb.insert(rgb.end(), sz.begin(), sz.end());
    };
    for (auto &pdev : rgpdev) {
        // Open applies the same test, so a board left out here cannot be opened by its path
        // either.
        if (!pdev->FPresent() || pdev->pftchip || pdev->bd.cfg.net.FOn())
            continue;
        cdev++;
        appendText(pdev->SzPath());
        uint8_t rgbIds[4];
        PutLe16(rgbIds, pdev->bd.ident.vid);
        PutLe16(rgbIds + 2, pdev->bd.ident.pid);
        rgb.insert(rgb.end(), rgbIds, rgbIds + 4);
        appendText(pdev->bd.ident.szSerial);
    }
    PutLe32(&rgb[0], stsOk);
    PutLe32(&rgb[4], cdev);
    return rgb;
}

uint32_t BUS::StsNoDeviceL(CONN &conn) const
{
    // Tells a connection that lost its board from one that has none open.
    return conn.fGone ? stsNoDevice : stsNotOpen;
}

uint32_t BUS::Open(CONN *pconn, const std::string &szPath)
{
    // The previous board is given up first, even when szPath then matches nothing.
    Close(pconn);
    std::lock_guard<std::mutex> lock(mtx);
    for (auto &pdev : rgpdev) {
        if (pdev->FPresent() && !pdev->pftchip && !pdev->bd.cfg.net.FOn() && pdev->SzPath() == szPath) {
            pconn->pdev = pdev.get();
            pconn->fGone = false;
            pdev->rgpconn.push_back(pconn);
            return stsOk;
        }
    }
    return stsNoDevice;
}

uint32_t BUS::Close(CONN *pconn)
{
    std::unique_lock<std::mutex> lock(mtx);
    // Long work on its board may be pumping this connection's transfers.
    AwaitConnIdleL(lock, *pconn);
    CloseL(*pconn);
    return stsOk;
}

void BUS::CloseL(CONN &conn)
{
    // Transfers end as cancelled while the connection still has its board; the claim goes next,
    // and waiters are told because a claim may now succeed.
    for (uint8_t ep = 0; ep < cepMax; ep++)
        if (conn.rgxfer[ep].fPending)
            CompleteL(conn, ep, stsCancelled);
    DEVICE *pdev = conn.pdev;
    if (pdev) {
        if (pdev->pconnClaim == &conn)
            pdev->pconnClaim = nullptr;
        NotifySettledL();
        pdev->rgpconn.erase(std::remove(pdev->rgpconn.begin(), pdev->rgpconn.end(), &conn), pdev->rgpconn.end());
    }
    conn.pdev = nullptr;
    conn.fGone = false;
}

uint32_t BUS::Claim(CONN *pconn)
{
    std::unique_lock<std::mutex> lock(mtx);
    DEVICE *pdev = pconn->pdev;
    // The holder may already have sent its release without it being handled yet. Waiting for that
    // keeps a host that claims right after another let go from being told the board is busy.
    if (pdev && !pdev->fClaimElsewhere && pdev->pconnClaim && pdev->pconnClaim != pconn) {
        SettleL(lock, *pdev, pconn, true);
        pdev = pconn->pdev;     // the board may have left meanwhile
    }
    if (!pdev)
        return StsNoDeviceL(*pconn);
    if (pdev->fClaimElsewhereOnce) {
        // the foreign host lets go right after it refused this claim
        pdev->fClaimElsewhereOnce = false;
        return stsBusy;
    }
    if (pdev->fClaimElsewhere || (pdev->pconnClaim && pdev->pconnClaim != pconn))
        return stsBusy;
    pdev->pconnClaim = pconn;
    return stsOk;
}

uint32_t BUS::Release(CONN *pconn)
{
    std::lock_guard<std::mutex> lock(mtx);
    DEVICE *pdev = pconn->pdev;
    if (!pdev)
        return StsNoDeviceL(*pconn);
    if (pdev->pconnClaim == pconn) {
        pdev->pconnClaim = nullptr;
        NotifySettledL();
    }
    return stsOk;
}

void BUS::Handled(CONN *pconn)
{
    // The order matters: fInHand is cleared before the waiters are counted, while SettleL counts
    // itself before it reads fInHand. So either the waiter sees the flag cleared or this call sees
    // the waiter. Taking mtx then keeps the notify from falling between the waiter's check and its
    // wait.
    pconn->fInHand = false;
    if (cSettleWaiters.load() > 0) {
        std::lock_guard<std::mutex> lock(mtx);
        cvSettled.notify_all();
    }
}

void BUS::NotifySettledL()
{
    if (cSettleWaiters.load() > 0)
        cvSettled.notify_all();
}

// Waits, up to a time limit, until the connections looked at have no request unread or in hand.
// The lock is released during the wait, so callers must read the board's state again; a timeout is
// not reported.
void BUS::SettleL(std::unique_lock<std::mutex> &lock, DEVICE &dev, const CONN *pconnAsking, bool fHolderOnly)
{
    // A connection with a transfer running is in the middle of its work, not
    // about to give anything back; one whose reader is stuck is waited for
    // no longer than this.
    const auto tEnd = CLOCK::now() + std::chrono::milliseconds(2000);
    auto fUnsettled = [&](const CONN *pconn) {
        if (pconn == pconnAsking || pconn->pdev != &dev)
            return false;
        for (const CONN::XFER &xfer : pconn->rgxfer)
            if (xfer.fPending)
                return false;
        // The socket first: a request leaves it only after fInHand is set,
        // so one not found there any more is found in hand, or handled.
        return CbUnread(pconn->sock) > 0 || pconn->fInHand.load();
    };
    cSettleWaiters++;
    for (;;) {
        bool fUnsettledAny = false;
        // The holder is read anew on each round, since the claim can change hands during a wait.
        if (fHolderOnly)
            fUnsettledAny = dev.pconnClaim && fUnsettled(dev.pconnClaim);
        else
            for (const CONN *pconn : dev.rgpconn)
                fUnsettledAny = fUnsettledAny || fUnsettled(pconn);
        if (!fUnsettledAny || cvSettled.wait_until(lock, tEnd) == std::cv_status::timeout)
            break;
    }
    cSettleWaiters--;
}

void BUS::AwaitIdleL(std::unique_lock<std::mutex> &lock, const DEVICE &dev)
{
    cvIdle.wait(lock, [&] { return !dev.fBusy; });
}

void BUS::AwaitConnIdleL(std::unique_lock<std::mutex> &lock, const CONN &conn)
{
    // A connection whose board leaves during the wait has nothing more to wait for, so a null pdev
    // ends it too.
    cvIdle.wait(lock, [&] { return conn.pdev == nullptr || !conn.pdev->fBusy; });
}

void BUS::RunOutsideL(DEVICE &dev, const std::function<void()> &fnWork)
{
    // Nobody else touches dev meanwhile (AwaitIdleL), whatever fnWork does.
    struct RELOCK {
        BUS &bus;
        DEVICE &dev;
        // A destructor does this so that the lock is back even if fnWork throws: the caller's
        // unique_lock still counts itself as the owner and will unlock mtx.
        ~RELOCK()
        {
            bus.mtx.lock();
            dev.fBusy = false;
            bus.cvIdle.notify_all();
        }
    };
    // Set before the lock is let go, so whoever takes it next already finds the board busy.
    dev.fBusy = true;
    mtx.unlock();
    RELOCK relock{*this, dev};
    fnWork();
}

void BUS::SetOwner(CONN *pconn, const uint8_t *pbOwner)
{
    std::lock_guard<std::mutex> lock(mtx);
    std::copy(pbOwner, pbOwner + cbOwner, pconn->rgbOwner);
}

uint32_t BUS::Claimer(CONN *pconn, uint8_t *pbOwner)
{
    std::lock_guard<std::mutex> lock(mtx);
    // Zeroed first, so the caller gets a defined answer when no board is open or nobody holds the
    // claim.
    std::fill(pbOwner, pbOwner + cbOwner, 0);
    DEVICE *pdev = pconn->pdev;
    if (!pdev)
        return StsNoDeviceL(*pconn);
    if (pdev->pconnClaim)
        std::copy(pdev->pconnClaim->rgbOwner, pdev->pconnClaim->rgbOwner + cbOwner, pbOwner);
    return stsOk;
}

uint32_t BUS::OwnerEnded(CONN *pconn, const uint8_t *pbOwner)
{
    if (pbOwner[0] == ownerNone)
        return stsOk;
    std::unique_lock<std::mutex> lock(mtx);
    // Waiting releases the lock and may invalidate the iterator, so the scan starts over after
    // each wait. Once a full pass finds no busy board, the loop below closes the connections under
    // the same hold of the lock.
    for (bool fWaited = true; fWaited;) {
        fWaited = false;
        for (auto &idconn : mpconn) {
            const CONN &conn = *idconn.second;
            if (&conn != pconn && conn.pdev && conn.pdev->fBusy &&
                std::equal(pbOwner, pbOwner + cbOwner, conn.rgbOwner)) {
                AwaitIdleL(lock, *conn.pdev);
                fWaited = true;     // the connections may have changed meanwhile
                break;
            }
        }
    }
    for (auto &idconn : mpconn) {
        CONN &conn = *idconn.second;
        if (&conn == pconn || !std::equal(pbOwner, pbOwner + cbOwner, conn.rgbOwner))
            continue;
        // CloseL clears fGone, so the flag must be set after it.
        CloseL(conn);
        // Anything more it asks is answered as by an unplugged device; its
        // reader ends and the connection goes as any other.
        conn.fGone = true;
        ShutdownSock(conn.sock);
    }
    return stsOk;
}

uint32_t BUS::Control(CONN *pconn, uint8_t bm, uint8_t req, uint16_t wValue, uint16_t wIndex, const uint8_t *pbOut,
                      uint16_t wLength, std::vector<uint8_t> &rgbIn)
{
    std::unique_lock<std::mutex> lock(mtx);
    // Endpoint 0 is the chip's own: a board in the middle of a long batch on
    // its bulk endpoints still answers the requests that only read (its
    // identity, memory, settings), which touch nothing the batch uses. A
    // writing request may reload, reset or renumerate the chip under the
    // batch: it waits until the board is idle.
    if (bm == bmVendorOut)
        AwaitConnIdleL(lock, *pconn);
    rgbIn.clear();
    // Read only after the wait, during which the board may have been unplugged.
    DEVICE *pdev = pconn->pdev;
    if (!pdev)
        return StsNoDeviceL(*pconn);
    if (bm != bmVendorOut && bm != bmVendorIn)
        return stsStall;
    FWACT fwact = fwactNone;
    if (!pdev->fw.FVendorRequest(bm, req, wValue, wIndex, pbOut, wLength, rgbIn, fwact))
        return stsStall;
    if (pdev->fBusy)
        return stsOk;       // a read moves no bulk data; the batch pumps its own
    // Renumerating drops this connection from the board as well, yet the request that caused it is
    // still answered with stsOk.
    if (fwact != fwactNone)
        RenumerateL(*pdev, fwact == fwactReset);
    else
        PumpL(*pdev);
    return stsOk;
}

// The outcome is reported in a msgComplete frame carrying the tag, also for a transfer refused at
// once.
void BUS::Submit(CONN *pconn, uint32_t tag, uint8_t ep, const uint8_t *pb, uint32_t cb, uint32_t tms)
{
    std::unique_lock<std::mutex> lock(mtx);
    AwaitConnIdleL(lock, *pconn);
    auto completeNow = [&](uint32_t sts) {
        std::vector<uint8_t> rgb(9, 0);
        rgb[0] = ep;
        PutLe32(&rgb[1], sts);
        pconn->Send(RgbFrame(msgComplete, tag, rgb));
    };
    DEVICE *pdev = pconn->pdev;
    // ep is checked before it indexes rgxfer. A second transfer on a busy endpoint is refused and
    // the first stays as it was.
    if (ep >= cepMax || (pdev && pconn->rgxfer[ep].fPending)) {
        completeNow(stsBadRequest);
        return;
    }
    if (!pdev) {
        completeNow(StsNoDeviceL(*pconn));
        return;
    }
    if (pdev->pconnClaim != pconn) {
        completeNow(stsNotClaimed);
        return;
    }
    CONN::XFER &xfer = pconn->rgxfer[ep];
    xfer.fPending = true;
    xfer.tag = tag;
    xfer.cb = cb;
    xfer.cbDone = 0;
    // An IN transfer gets a zeroed buffer to be filled; an OUT transfer copies its bytes, as it
    // may stay pending after pb is gone.
    if (FEpIn(ep))
        xfer.rgb.assign(cb, 0);
    else
        xfer.rgb.assign(pb, pb + cb);
    // Each path of CommandWriteL completes the transfer, so a command needs no timer.
    if (ep == epCmd) {
        CommandWriteL(*pdev, *pconn);
        return;
    }
    PumpL(*pdev);
    // A timer is set only for what the pump left pending; a tms of 0 means no time limit. The
    // timer keeps the connection's id, not its pointer, because the connection may be gone when it
    // fires.
    if (xfer.fPending && xfer.tag == tag && tms > 0) {
        int idConn = pconn->id;
        xfer.idTimer = ScheduleL(tms, [this, idConn, ep, tag] { TimeoutXferL(idConn, ep, tag); });
    }
}

// A transfer's time is up. While long work runs on its board, the transfer
// may be the one the work was started from: it ends once the work is idle,
// as it would have before the work let go of the lock.
void BUS::TimeoutXferL(int idConn, uint8_t ep, uint32_t tag)
{
    // Completing a transfer leaves its timer in mptimer. A late one finds no such connection, an
    // empty slot or another tag, and does nothing.
    auto it = mpconn.find(idConn);
    if (it == mpconn.end() || !it->second->rgxfer[ep].fPending || it->second->rgxfer[ep].tag != tag)
        return;
    if (it->second->pdev && it->second->pdev->fBusy) {
        ScheduleL(5, [this, idConn, ep, tag] { TimeoutXferL(idConn, ep, tag); });
        return;
    }
    CompleteL(*it->second, ep, stsTimeout);
}

void BUS::CommandWriteL(DEVICE &dev, CONN &conn)
{
    CONN::XFER &xfer = conn.rgxfer[epCmd];
    FAULTS &faults = dev.fw.faults;
    if (faults.cPipeCmd > 0) {
        faults.cPipeCmd--;
        dev.fw.Log("FAULT pipe error on the command endpoint");
        CompleteL(conn, epCmd, stsStall);
        return;
    }
    if (xfer.cb > cbPktMax) {
        CompleteL(conn, epCmd, stsStall);
        return;
    }
    dev.fw.CommandPacket(xfer.rgb.data(), xfer.cb);
    xfer.cbDone = xfer.cb;
    // Completed before the pump, so the host sees its command accepted ahead of any status or data
    // the command produces.
    CompleteL(conn, epCmd, stsOk);
    // Counts down per packet: with 2, the first packet leaves 1 and the second reaches 0 and
    // unplugs the board. The -1 then keeps it from firing again.
    if (faults.cmdUnplug > 0 && --faults.cmdUnplug == 0) {
        faults.cmdUnplug = -1;
        dev.fw.Log("FAULT unplugged after a command packet");
        UnplugL(dev);
        return;
    }
    PumpL(dev);
}

uint32_t BUS::Cancel(CONN *pconn, uint8_t ep)
{
    std::unique_lock<std::mutex> lock(mtx);
    AwaitConnIdleL(lock, *pconn);
    if (ep >= cepMax)
        return stsBadRequest;
    // Cancelling an idle endpoint is no error. The completion frame is queued before this call
    // returns.
    if (pconn->rgxfer[ep].fPending)
        CompleteL(*pconn, ep, stsCancelled);
    if (!pconn->pdev)
        return StsNoDeviceL(*pconn);
    return stsOk;
}

void BUS::CompleteL(CONN &conn, uint8_t ep, uint32_t sts)
{
    CONN::XFER &xfer = conn.rgxfer[ep];
    std::vector<uint8_t> rgb(9);
    rgb[0] = ep;
    PutLe32(&rgb[1], sts);
    // The count is sent for failed transfers too, so a timeout or cancel still reports the bytes
    // moved so far. An IN transfer of 64 bytes that got 10 sends 9 + 10 = 19 payload bytes.
    PutLe32(&rgb[5], xfer.cbDone);
    if (FEpIn(ep))
        rgb.insert(rgb.end(), xfer.rgb.begin(), xfer.rgb.begin() + xfer.cbDone);
    uint32_t tag = xfer.tag;
    // The slot is emptied, which frees the endpoint for the next Submit; the tag is saved first
    // because this wipes it.
    xfer = CONN::XFER();
    conn.Send(RgbFrame(msgComplete, tag, rgb));
}

// Returns whether anything moved, which tells PumpL to go round again.
bool BUS::FPumpXferL(DEVICE &dev, CONN &conn, uint8_t ep)
{
    CONN::XFER &xfer = conn.rgxfer[ep];
    FW &fw = dev.fw;
    switch (ep) {
    case epSts:
        if (fw.faults.cZlpSts > 0) {
            fw.faults.cZlpSts--;
            fw.Log("FAULT zero-length status read");
            CompleteL(conn, ep, stsOk);
            return true;
        }
        if (!fw.FStsReady())
            return false;
        {
            std::vector<uint8_t> rgbSts = fw.PopSts();
            // One status packet fills one transfer. What does not fit is lost, since PopSts has
            // already taken it off the queue: 16 bytes into a transfer of 8 deliver the first 8.
            xfer.cbDone = uint32_t(std::min<size_t>(rgbSts.size(), xfer.cb));
            std::copy(rgbSts.begin(), rgbSts.begin() + xfer.cbDone, xfer.rgb.begin());
        }
        CompleteL(conn, ep, stsOk);
        return true;
    case epDataOut: {
        // The firmware may take only part. Of 100 bytes it might take 60; the transfer stays
        // pending with cbDone at 60 and the next round offers the other 40.
        size_t cbTaken = fw.DataOut(xfer.rgb.data() + xfer.cbDone, xfer.cb - xfer.cbDone);
        xfer.cbDone += uint32_t(cbTaken);
        if (xfer.cbDone == xfer.cb) {
            CompleteL(conn, ep, stsOk);
            return true;
        }
        return cbTaken > 0;
    }
    case epDataIn: {
        bool fShort = false;
        size_t cbGiven = fw.DataIn(xfer.rgb.data() + xfer.cbDone, xfer.cb - xfer.cbDone, fShort);
        xfer.cbDone += uint32_t(cbGiven);
        // fShort ends the transfer below its full length, as a short packet does on USB.
        if (xfer.cbDone == xfer.cb || fShort) {
            CompleteL(conn, ep, stsOk);
            return true;
        }
        return cbGiven > 0;
    }
    }
    return false;
}

void BUS::PumpL(DEVICE &dev)
{
    // Move bytes until nothing moves: a data-out byte can make data-in bytes
    // (loopback, JTAG capture) and the end of a phase a final status.
    for (bool fProgress = true; fProgress;) {
        fProgress = false;
        // A copy, so that a change to the board's list during a pump does not upset the loop; pdev
        // is checked again before each transfer for the same reason.
        std::vector<CONN *> rgpconn = dev.rgpconn;
        for (CONN *pconn : rgpconn)
            for (uint8_t ep = epSts; ep < cepMax; ep++)
                if (pconn->pdev == &dev && pconn->rgxfer[ep].fPending && FPumpXferL(dev, *pconn, ep))
                    fProgress = true;
    }
}

void BUS::DropConnsL(DEVICE &dev)
{
    // Unlike CloseL, this ends transfers with stsNoDevice and sets fGone, so the host's further
    // requests are answered as for a lost device until it closes or opens again.
    for (CONN *pconn : dev.rgpconn) {
        for (uint8_t ep = 0; ep < cepMax; ep++)
            if (pconn->rgxfer[ep].fPending)
                CompleteL(*pconn, ep, stsNoDevice);
        pconn->pdev = nullptr;
        pconn->fGone = true;
    }
    dev.rgpconn.clear();
    dev.pconnClaim = nullptr;
    NotifySettledL();
}

void BUS::UnplugL(DEVICE &dev)
{
    // Connections are dropped before waiters on cvPresence are woken, so none of them finds the
    // board gone with a transfer still pending.
    DropConnsL(dev);
    if (dev.pftchip)
        dev.pftchip->DropHandles();
    dev.fPlugged = false;
    cvPresence.notify_all();
}

void BUS::PlugL(DEVICE &dev)
{
    if (dev.FPresent())
        return;
    // Setting both flags also brings back a board that is off the bus for a renumeration.
    dev.fPlugged = true;
    dev.fOnBus = true;
    dev.bd.PowerOn();
    dev.fw.PowerOn();
    dev.fw.ClearSts();
    if (dev.pftchip)
        dev.pftchip->PowerOn();
    cvPresence.notify_all();
}

void BUS::RenumerateL(DEVICE &dev, bool fReset)
{
    DropConnsL(dev);
    dev.fOnBus = false;
    // Only a reset starts the board and firmware afresh and discards queued status; a plain
    // renumeration keeps their state.
    if (fReset) {
        dev.bd.PowerOn();
        dev.fw.PowerOn();
        dev.fw.ClearSts();
    }
    dev.fw.Log(fReset ? "RESET left the bus" : "RENUMERATE left the bus");
    cvPresence.notify_all();
    // One-shot: no return is scheduled, so the board stays off the bus until PlugL.
    if (dev.fw.faults.fRenumNever) {
        dev.fw.faults.fRenumNever = false;
        dev.fw.Log("FAULT renumeration does not come back");
        return;
    }
    // Marks which departure the timer belongs to. If the board leaves at gen 1, is plugged back
    // and leaves again, two timers hold 1; the first to find it off the bus raises gen to 2 and
    // the other then does nothing.
    unsigned genLeft = dev.gen;
    DEVICE *pdev = &dev;
    ScheduleL(dev.fw.faults.tmsRenum, [this, pdev, genLeft] { ComeBackL(*pdev, genLeft); });
}

void BUS::ComeBackL(DEVICE &dev, unsigned genLeft)
{
    if (dev.fOnBus || dev.gen != genLeft)
        return;             // plugged back by the control channel meanwhile
    if (!dev.fw.faults.szRenumSerial.empty()) {
        // The new serial number is used for one return only, then cleared.
        dev.bd.ident.szSerial = dev.fw.faults.szRenumSerial;
        dev.fw.faults.szRenumSerial.clear();
    }
    dev.gen++;
    dev.fOnBus = true;
    dev.fw.Log("back on the bus as " + dev.SzPath());
    cvPresence.notify_all();
}

uint64_t BUS::ScheduleL(unsigned tms, std::function<void()> fn)
{
    mptimer.emplace(CLOCK::now() + std::chrono::milliseconds(tms), std::move(fn));
    // The new timer may be due before the one the thread is sleeping for, so it has to look again.
    cvTimer.notify_all();
    return idTimerNext++;
}

void BUS::TimerThread()
{
    std::unique_lock<std::mutex> lock(mtx);
    while (!fStop) {
        if (mptimer.empty()) {
            cvTimer.wait(lock);
            continue;
        }
        auto it = mptimer.begin();
        // The earliest timer is looked up anew after each wake-up, so an early or spurious one
        // does no harm.
        if (CLOCK::now() < it->first) {
            cvTimer.wait_until(lock, it->first);
            continue;
        }
        std::function<void()> fn = std::move(it->second);
        // Erased before it runs, because fn may schedule further timers, as TimeoutXferL does. It
        // runs with mtx held, so it may call the L methods but none that lock.
        mptimer.erase(it);
        fn();
    }
}

} // namespace sim
