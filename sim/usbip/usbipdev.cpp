// usbipdev.cpp - one imported board (usbipdev.h).

#include "usbipdev.h"
#include "../server/bus.h"
#include "../server/net.h"
#include "../wire/usbwire.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

namespace sim {

using namespace usbip;
namespace uw = usbwire;

namespace {

// Translates between one USB/IP host and one board on the bus. Serve reads the host's commands on
// its caller's thread, SubmitL answers a URB itself or passes it on over the link, and OnFrame
// brings the bus's answers back on the link's reader thread and turns them into replies. Methods
// ending in L expect mtx to be held, since both threads and the presence watch share the queues,
// the socket and fGone. FOpen has to succeed before Serve, and once fGone is set no further reply
// goes out.
enum : uint8_t {
    reqGetStatus = 0x00,
    reqClearFeature = 0x01,
    reqSetFeature = 0x03,
    reqSetAddress = 0x05,
    reqGetDescriptor = 0x06,
    reqGetConfiguration = 0x08,
    reqSetConfiguration = 0x09,
    reqGetInterface = 0x0A,
    reqSetInterface = 0x0B,
};

enum : uint8_t {
    dtDevice = 1,
    dtConfig = 2,
    dtString = 3,
    dtQualifier = 6,
    dtOtherSpeed = 7,
};

constexpr int32_t errProto = -71;   // EPROTO: the transfer failed on the bus

// USB/IP numbers are big endian, unlike those of the wire. Fields the caller does not fill stay
// zero.
std::vector<uint8_t> RgbHeader(uint32_t command, uint32_t seqnum)
{
    std::vector<uint8_t> rgb(cbUrbHeader, 0);
    PutBe32(&rgb[0], command);
    PutBe32(&rgb[4], seqnum);
    return rgb;
}

} // namespace

// genIn is compared with dev.gen by the watch in Serve: another value counts as the device having
// left.
USBIPDEV::USBIPDEV(BUS &busIn, DEVICE &devIn, unsigned genIn, const std::string &szWirePathIn,
                   usbdesc::DESCSET dsIn)
    : bus(busIn), dev(devIn), gen(genIn), szWirePath(szWirePathIn), ds(std::move(dsIn))
{
}

USBIPDEV::~USBIPDEV()
{
    // Ends the reader thread while the members that OnFrame uses still exist.
    link.Stop();
}

bool USBIPDEV::FOpen(int idConn)
{
    if (!link.FStart(bus, idConn, [this](uint8_t type, uint32_t tag, const std::vector<uint8_t> &rgb) {
            OnFrame(type, tag, rgb);
        }))
        return false;
    std::vector<uint8_t> rgb(2 + szWirePath.size());
    uw::PutLe16(rgb.data(), uint16_t(szWirePath.size()));
    memcpy(rgb.data() + 2, szWirePath.data(), szWirePath.size());
    // Held from before the send until the wait releases it, so that OnFrame cannot compare the
    // answer with tagOpen before tagOpen is set.
    std::unique_lock<std::mutex> lock(mtx);
    tagOpen = link.Send(uw::msgOpen, rgb);
    if (tagOpen == 0)
        return false;
    // The bus answers every request; the limit only guards a broken link.
    cvOpen.wait_for(lock, std::chrono::seconds(30), [this] { return stsOpen >= 0; });
    return stsOpen == int(uw::stsOk);
}

// Blocks until the host closes, breaks the protocol or the device leaves. The socket is not closed
// here, only forgotten.
void USBIPDEV::Serve(int sockIn)
{
    {
        std::lock_guard<std::mutex> lock(mtx);
        sock = sockIn;
    }
    std::atomic<bool> fStopWatch(false);
    std::thread thWatch([this, &fStopWatch] {
        std::unique_lock<std::mutex> lockBus(bus.mtx);
        bus.cvPresence.wait(lockBus, [&] { return fStopWatch || !dev.FPresent() || dev.gen != gen; });
        bool fLeft = !fStopWatch;
        // Released before mtx is taken, so this thread does not hold both locks at once.
        lockBus.unlock();
        if (fLeft) {
            std::lock_guard<std::mutex> lock(mtx);
            GoneL();
        }
    });
    for (;;) {
        uint8_t rgbHeader[cbUrbHeader];
        if (!FRecvAll(sockIn, rgbHeader, sizeof(rgbHeader)))
            break;
        uint32_t command = GetBe32(rgbHeader);
        if (command == cmdSubmit) {
            bool fIn = GetBe32(rgbHeader + 12) == dirIn;
            int32_t cb = int32_t(GetBe32(rgbHeader + 24));
            // A length above 0x7FFFFFFF turns negative in the cast. The connection ends in either
            // case, because the data behind a refused header stays unread and the next header
            // could not be found.
            if (cb < 0 || cb > cbUrbMax)
                break;
            std::vector<uint8_t> rgbOut;
            if (!fIn && cb > 0 && !FRecvGrowing(sockIn, rgbOut, size_t(cb)))
                break;
            // Isochronous descriptors: none of these endpoints is isochronous,
            // and a URB that announces packets is refused below.
            std::lock_guard<std::mutex> lock(mtx);
            // The device may have left while this thread was blocked in a receive.
            if (fGone)
                break;
            SubmitL(rgbHeader, std::move(rgbOut));
        } else if (command == cmdUnlink) {
            std::lock_guard<std::mutex> lock(mtx);
            if (fGone)
                break;
            UnlinkL(GetBe32(rgbHeader + 4), GetBe32(rgbHeader + 20));
        } else {
            break;          // not this protocol: the host is gone for us
        }
    }
    {
        // From here on late completions produce no reply and do not touch the socket, which the
        // caller may close after Serve returns. With fGone set, GoneL also returns early, so a
        // host that simply leaves does not cause fnGone to be called.
        std::lock_guard<std::mutex> lock(mtx);
        fGone = true;
        sock = -1;
    }
    {
        // Setting the flag under bus.mtx keeps the watch from missing the wake-up between testing
        // its condition and going to sleep.
        std::lock_guard<std::mutex> lockBus(bus.mtx);
        fStopWatch = true;
        bus.cvPresence.notify_all();
    }
    thWatch.join();
    link.Send(uw::msgClose, {});
    // Must run without mtx: Stop joins the reader thread, which may be waiting for mtx in OnFrame.
    link.Stop();
}

void USBIPDEV::GoneL()
{
    if (fGone)
        return;
    fGone = true;
    // The claim ends before the host can see its connection end, whichever
    // side saw the device go first (the watch above, or the bus failing a
    // URB with "no device").
    if (fnGone)
        fnGone();
    // The shutdown wakes Serve from its receive, and Serve does the clearing up on its own thread.
    if (sock >= 0)
        ShutdownSock(sock);
}

void USBIPDEV::HostLostL()
{
    if (fGone)
        return;
    fGone = true;
    // The board stays imported until Serve has closed the link: its claim
    // and the transfers it still has in flight go with the link, and a host
    // that imported it sooner would find the interface held.
    if (sock >= 0)
        ShutdownSock(sock);
}

// cbIn bytes follow the header, while cbActual is the count reported. For an OUT transfer they
// differ: 512 bytes taken give cbActual 512 and cbIn 0.
void USBIPDEV::SendRetSubmitL(uint32_t seqnum, int32_t status, const uint8_t *pbIn, uint32_t cbIn, uint32_t cbActual)
{
    if (sock < 0 || fGone)
        return;
    std::vector<uint8_t> rgb = RgbHeader(retSubmit, seqnum);
    PutBe32(&rgb[20], uint32_t(status));
    PutBe32(&rgb[24], cbActual);
    rgb.insert(rgb.end(), pbIn, pbIn + cbIn);
    if (!FSendAll(sock, rgb.data(), rgb.size()))
        HostLostL();
}

void USBIPDEV::SendRetUnlinkL(uint32_t seqnum, int32_t status)
{
    if (sock < 0 || fGone)
        return;
    std::vector<uint8_t> rgb = RgbHeader(retUnlink, seqnum);
    PutBe32(&rgb[20], uint32_t(status));
    if (!FSendAll(sock, rgb.data(), rgb.size()))
        HostLostL();
}

void USBIPDEV::SubmitL(const uint8_t *pbHeader, std::vector<uint8_t> rgbOut)
{
    URB urb;
    urb.seqnum = GetBe32(pbHeader + 4);
    urb.fIn = GetBe32(pbHeader + 12) == dirIn;
    urb.bEp = uint8_t(GetBe32(pbHeader + 16) & 0x0F);
    urb.cb = GetBe32(pbHeader + 24);
    urb.rgbOut = std::move(rgbOut);
    int32_t cPackets = int32_t(GetBe32(pbHeader + 32));
    // Read as signed, so 0 and 0xFFFFFFFF (-1) both pass as a URB without isochronous packets.
    if (cPackets > 0) {
        SendRetSubmitL(urb.seqnum, errInval, nullptr, 0, 0);
        return;
    }
    if (urb.bEp == 0) {
        ControlL(std::move(urb), pbHeader + 40);
        return;
    }
    uint8_t lep = 0;
    // Endpoint number and direction make the address: number 6 with IN is looked up as 0x86.
    // Before the host has set a configuration no bulk endpoint answers.
    if (bConfig == 0 || !usbdesc::FEndpoint(ds, uint8_t(urb.bEp | (urb.fIn ? 0x80 : 0)), lep)) {
        // No such endpoint in the running configuration: the device never
        // answers a token to it, as far as the host is concerned an error.
        SendRetSubmitL(urb.seqnum, errProto, nullptr, 0, 0);
        return;
    }
    if (lep == usbdesc::lepNone) {
        // No CPU serves the chip's default endpoints: they NAK until the
        // host gives up (unlinks).
        rgurbNak.push_back(std::move(urb));
        return;
    }
    // One transfer per endpoint is on the link at a time and the rest wait in order, so the front
    // of the queue is the one in flight.
    EPQ &q = rgepq[lep];
    q.qurb.push_back(std::move(urb));
    if (!q.fInFlight)
        StartL(lep);
}

// Sends the front URB if nothing is in flight and leaves it in the queue until CompleteBulkL
// removes it. Setting fInFlight ends the loop, so it goes round again only while a halted endpoint
// is being emptied.
void USBIPDEV::StartL(uint8_t lep)
{
    EPQ &q = rgepq[lep];
    while (!q.fInFlight && !q.qurb.empty()) {
        URB &urb = q.qurb.front();
        // While halted, queued URBs fail with errPipe without reaching the device. Clearing the
        // halt, or setting the configuration or interface, ends this.
        if (q.fHalted) {
            uint32_t seqnum = urb.seqnum, seqnumUnlink = urb.seqnumUnlink;
            q.qurb.pop_front();
            SendRetSubmitL(seqnum, errPipe, nullptr, 0, 0);
            if (seqnumUnlink)
                SendRetUnlinkL(seqnumUnlink, 0);
            continue;
        }
        if (!fClaimSent) {
            // The kernel, not the device, decides who uses the interface;
            // the export holds the board's interface for its host.
            link.Send(uw::msgClaim, {});
            fClaimSent = true;
        }
        // An IN transfer asks for whole packets: a device that sends more
        // than the URB holds overflows it, as on the bus.
        uint32_t cbAsk = urb.cb;
        // With 512 byte packets a URB of 100 asks for 512 and one of 1024 stays as it is. If 300
        // bytes then arrive for the 100, CompleteBulkL sees the overflow.
        if (urb.fIn && cbAsk % ds.cbMaxPacketBulk)
            cbAsk += ds.cbMaxPacketBulk - cbAsk % ds.cbMaxPacketBulk;
        std::vector<uint8_t> rgb(9);
        rgb[0] = lep;
        uw::PutLe32(&rgb[1], cbAsk);
        uw::PutLe32(&rgb[5], 0);
        if (!urb.fIn)
            rgb.insert(rgb.end(), urb.rgbOut.begin(), urb.rgbOut.end());
        urb.tagLink = link.Send(uw::msgSubmit, rgb);
        q.fInFlight = true;
    }
}

// Removes the front URB and clears fInFlight before replying, so that StartL at the end can send
// the next one. After a stall that same call fails the URBs still waiting, because fHalted is set
// by then.
void USBIPDEV::CompleteBulkL(uint8_t lep, uint32_t sts, const uint8_t *pb, uint32_t cb)
{
    EPQ &q = rgepq[lep];
    if (!q.fInFlight || q.qurb.empty())
        return;
    URB urb = std::move(q.qurb.front());
    q.qurb.pop_front();
    q.fInFlight = false;
    // No reply for this URB: the host learns of the loss from the end of its connection.
    if (sts == uw::stsNoDevice) {
        GoneL();
        return;
    }
    // A URB that was really cancelled gets RET_UNLINK alone. If it finished before the cancel took
    // hold, the host gets its RET_SUBMIT first and then a RET_UNLINK with status 0.
    if (sts == uw::stsCancelled && urb.seqnumUnlink) {
        SendRetUnlinkL(urb.seqnumUnlink, errConnReset);
    } else {
        int32_t status = 0;
        uint32_t cbActual = cb;
        if (sts == uw::stsStall) {
            status = errPipe;
            q.fHalted = true;
        } else if (sts == uw::stsCancelled) {
            status = errConnReset;
        } else if (sts != uw::stsOk) {
            status = errProto;
        }
        // 300 bytes for a URB of 100 give errOverflow, with the first 100 delivered.
        if (urb.fIn && cbActual > urb.cb) {
            status = errOverflow;
            cbActual = urb.cb;
        }
        if (!urb.fIn)
            cbActual = cb > urb.cb ? urb.cb : cb;
        SendRetSubmitL(urb.seqnum, status, urb.fIn ? pb : nullptr, urb.fIn ? cbActual : 0, cbActual);
        // An unlink that came after the transfer had ended finds nothing.
        if (urb.seqnumUnlink)
            SendRetUnlinkL(urb.seqnumUnlink, 0);
    }
    StartL(lep);
}

void USBIPDEV::ControlL(URB urb, const uint8_t *pbSetup)
{
    uint8_t bm = pbSetup[0], req = pbSetup[1];
    // The setup packet keeps USB's little endian order inside the big endian header.
    uint16_t wValue = uint16_t(pbSetup[2] | (pbSetup[3] << 8));
    uint16_t wIndex = uint16_t(pbSetup[4] | (pbSetup[5] << 8));
    uint16_t wLength = uint16_t(pbSetup[6] | (pbSetup[7] << 8));
    bool fIn = (bm & 0x80) != 0;
    // Both paths below rely on wLength bytes being there; the vendor path copies that many out of
    // rgbOut.
    if (!fIn && urb.rgbOut.size() < wLength) {
        SendRetSubmitL(urb.seqnum, errInval, nullptr, 0, 0);
        return;
    }
    uint8_t type = (bm >> 5) & 3;
    if (type == 0) {
        std::vector<uint8_t> rgbIn;
        if (!FStandardL(pbSetup, rgbIn)) {
            SendRetSubmitL(urb.seqnum, errPipe, nullptr, 0, 0);
            return;
        }
        // The shortest of the three wins: a host that asks for the first 9 bytes of a 46 byte
        // configuration gets 9.
        size_t cb = fIn ? std::min<size_t>({rgbIn.size(), wLength, urb.cb}) : wLength;
        SendRetSubmitL(urb.seqnum, 0, rgbIn.data(), fIn ? uint32_t(cb) : 0, uint32_t(cb));
        return;
    }
    if (type != 2 || (bm & 0x1F) != 0) {
        // Class requests and vendor requests to an interface or endpoint:
        // stalled. Vendor requests to the device go to the firmware (or,
        // 0xA0, to the FX2's core), which stalls what it does not know.
        SendRetSubmitL(urb.seqnum, errPipe, nullptr, 0, 0);
        return;
    }
    std::vector<uint8_t> rgb(12);
    rgb[0] = fIn ? uw::bmVendorIn : uw::bmVendorOut;
    rgb[1] = req;
    uw::PutLe16(&rgb[2], wValue);
    uw::PutLe16(&rgb[4], wIndex);
    uw::PutLe16(&rgb[6], wLength);
    uw::PutLe32(&rgb[8], 0);
    if (!fIn)
        rgb.insert(rgb.end(), urb.rgbOut.begin(), urb.rgbOut.begin() + wLength);
    // The answer cannot overtake the entry made below, since OnFrame needs mtx to look the tag up.
    uint32_t tag = link.Send(uw::msgControl, rgb);
    urb.cb = fIn ? std::min<uint32_t>(urb.cb, wLength) : wLength;
    urb.fIn = fIn;
    mpcontrol.emplace(tag, std::move(urb));
}

// Fills rgbIn for IN requests; false makes ControlL answer with a stall.
bool USBIPDEV::FStandardL(const uint8_t *pbSetup, std::vector<uint8_t> &rgbIn)
{
    uint8_t bm = pbSetup[0], req = pbSetup[1];
    uint16_t wValue = uint16_t(pbSetup[2] | (pbSetup[3] << 8));
    uint16_t wIndex = uint16_t(pbSetup[4] | (pbSetup[5] << 8));
    uint8_t recip = bm & 0x1F;
    bool fIn = (bm & 0x80) != 0;
    switch (req) {
    case reqGetDescriptor: {
        if (!fIn || recip != 0)
            return false;
        uint8_t dt = uint8_t(wValue >> 8), idx = uint8_t(wValue);
        switch (dt) {
        case dtDevice: rgbIn = ds.rgbDevice; break;
        case dtConfig: if (idx != 0) return false; rgbIn = ds.rgbConfig; break;
        case dtOtherSpeed: if (idx != 0) return false; rgbIn = ds.rgbOtherSpeed; break;
        case dtQualifier: rgbIn = ds.rgbQualifier; break;
        case dtString: rgbIn = usbdesc::RgbStringDesc(ds, idx); break;
        default: return false;
        }
        return !rgbIn.empty();
    }
    // Accepted without effect, as nothing here depends on the bus address.
    case reqSetAddress:
        return !fIn && recip == 0;
    case reqGetConfiguration:
        if (!fIn || recip != 0)
            return false;
        rgbIn = { bConfig };
        return true;
    case reqSetConfiguration:
        if (fIn || recip != 0 || wValue > 1)
            return false;
        bConfig = uint8_t(wValue);
        for (EPQ &q : rgepq)
            q.fHalted = false;
        return true;
    case reqGetInterface:
        if (!fIn || recip != 1 || bConfig == 0 || wIndex != 0)
            return false;
        rgbIn = { 0 };
        return true;
    case reqSetInterface:
        if (fIn || recip != 1 || bConfig == 0 || wIndex != 0 || wValue != 0)
            return false;
        for (EPQ &q : rgepq)
            q.fHalted = false;
        return true;
    case reqGetStatus: {
        if (!fIn)
            return false;
        rgbIn = { 0, 0 };
        if (recip == 2) {
            if ((wIndex & 0x7F) == 0)
                return true;            // the default pipe does not halt
            uint8_t lep = 0;
            if (!usbdesc::FEndpoint(ds, uint8_t(wIndex), lep))
                return false;
            // lepNone is 0xFF, so the bound keeps an unserved endpoint from indexing rgepq; it
            // reads as not halted.
            rgbIn[0] = lep < 4 && rgepq[lep].fHalted ? 1 : 0;
            return true;
        }
        return recip <= 1;
    }
    case reqClearFeature:
    case reqSetFeature: {
        if (fIn || recip != 2 || wValue != 0)      // ENDPOINT_HALT only
            return false;
        uint8_t lep = 0;
        // Endpoint 0 in either direction (0x00 or 0x80) is accepted and nothing happens; other
        // unknown addresses stall.
        if (!usbdesc::FEndpoint(ds, uint8_t(wIndex), lep))
            return (wIndex & 0x7F) == 0;
        if (lep >= 4)
            return true;
        EPQ &q = rgepq[lep];
        q.fHalted = req == reqSetFeature;
        if (req == reqClearFeature && !q.fInFlight) {
            // The endpoint starts afresh (data toggle, the firmware's FIFO).
            link.Send(uw::msgResetEp, { lep });
        }
        // Comes after the reset so that the next transfer follows it on the link. With a transfer
        // still in flight this does nothing, and CompleteBulkL takes the queue up later.
        if (req == reqClearFeature)
            StartL(lep);
        return true;
    }
    default:
        return false;
    }
}

// Looks through the unserved URBs, the control requests and then the bulk queues. One that is
// already with the device only records seqnumCmd, and its completion sends the RET_UNLINK; one
// that is not is dropped and answered at once.
void USBIPDEV::UnlinkL(uint32_t seqnumCmd, uint32_t seqnumTarget)
{
    for (auto it = rgurbNak.begin(); it != rgurbNak.end(); ++it) {
        if (it->seqnum == seqnumTarget) {
            // A URB on an endpoint nobody serves: it goes at once.
            rgurbNak.erase(it);
            SendRetUnlinkL(seqnumCmd, errConnReset);
            return;
        }
    }
    for (auto &tagurb : mpcontrol) {
        if (tagurb.second.seqnum == seqnumTarget) {
            // The request is on the device already; its answer ends it.
            tagurb.second.seqnumUnlink = seqnumCmd;
            return;
        }
    }
    for (uint8_t lep = 0; lep < 4; lep++) {
        EPQ &q = rgepq[lep];
        for (size_t i = 0; i < q.qurb.size(); i++) {
            if (q.qurb[i].seqnum != seqnumTarget)
                continue;
            if (i == 0 && q.fInFlight) {
                q.qurb[0].seqnumUnlink = seqnumCmd;
                link.Send(uw::msgCancel, { lep });
            } else {
                q.qurb.erase(q.qurb.begin() + long(i));
                SendRetUnlinkL(seqnumCmd, errConnReset);
            }
            return;
        }
    }
    // Status 0 says there was nothing left to unlink, as when the URB's RET_SUBMIT has already
    // gone out.
    SendRetUnlinkL(seqnumCmd, 0);
}

void USBIPDEV::ControlDoneL(uint32_t tag, uint32_t sts, const uint8_t *pb, uint32_t cb)
{
    auto it = mpcontrol.find(tag);
    if (it == mpcontrol.end())
        return;
    URB urb = std::move(it->second);
    mpcontrol.erase(it);
    if (sts == uw::stsNoDevice) {
        GoneL();
        return;
    }
    // The device may have carried the request out, but the host gets only the RET_UNLINK and no
    // data.
    if (urb.seqnumUnlink) {
        SendRetUnlinkL(urb.seqnumUnlink, errConnReset);
        return;
    }
    if (sts != uw::stsOk) {
        SendRetSubmitL(urb.seqnum, sts == uw::stsStall ? errPipe : errProto, nullptr, 0, 0);
        return;
    }
    if (urb.fIn) {
        uint32_t cbIn = std::min(cb, urb.cb);
        SendRetSubmitL(urb.seqnum, 0, pb, cbIn, cbIn);
    } else {
        // For an accepted OUT request ControlL has put wLength into cb, so the full length is
        // reported.
        SendRetSubmitL(urb.seqnum, 0, nullptr, 0, urb.cb);
    }
}

// Runs on the link's reader thread. Results for tags other than tagOpen, such as those of the
// claim, are ignored, and frames too short for their type are dropped.
void USBIPDEV::OnFrame(uint8_t type, uint32_t tag, const std::vector<uint8_t> &rgb)
{
    std::lock_guard<std::mutex> lock(mtx);
    switch (type) {
    case uw::msgResult:
        if (tag == tagOpen && rgb.size() >= 4) {
            stsOpen = int(uw::GetLe32(rgb.data()));
            cvOpen.notify_all();
        }
        break;
    case uw::msgControlR:
        if (rgb.size() >= 6) {
            uint32_t cb = uw::GetLe16(&rgb[4]);
            // The announced count is held to the bytes present: 18 announced with 8 in the frame
            // passes 8 on.
            ControlDoneL(tag, uw::GetLe32(rgb.data()), rgb.data() + 6, std::min<uint32_t>(cb, uint32_t(rgb.size() - 6)));
        }
        break;
    case uw::msgComplete:
        if (rgb.size() >= 9 && rgb[0] < 4) {
            uint8_t lep = rgb[0];
            EPQ &q = rgepq[lep];
            // A completion counts only for the URB now in flight; one with another tag must not
            // end it.
            if (q.fInFlight && !q.qurb.empty() && q.qurb.front().tagLink == tag) {
                uint32_t cb = uw::GetLe32(&rgb[5]);
                const uint8_t *pb = rgb.data() + 9;
                // Only IN completions carry data behind the count, so for OUT the count is not
                // measured against the frame.
                if (uw::FEpIn(lep))
                    cb = std::min<uint32_t>(cb, uint32_t(rgb.size() - 9));
                CompleteBulkL(lep, uw::GetLe32(&rgb[1]), pb, cb);
            }
        }
        break;
    default:
        break;
    }
}

} // namespace sim
