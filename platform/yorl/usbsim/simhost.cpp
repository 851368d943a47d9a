/*
 * simhost.cpp - the simulator backend: one host-side device object speaks
 * the simulated bus protocol (usbwire.h) over its own loopback connection.
 *
 * Transfers complete asynchronously on the wire; whoever waits reads the
 * frames and files every completion under its endpoint, so one thread at a
 * time drives the object and no reader thread is needed.
 *
 * Frames go out as late as they can: a started transfer's frame waits for
 * whatever the caller does next (a wait, a request, the start of the
 * transfer that goes with it), so the frames of one exchange -- a status
 * read and its command packet, both directions of a data phase -- leave in
 * one write. A release and a close are not waited for: the simulator takes
 * a connection's requests in order, and a claim that finds the interface
 * held by a connection with requests still in hand is answered once they
 * are done (usbwire.h), so the interface is free for every request sent
 * after the release returned, in any process.
 *
 * Connections outlive their host objects: one left in order goes to the
 * process's idle connections for the next host object (simconn.h).
 *
 * Each connection tells the simulator which process it belongs to. A claim
 * refused because a connection of an ended process still holds it (some
 * systems keep a killed process's connections open for a while) makes the
 * host tell the simulator that process ended, and claim again: a real
 * device is free the moment its process dies.
 */
#include "simconn.h"
#include "usbhost.h"
#include "usbwire.h"

#include <string.h>

#include <new>

using namespace usbwire;

namespace {

ERC ErcFromSts(uint32_t sts)
{
    switch (sts) {
    case stsOk: return 0;
    case stsStall: return ercAbsPipeError;
    case stsNoDevice: return ercAbsUsbDeviceGone;
    case stsBusy: return ercAbsClaimFailed;
    case stsTimeout: return ercAbsIoTimeout;
    case stsCancelled: return ercAbsIoCancelled;
    case stsNotOpen: return ercAbsNotInit;
    case stsNotClaimed: return ercAbsClaimFailed;
    default: return ercAbsFailed;
    }
}

/* A received frame: its payload stays in the receive buffer, valid until
 * the next frame is read. */
struct FRAME {
    uint8_t type;
    uint32_t tag;
    const uint8_t *pb;             /* payload */
    size_t cb;
};

struct XFER {
    bool fPending;                 /* started, not yet collected */
    bool fDone;                    /* its completion arrived */
    uint8_t *pb;
    uint32_t cbReq;
    uint32_t tag;
    ERC erc;
    uint32_t cb;
};

class SIMHOST : public YBUSBHOST {
public:
    explicit SIMHOST(const std::string &szAddr) : szAddr(szAddr) { memset(rgxfer, 0, sizeof(rgxfer)); }
    ~SIMHOST() override;

    ERC ErcEnum(std::vector<YBUSBDVC> *prgdvc) override;
    ERC ErcOpen(const std::string &szPath) override;
    ERC ErcClose() override;
    ERC ErcClaim() override;
    ERC ErcRelease() override { return ErcOneWay(msgRelease); }
    ERC ErcControl(bool fIn, uint8_t bRequest, uint16_t wValue, uint16_t wIndex, uint16_t wLength, void *pb,
                   uint32_t *pcb, uint32_t tms) override;
    ERC ErcSubmit(uint8_t endp, void *pb, uint32_t cb) override;
    ERC ErcWait(const uint8_t *rgendp, uint32_t cendp, uint32_t tms, uint8_t *pendpDone) override;
    ERC ErcResult(uint8_t endp, uint32_t *pcb) override;
    ERC ErcCancel(uint8_t endp) override;
    ERC ErcResetEp(uint8_t endp) override;

private:
    /* A piece of the frames not yet written: bytes of rgbOut from ib, or
     * the caller's bytes at pbExt (a transfer out, a control write). */
    struct SEG {
        size_t ib;
        size_t cb;
        const uint8_t *pbExt;
    };

    ERC ErcEnsureConn();
    void Lost();
    void AddSeg(size_t ib, size_t cb, const uint8_t *pbExt);
    /* Queues a frame whose payload is pbArgs then pbData (pbData is not
     * copied: it must stay until the frame is written); *ptag its tag. */
    ERC ErcQueue(uint8_t type, const uint8_t *pbArgs, size_t cbArgs, const uint8_t *pbData, size_t cbData,
                 uint32_t *ptag);
    /* Writes every queued frame in one write. */
    ERC ErcFlush();
    /* The next frame within tms; fRead false takes only frames already
     * received (ercAbsTimeout when there is none). */
    ERC ErcRecvFrame(uint32_t tms, FRAME *pframe, bool fRead = true);
    void File(const FRAME &frame);
    /* Sends a request and waits for its answer (completions are filed). */
    ERC ErcRequest(uint8_t type, const uint8_t *pb, size_t cb, uint32_t tms, FRAME *panswer,
                   const uint8_t *pbData = NULL, size_t cbData = 0);
    ERC ErcSimple(uint8_t type, const uint8_t *pb, size_t cb);
    /* Sends a request whose answer is not waited for (it is passed over
     * when it comes); fails only when the connection is gone. */
    ERC ErcOneWay(uint8_t type);
    ERC ErcEpRequest(uint8_t type, uint8_t endp);
    bool FClaimMayBeFree();

    std::string szAddr;
    SIMCONN *pconn = NULL;
    bool fLost = false;
    bool fOpenSent = false;        /* the simulator may have the connection open on a device */
    XFER rgxfer[cepMax];
    std::vector<uint8_t> rgbOut;
    SEG rgseg[cybsockbufMax];
    size_t cseg = 0;
};

const uint32_t tmsAnswer = 30000;       /* the simulator answers at once */

/* The connection goes to the idle ones when nothing of this object is left
 * on it: not open on a device, no transfer running, no frame unwritten. */
SIMHOST::~SIMHOST()
{
    if (pconn == NULL)
        return;
    if (!fLost && fOpenSent)
        ErcOneWay(msgClose);
    bool fIdle = !fLost && cseg == 0;
    for (const XFER &xfer : rgxfer)
        fIdle = fIdle && !(xfer.fPending && !xfer.fDone);
    if (fIdle)
        SimconnGive(pconn);
    else
        delete pconn;
}

ERC SIMHOST::ErcEnsureConn()
{
    if (fLost)
        return ercAbsUsbDeviceGone;
    if (pconn != NULL)
        return 0;
    pconn = PsimconnTake(szAddr);
    if (pconn != NULL)
        return 0;
    SIMCONN *pconnNew = new (std::nothrow) SIMCONN;
    if (pconnNew == NULL)
        return ercAbsOutOfMemory;
    ERC erc = ErcSimconnDial(szAddr, &pconnNew->sock);
    if (erc != 0) {
        pconnNew->sock = ybsockNil;
        delete pconnNew;
        return erc;
    }
    pconnNew->szAddr = szAddr;
    pconnNew->idProcess = YbIdProcess();
    pconn = pconnNew;
    /* The preamble, and who this connection belongs to (the answer is not
     * waited for), go out with the first request. */
    size_t ib = rgbOut.size();
    rgbOut.resize(ib + cbPreamble);
    memcpy(rgbOut.data() + ib, kusbMagic, 4);
    PutLe16(rgbOut.data() + ib + 4, kusbVersion);
    PutLe16(rgbOut.data() + ib + 6, 0);
    AddSeg(ib, cbPreamble, NULL);
    uint8_t rgbOwner[cbOwner];
    OwnerRecordSelf(rgbOwner);
    uint32_t tag;
    if (rgbOwner[0] != ownerNone)
        return ErcQueue(msgOwner, rgbOwner, sizeof(rgbOwner), NULL, 0, &tag);
    return 0;
}

/* The simulator went away: every transfer ends with "device gone". */
void SIMHOST::Lost()
{
    fLost = true;
    cseg = 0;
    rgbOut.clear();
    for (XFER &xfer : rgxfer) {
        if (xfer.fPending && !xfer.fDone) {
            xfer.fDone = true;
            xfer.erc = ercAbsUsbDeviceGone;
        }
    }
}

void SIMHOST::AddSeg(size_t ib, size_t cb, const uint8_t *pbExt)
{
    if (cb == 0)
        return;
    SEG *psegLast = cseg > 0 ? &rgseg[cseg - 1] : NULL;
    if (pbExt == NULL && psegLast != NULL && psegLast->pbExt == NULL && psegLast->ib + psegLast->cb == ib) {
        psegLast->cb += cb;
        return;
    }
    rgseg[cseg++] = SEG{ib, cb, pbExt};
}

ERC SIMHOST::ErcQueue(uint8_t type, const uint8_t *pbArgs, size_t cbArgs, const uint8_t *pbData, size_t cbData,
                      uint32_t *ptag)
{
    ERC erc = ErcEnsureConn();
    if (erc != 0)
        return erc;
    /* room for two more pieces: the head with its arguments, and the data */
    if (cseg + 2 > cybsockbufMax && (erc = ErcFlush()) != 0)
        return erc;
    size_t ib = rgbOut.size();
    rgbOut.resize(ib + cbFrameHeader + cbArgs);
    uint8_t *pbHead = rgbOut.data() + ib;
    *ptag = pconn->tagNext++;
    PutLe32(pbHead, (uint32_t)(1 + 4 + cbArgs + cbData));
    pbHead[4] = type;
    PutLe32(pbHead + 5, *ptag);
    if (cbArgs)
        memcpy(pbHead + cbFrameHeader, pbArgs, cbArgs);
    AddSeg(ib, cbFrameHeader + cbArgs, NULL);
    AddSeg(0, cbData, pbData);
    return 0;
}

ERC SIMHOST::ErcFlush()
{
    if (cseg == 0)
        return fLost ? ercAbsUsbDeviceGone : 0;
    YBSOCKBUF rgbuf[cybsockbufMax];
    for (size_t i = 0; i < cseg; i++)
        rgbuf[i] = YBSOCKBUF{rgseg[i].pbExt != NULL ? rgseg[i].pbExt : rgbOut.data() + rgseg[i].ib, rgseg[i].cb};
    ERC erc = YbSockSendAll(pconn->sock, rgbuf, cseg);
    cseg = 0;
    rgbOut.clear();
    if (erc != 0) {
        Lost();
        return ercAbsUsbDeviceGone;
    }
    return 0;
}

ERC SIMHOST::ErcRecvFrame(uint32_t tms, FRAME *pframe, bool fRead)
{
    if (pconn == NULL)
        return ercAbsUsbDeviceGone;
    uint64_t tickEnd = YbTickMs() + (tms == tmsInfinite ? 0 : tms);
    RXBUF &rx = pconn->rx;
    /* the frame handed out last leaves the buffer now */
    rx.Take(pconn->cbFrameTaken);
    pconn->cbFrameTaken = 0;
    for (;;) {
        size_t cbWant = 65536;
        if (rx.CbData() >= 4) {
            const uint8_t *pb = rx.PbData();
            uint32_t cb = GetLe32(pb);
            if (cb < 5 || cb > cbWireMax) {
                Lost();
                return ercAbsUsbDeviceGone;
            }
            if (rx.CbData() >= 4 + (size_t)cb) {
                pframe->type = pb[4];
                pframe->tag = GetLe32(pb + 5);
                pframe->pb = pb + cbFrameHeader;
                pframe->cb = 4 + (size_t)cb - cbFrameHeader;
                pconn->cbFrameTaken = 4 + (size_t)cb;
                return 0;
            }
            if (4 + (size_t)cb - rx.CbData() > cbWant)
                cbWant = 4 + (size_t)cb - rx.CbData();
        }
        if (fLost)
            return ercAbsUsbDeviceGone;
        if (!fRead)
            return ercAbsTimeout;
        uint32_t tmsLeft = tmsInfinite;
        if (tms != tmsInfinite) {
            uint64_t tick = YbTickMs();
            tmsLeft = tick >= tickEnd ? 0 : (uint32_t)(tickEnd - tick);
        }
        uint8_t *pbRoom = rx.PbRoom(cbWant);
        if (pbRoom == NULL) {
            Lost();
            return ercAbsUsbDeviceGone;
        }
        size_t cbGot = 0;
        ERC erc = YbSockRecvSome(pconn->sock, pbRoom, cbWant, tmsLeft, &cbGot);
        if (erc == ercAbsTimeout)
            return erc;
        if (erc != 0) {
            Lost();
            return ercAbsUsbDeviceGone;
        }
        rx.Added(cbGot);
    }
}

/* A completion: the bytes go to the transfer's buffer, never beyond it. */
void SIMHOST::File(const FRAME &frame)
{
    if (frame.type != msgComplete || frame.cb < 9)
        return;
    uint8_t endp = frame.pb[0];
    if (endp >= cepMax)
        return;
    XFER &xfer = rgxfer[endp];
    if (!xfer.fPending || xfer.fDone || xfer.tag != frame.tag)
        return;
    uint32_t cb = GetLe32(frame.pb + 5);
    if (cb > xfer.cbReq)
        cb = xfer.cbReq;
    if (FEpIn(endp)) {
        size_t cbData = frame.cb - 9;
        if (cb > cbData)
            cb = (uint32_t)cbData;
        if (cb)
            memcpy(xfer.pb, frame.pb + 9, cb);
    }
    xfer.cb = cb;
    xfer.erc = ErcFromSts(GetLe32(frame.pb + 1));
    xfer.fDone = true;
}

ERC SIMHOST::ErcRequest(uint8_t type, const uint8_t *pb, size_t cb, uint32_t tms, FRAME *panswer,
                        const uint8_t *pbData, size_t cbData)
{
    uint32_t tag;
    ERC erc = ErcQueue(type, pb, cb, pbData, cbData, &tag);
    if (erc == 0)
        erc = ErcFlush();
    if (erc != 0)
        return erc;
    for (;;) {
        erc = ErcRecvFrame(tms, panswer);
        if (erc == ercAbsTimeout)
            return ercAbsIoTimeout;
        if (erc != 0)
            return erc;
        if (panswer->type == msgComplete) {
            File(*panswer);
            continue;
        }
        if (panswer->tag == tag)
            return 0;
    }
}

ERC SIMHOST::ErcSimple(uint8_t type, const uint8_t *pb, size_t cb)
{
    FRAME frame;
    ERC erc = ErcRequest(type, pb, cb, tmsAnswer, &frame);
    if (erc != 0)
        return erc;
    if (frame.type != msgResult || frame.cb < 4)
        return ercAbsFailed;
    return ErcFromSts(GetLe32(frame.pb));
}

ERC SIMHOST::ErcOneWay(uint8_t type)
{
    uint32_t tag;
    ERC erc = ErcQueue(type, NULL, 0, NULL, 0, &tag);
    return erc != 0 ? erc : ErcFlush();
}

ERC SIMHOST::ErcClaim()
{
    ERC erc = ErcSimple(msgClaim, NULL, 0);
    if (erc == ercAbsClaimFailed && FClaimMayBeFree())
        erc = ErcSimple(msgClaim, NULL, 0);
    return erc;
}

/* The interface's claim that refused ours may be free now (prcid.h,
 * HoldstRefuser): its holder gave it back since, or has ended and the
 * simulator is told. */
bool SIMHOST::FClaimMayBeFree()
{
    FRAME frame;
    if (ErcRequest(msgClaimer, NULL, 0, tmsAnswer, &frame) != 0 || frame.type != msgClaimerR ||
        frame.cb < 4 + cbOwner || GetLe32(frame.pb) != stsOk)
        return false;
    /* a copy: the frame lies in the receive buffer the next request reuses */
    uint8_t pbOwner[cbOwner];
    memcpy(pbOwner, frame.pb + 4, cbOwner);
    switch (HoldstRefuser(pbOwner)) {
    case holdstGone:
        return true;
    case holdstEnded:
        return ErcSimple(msgOwnerEnded, pbOwner, cbOwner) == 0;
    default:
        return false;
    }
}

ERC SIMHOST::ErcEnum(std::vector<YBUSBDVC> *prgdvc)
{
    prgdvc->clear();
    FRAME frame;
    ERC erc = ErcRequest(msgEnum, NULL, 0, tmsAnswer, &frame);
    if (erc != 0)
        return erc;
    const std::vector<uint8_t> rgb(frame.pb, frame.pb + frame.cb);
    if (frame.type != msgEnumR || rgb.size() < 8)
        return ercAbsFailed;
    if ((erc = ErcFromSts(GetLe32(rgb.data()))) != 0)
        return erc;
    uint32_t cdvc = GetLe32(rgb.data() + 4);
    size_t ib = 8;
    for (uint32_t idvc = 0; idvc < cdvc; idvc++) {
        YBUSBDVC dvc;
        if (ib + 2 > rgb.size())
            return ercAbsFailed;
        size_t cch = GetLe16(&rgb[ib]);
        ib += 2;
        if (ib + cch + 6 > rgb.size())
            return ercAbsFailed;
        dvc.szPath.assign((const char *)&rgb[ib], cch);
        ib += cch;
        dvc.idVendor = GetLe16(&rgb[ib]);
        dvc.idProduct = GetLe16(&rgb[ib + 2]);
        cch = GetLe16(&rgb[ib + 4]);
        ib += 6;
        if (ib + cch > rgb.size())
            return ercAbsFailed;
        dvc.szSerial.assign((const char *)&rgb[ib], cch);
        ib += cch;
        prgdvc->push_back(dvc);
    }
    return 0;
}

ERC SIMHOST::ErcOpen(const std::string &szPath)
{
    if (szPath.size() > 0xFFFF)
        return ercAbsInvalidParameter;
    std::vector<uint8_t> rgb(2 + szPath.size());
    PutLe16(rgb.data(), (uint16_t)szPath.size());
    memcpy(rgb.data() + 2, szPath.data(), szPath.size());
    fOpenSent = true;
    ERC erc = ErcSimple(msgOpen, rgb.data(), rgb.size());
    /* a refused open leaves the connection open on nothing */
    if (erc == ercAbsUsbDeviceGone && !fLost)
        fOpenSent = false;
    return erc;
}

/* Pending transfers end on the simulator's side with the close; their
 * completions, when they come, find no transfer of theirs. */
ERC SIMHOST::ErcClose()
{
    ERC erc = ErcOneWay(msgClose);
    if (erc == 0)
        fOpenSent = false;
    for (XFER &xfer : rgxfer)
        xfer.fPending = false;
    return erc;
}

ERC SIMHOST::ErcControl(bool fIn, uint8_t bRequest, uint16_t wValue, uint16_t wIndex, uint16_t wLength, void *pb,
                        uint32_t *pcb, uint32_t tms)
{
    *pcb = 0;
    uint8_t rgb[12];
    rgb[0] = fIn ? bmVendorIn : bmVendorOut;
    rgb[1] = bRequest;
    PutLe16(&rgb[2], wValue);
    PutLe16(&rgb[4], wIndex);
    PutLe16(&rgb[6], wLength);
    PutLe32(&rgb[8], tms == tmsInfinite ? 0 : tms);
    /* the data of a control write go from the caller's buffer */
    FRAME frame;
    ERC erc = ErcRequest(msgControl, rgb, sizeof(rgb), tms == tmsInfinite || tms == 0 ? tmsInfinite : tms + tmsAnswer,
                         &frame, fIn ? NULL : (const uint8_t *)pb, fIn ? 0 : wLength);
    if (erc != 0)
        return erc;
    if (frame.type != msgControlR || frame.cb < 6)
        return ercAbsFailed;
    uint32_t cb = GetLe16(frame.pb + 4);
    uint32_t sts = GetLe32(frame.pb);
    /* A control write's data stage goes through whole or the request fails. */
    if (!fIn && sts == stsOk)
        cb = wLength;
    if (cb > wLength)
        cb = wLength;
    if (fIn) {
        if (cb > frame.cb - 6)
            cb = (uint32_t)(frame.cb - 6);
        if (cb)
            memcpy(pb, frame.pb + 6, cb);
    }
    *pcb = cb;
    return ErcFromSts(sts);
}

ERC SIMHOST::ErcSubmit(uint8_t endp, void *pb, uint32_t cb)
{
    XFER &xfer = rgxfer[endp];
    if (xfer.fPending && !xfer.fDone)
        return ercAbsInvalidParameter;
    uint8_t rgbArgs[9];
    rgbArgs[0] = endp;
    PutLe32(&rgbArgs[1], cb);
    PutLe32(&rgbArgs[5], 0);
    /* the bytes of a transfer out go from the caller's buffer, which stays
     * the caller's until the transfer is collected (its frame is written
     * before any wait) */
    uint32_t tag;
    ERC erc = ErcQueue(msgSubmit, rgbArgs, sizeof(rgbArgs), (const uint8_t *)pb, FEpIn(endp) ? 0 : cb, &tag);
    if (erc == 0)
        xfer = XFER{true, false, (uint8_t *)pb, cb, tag, 0, 0};
    return erc;
}

ERC SIMHOST::ErcWait(const uint8_t *rgendp, uint32_t cendp, uint32_t tms, uint8_t *pendpDone)
{
    /* A look without waiting right after frames went out cannot find their
     * answers on the socket yet: it takes what was received before. */
    bool fReadNow = !(tms == 0 && cseg > 0);
    ErcFlush();         /* a failed write has ended every pending transfer */
    uint64_t tickEnd = YbTickMs() + (tms == tmsInfinite ? 0 : tms);
    for (;;) {
        ERC ercDone = ErcYbusbFindDone(rgxfer, rgendp, cendp, pendpDone);
        if (ercDone != ercAbsTimeout)
            return ercDone;
        uint32_t tmsLeft = tmsInfinite;
        if (tms != tmsInfinite) {
            uint64_t tick = YbTickMs();
            tmsLeft = tick >= tickEnd ? 0 : (uint32_t)(tickEnd - tick);
        }
        FRAME frame;
        ERC erc = ErcRecvFrame(tmsLeft, &frame, fReadNow);
        if (erc == ercAbsTimeout)
            return erc;
        if (erc != 0)
            continue;      /* lost: every pending transfer is done now */
        File(frame);
    }
}

ERC SIMHOST::ErcResult(uint8_t endp, uint32_t *pcb)
{
    XFER &xfer = rgxfer[endp];
    *pcb = 0;
    ERC ercCollect = ErcYbusbCollect(xfer);
    if (ercCollect != 0)
        return ercCollect;
    *pcb = xfer.cb;
    return xfer.erc;
}

ERC SIMHOST::ErcEpRequest(uint8_t type, uint8_t endp)
{
    return ErcSimple(type, &endp, 1);
}

/* The completion (cancelled, with the bytes moved) arrives before the answer. */
ERC SIMHOST::ErcCancel(uint8_t endp)
{
    if (!rgxfer[endp].fPending || rgxfer[endp].fDone)
        return 0;
    ERC erc = ErcEpRequest(msgCancel, endp);
    if (erc == ercAbsUsbDeviceGone && fLost)
        return 0;
    return erc;
}

ERC SIMHOST::ErcResetEp(uint8_t endp)
{
    ERC erc = ErcEpRequest(msgResetEp, endp);
    rgxfer[endp].fPending = false;
    return erc;
}

} // namespace

YBUSBHOST *PybusbhostSimNew(const std::string &szAddr)
{
    return new (std::nothrow) SIMHOST(szAddr);
}
