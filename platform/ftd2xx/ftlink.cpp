/* ftlink.cpp - requests on the FTDI wire. */
#include "ftlink.h"
#include "ftdiwire.h"
#include "prcid.h"

#include <stdlib.h>
#include <string.h>

using namespace ftdiwire;

namespace {
bool FSendAll(YBSOCK sock, const void *pv, size_t cb)
{
    const YBSOCKBUF buf = {pv, cb};
    return YbSockSendAll(sock, &buf, 1) == 0;
}

} // namespace

/* An answer's header and payload mostly arrive together: a small read takes
 * what is there into the link's buffer, so that the payload needs no wait and
 * no call of its own; large payloads go straight to their place. */
bool FTLINK::FRecvAll(void *pv, size_t cb)
{
    uint8_t *pb = (uint8_t *)pv;
    for (;;) {
        size_t c = cb < cbInLeft ? cb : cbInLeft;
        memcpy(pb, rgbIn + ibIn, c);
        pb += c, cb -= c, ibIn += c, cbInLeft -= c;
        if (cb == 0)
            return true;
        if (cb >= sizeof(rgbIn))
            return YbSockRecvAll(sock, pb, cb) == 0;
        size_t cbGot = 0;
        if (YbSockRecvSome(sock, rgbIn, sizeof(rgbIn), tmsInfinite, &cbGot) != 0 || cbGot == 0)
            return false;
        ibIn = 0, cbInLeft = cbGot;
    }
}

bool FTLINK::FConnect()
{
    const char *szSim = getenv("KOR_SIM");
    if (sock != ybsockNil)
        return true;
    if (szSim == NULL || *szSim == '\0')
        return false;
    if (YbSockDial(szSim, false, &sock) != 0)
        return false;
    uint8_t rgb[cbPreamble];
    memcpy(rgb, kftdMagic, 4);
    PutLe16(rgb + 4, kftdVersion);
    PutLe16(rgb + 6, 0);
    if (!FSendAll(sock, rgb, sizeof(rgb))) {
        YbSockClose(sock);
        sock = ybsockNil;
        return false;
    }
    /* Who this connection belongs to, so that a process that finds a
     * channel held by it after it ended can tell the simulator. */
    std::vector<uint8_t> rgbOwner(cbOwner);
    OwnerRecordSelf(rgbOwner.data());
    if (rgbOwner[0] != ownerwire::ownerNone) {
        std::vector<uint8_t> rgbAnswer;
        if (!FRequest(fmsgOwner, rgbOwner, &rgbAnswer))
            return false;
    }
    return true;
}

bool FTLINK::FHolderEnded(const std::vector<uint8_t> &rgbWhich)
{
    std::vector<uint8_t> rgb;
    if (StsRequest(fmsgHolder, rgbWhich, &rgb) != ftOk || rgb.size() != 4 + cbOwner)
        return false;
    std::vector<uint8_t> rgbOwner(rgb.begin() + 4, rgb.end());
    switch (HoldstRefuser(rgbOwner.data())) {
    case holdstGone:
        return true;
    case holdstEnded:
        return StsRequest(fmsgOwnerEnded, rgbOwner) == ftOk;
    default:
        return false;
    }
}

bool FTLINK::FRequest(uint8_t type, const std::vector<uint8_t> &rgbPayload, std::vector<uint8_t> *prgbAnswer)
{
    if (sock == ybsockNil)
        return false;
    tHeld = std::chrono::steady_clock::time_point();
    std::vector<uint8_t> rgb(cbFrameHeader);
    PutLe32(&rgb[0], uint32_t(5 + rgbPayload.size()));
    rgb[4] = type;
    uint32_t tag = tagNext++;
    PutLe32(&rgb[5], tag);
    rgb.insert(rgb.end(), rgbPayload.begin(), rgbPayload.end());
    uint8_t rgbHeader[cbFrameHeader];
    bool fOk = FSendAll(sock, rgb.data(), rgb.size()) && FRecvAll(rgbHeader, sizeof(rgbHeader));
    uint32_t cb = fOk ? GetLe32(rgbHeader) : 0;
    fOk = fOk && cb >= 5 && cb <= cbFtWireMax && GetLe32(rgbHeader + 5) == tag;
    if (fOk) {
        prgbAnswer->resize(cb - 5);
        fOk = prgbAnswer->empty() || FRecvAll(prgbAnswer->data(), prgbAnswer->size());
    }
    if (!fOk) {
        YbSockClose(sock);
        sock = ybsockNil;
        cbInLeft = 0;
    }
    return fOk;
}

uint32_t FTLINK::StsRequest(uint8_t type, const std::vector<uint8_t> &rgbPayload, std::vector<uint8_t> *prgbAnswer)
{
    std::vector<uint8_t> rgbLocal;
    std::vector<uint8_t> &rgb = prgbAnswer ? *prgbAnswer : rgbLocal;
    if (!FRequest(type, rgbPayload, &rgb) || rgb.size() < 4)
        return ftIoError;
    return GetLe32(rgb.data());
}
