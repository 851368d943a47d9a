// wireclient.cpp - test host of the USB wire.

#include "wireclient.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <cstddef>
#include <cstdio>
#include <unistd.h>

using namespace usbwire;

namespace {

// Plays the host end of one wire connection with blocking calls and no locking, so a client
// belongs to one thread at a time. FRequest frames a request under a fresh tag; FReadFrame takes
// the next frame and files a bulk completion in mpxfer, whatever the caller was waiting for. Calls
// that need an answer wait in FAwaitAnswer for their own tag, while Submit returns at once and
// Wait or FDone looks its tag up in mpxfer. FConnect comes first because it also sends the
// preamble, and a read that fails midway leaves the stream out of step until the next FConnect.
bool FSendAll(int sock, const uint8_t *pb, size_t cb)
{
    while (cb > 0) {
        ssize_t c = send(sock, pb, cb, MSG_NOSIGNAL);
        if (c < 0 && errno == EINTR)
            continue;
        if (c <= 0)
            return false;
        pb += c;
        cb -= size_t(c);
    }
    return true;
}

// False on an error, on the peer's close (recv gives 0) and when the time-out set in FConnect runs
// out. Bytes already taken are lost to the caller then.
bool FRecvAll(int sock, uint8_t *pb, size_t cb)
{
    while (cb > 0) {
        ssize_t c = recv(sock, pb, cb, 0);
        if (c < 0 && errno == EINTR)
            continue;
        if (c <= 0)
            return false;
        pb += c;
        cb -= size_t(c);
    }
    return true;
}

} // namespace

WIRECLIENT::~WIRECLIENT()
{
    Disconnect();
}

bool WIRECLIENT::FConnect(uint16_t port, bool fLocal)
{
    Disconnect();
    if (fLocal) {
        sock = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un sun = {};
        sun.sun_family = AF_UNIX;
        int cch = snprintf(sun.sun_path + 1, sizeof(sun.sun_path) - 1, "%s%u", szLocalPrefix, unsigned(port));
        // sun_path[0] stays zero, which on Linux selects the abstract namespace. The length is
        // part of such a name, so cbSun counts the zero byte and cch characters, without a
        // terminator.
        socklen_t cbSun = socklen_t(offsetof(sockaddr_un, sun_path) + 1 + size_t(cch));
        if (sock < 0 || connect(sock, reinterpret_cast<sockaddr *>(&sun), cbSun) != 0)
            return false;
    } else {
        sock = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in sa = {};
        sa.sin_family = AF_INET;
        sa.sin_port = htons(port);
        sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (sock < 0 || connect(sock, reinterpret_cast<sockaddr *>(&sa), sizeof(sa)) != 0)
            return false;
        int fOn = 1;
        setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, &fOn, sizeof(fOn));
    }
    // A hung simulator fails the test instead of hanging it; a busy machine
    // (a sanitizer tree moving 32 MB beside builds and emulated guests) may
    // keep a transfer quiet for well over 20 s.
    timeval tv = { 120, 0 };
    // The limit holds for a single recv, so a long frame that keeps trickling in does not run into
    // it.
    setsockopt(sock, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));
    uint8_t rgbPre[cbPreamble] = { 'K', 'U', 'S', 'B', 0, 0, 0, 0 };
    PutLe16(rgbPre + 4, kusbVersion);
    return FSendAll(sock, rgbPre, sizeof(rgbPre));
}

void WIRECLIENT::Disconnect()
{
    if (sock >= 0)
        close(sock);
    sock = -1;
    // Completions of the old connection go, but tagNext runs on, so an old tag does not match a
    // request made after a reconnect.
    mpxfer.clear();
}

bool WIRECLIENT::FRequest(uint8_t type, const std::vector<uint8_t> &rgbPayload, uint32_t &tag)
{
    tag = tagNext++;
    std::vector<uint8_t> rgb(cbFrameHeader);
    // The length counts the type byte, the tag and the payload but not itself: a 12 byte payload
    // gives 17.
    PutLe32(&rgb[0], uint32_t(5 + rgbPayload.size()));
    rgb[4] = type;
    PutLe32(&rgb[5], tag);
    rgb.insert(rgb.end(), rgbPayload.begin(), rgbPayload.end());
    return sock >= 0 && FSendAll(sock, rgb.data(), rgb.size());
}

bool WIRECLIENT::FReadFrame(uint8_t &type, uint32_t &tag, std::vector<uint8_t> &rgbPayload)
{
    uint8_t rgbHeader[cbFrameHeader];
    if (sock < 0 || !FRecvAll(sock, rgbHeader, sizeof(rgbHeader)))
        return false;
    uint32_t cb = GetLe32(rgbHeader);
    // Below 5, cb - 5 would wrap to nearly 4 GB; the upper limit bounds the buffer before it is
    // allocated.
    if (cb < 5 || cb > cbWireMax)
        return false;
    type = rgbHeader[4];
    tag = GetLe32(rgbHeader + 5);
    rgbPayload.resize(cb - 5);
    if (!rgbPayload.empty() && !FRecvAll(sock, rgbPayload.data(), rgbPayload.size()))
        return false;
    // A completion holds the endpoint, the status and the count, 9 bytes in all, then the data: a
    // payload of 73 bytes brings 64. The frame still goes back to the caller, who decides by its
    // type whether to read on.
    if (type == msgComplete && rgbPayload.size() >= 9) {
        WXFER &xfer = mpxfer[tag];
        xfer.fDone = true;
        xfer.ep = rgbPayload[0];
        xfer.sts = GetLe32(&rgbPayload[1]);
        xfer.cb = GetLe32(&rgbPayload[5]);
        xfer.rgb.assign(rgbPayload.begin() + 9, rgbPayload.end());
    }
    return true;
}

bool WIRECLIENT::FAwaitAnswer(uint32_t tag, uint8_t &type, std::vector<uint8_t> &rgbPayload)
{
    for (;;) {
        uint32_t tagRcvd;
        if (!FReadFrame(type, tagRcvd, rgbPayload))
            return false;
        // Frames with other tags are dropped here, such as the late answer to an FSendOnly;
        // completions among them are already in mpxfer.
        if (tagRcvd == tag && type != msgComplete)
            return true;
    }
}

uint32_t WIRECLIENT::Simple(uint8_t type, const std::vector<uint8_t> &rgbPayload)
{
    uint32_t tag;
    uint8_t typeAnswer;
    std::vector<uint8_t> rgb;
    if (!FRequest(type, rgbPayload, tag) || !FAwaitAnswer(tag, typeAnswer, rgb) || rgb.size() < 4)
        return 0xFFFFFFFF;
    return GetLe32(rgb.data());
}

// Bytes 4 to 7 of the answer give the count and the records start at 8: path, vid, pid, serial,
// each string led by a 16-bit length. A record that runs past the end stops the loop and the whole
// ones before it are returned, so a failed request and an empty bus both give an empty list.
std::vector<WDEV> WIRECLIENT::Enum()
{
    std::vector<WDEV> rgdev;
    uint32_t tag;
    uint8_t type;
    std::vector<uint8_t> rgb;
    if (!FRequest(msgEnum, {}, tag) || !FAwaitAnswer(tag, type, rgb) || rgb.size() < 8)
        return rgdev;
    uint32_t cdev = GetLe32(&rgb[4]);
    size_t ib = 8;
    auto text = [&](std::string &sz) {
        if (ib + 2 > rgb.size())
            return false;
        uint16_t cch = GetLe16(&rgb[ib]);
        ib += 2;
        if (ib + cch > rgb.size())
            return false;
        sz.assign(rgb.begin() + ib, rgb.begin() + ib + cch);
        ib += cch;
        return true;
    };
    for (uint32_t i = 0; i < cdev; i++) {
        WDEV dev;
        if (!text(dev.szPath) || ib + 4 > rgb.size())
            break;
        dev.vid = GetLe16(&rgb[ib]);
        dev.pid = GetLe16(&rgb[ib + 2]);
        ib += 4;
        if (!text(dev.szSerial))
            break;
        rgdev.push_back(dev);
    }
    return rgdev;
}

uint32_t WIRECLIENT::Open(const std::string &szPath)
{
    std::vector<uint8_t> rgb(2);
    PutLe16(rgb.data(), uint16_t(szPath.size()));
    rgb.insert(rgb.end(), szPath.begin(), szPath.end());
    return Simple(msgOpen, rgb);
}

uint32_t WIRECLIENT::Close() { return Simple(msgClose); }
uint32_t WIRECLIENT::Claim() { return Simple(msgClaim); }
uint32_t WIRECLIENT::Release() { return Simple(msgRelease); }

bool WIRECLIENT::FSendOnly(uint8_t type)
{
    uint32_t tag;
    return FRequest(type, {}, tag);
}
uint32_t WIRECLIENT::Ping() { return Simple(msgPing); }
uint32_t WIRECLIENT::Cancel(uint8_t ep) { return Simple(msgCancel, { ep }); }
uint32_t WIRECLIENT::Owner(const std::vector<uint8_t> &rgbOwner) { return Simple(msgOwner, rgbOwner); }
uint32_t WIRECLIENT::OwnerEnded(const std::vector<uint8_t> &rgbOwner) { return Simple(msgOwnerEnded, rgbOwner); }

uint32_t WIRECLIENT::Claimer(std::vector<uint8_t> &rgbOwner)
{
    rgbOwner.clear();
    uint32_t tag;
    uint8_t type;
    std::vector<uint8_t> rgb;
    if (!FRequest(msgClaimer, {}, tag) || !FAwaitAnswer(tag, type, rgb) || type != msgClaimerR ||
        rgb.size() != 4 + cbOwner)
        return 0xFFFFFFFF;
    rgbOwner.assign(rgb.begin() + 4, rgb.end());
    return GetLe32(rgb.data());
}

uint32_t WIRECLIENT::VendorIn(uint8_t req, uint16_t wValue, uint16_t wIndex, uint16_t wLength,
                              std::vector<uint8_t> &rgbIn)
{
    std::vector<uint8_t> rgb(12);
    rgb[0] = bmVendorIn;
    rgb[1] = req;
    PutLe16(&rgb[2], wValue);
    PutLe16(&rgb[4], wIndex);
    PutLe16(&rgb[6], wLength);
    PutLe32(&rgb[8], 10000);
    uint32_t tag;
    uint8_t type;
    std::vector<uint8_t> rgbAns;
    rgbIn.clear();
    if (!FRequest(msgControl, rgb, tag) || !FAwaitAnswer(tag, type, rgbAns) || rgbAns.size() < 6)
        return 0xFFFFFFFF;
    rgbIn.assign(rgbAns.begin() + 6, rgbAns.end());
    return GetLe32(rgbAns.data());
}

// Besides the device's status this can return 0xFFFFFFFF when no usable answer came, and
// 0xFFFFFFFE when an accepted request reports another byte count than was sent, say 2 of 4.
uint32_t WIRECLIENT::VendorOut(uint8_t req, uint16_t wValue, uint16_t wIndex, const std::vector<uint8_t> &rgbOut)
{
    std::vector<uint8_t> rgb(12);
    rgb[0] = bmVendorOut;
    rgb[1] = req;
    PutLe16(&rgb[2], wValue);
    PutLe16(&rgb[4], wIndex);
    PutLe16(&rgb[6], uint16_t(rgbOut.size()));
    PutLe32(&rgb[8], 10000);
    rgb.insert(rgb.end(), rgbOut.begin(), rgbOut.end());
    uint32_t tag;
    uint8_t type;
    std::vector<uint8_t> rgbAns;
    if (!FRequest(msgControl, rgb, tag) || !FAwaitAnswer(tag, type, rgbAns) || rgbAns.size() < 6)
        return 0xFFFFFFFF;
    uint32_t sts = GetLe32(rgbAns.data());
    // A request the device accepted must report all its data bytes taken.
    if (sts == stsOk && GetLe16(&rgbAns[4]) != rgbOut.size())
        return 0xFFFFFFFE;
    return sts;
}

// The key goes out low byte first (0x1234 as 0x34, 0x12) and again as wIndex of the request
// itself. If the first step fails, the request is not sent. The closing zero key follows even a
// failed request, and its own status is dropped so that the caller sees that of the request.
uint32_t WIRECLIENT::VendorOutKeyed(uint8_t req, uint16_t wValue, const std::vector<uint8_t> &rgbOut, uint16_t key)
{
    uint32_t sts = VendorOut(0xE8, 0, 0, { uint8_t(key), uint8_t(key >> 8) });
    if (sts != stsOk)
        return sts;
    sts = VendorOut(req, wValue, key, rgbOut);
    VendorOut(0xE8, 0, 0, { 0, 0 });
    return sts;
}

// The data is cut to cb, but the announced count is not lowered to the data: cb 64 with 10 bytes
// announces 64 and sends 10. A failed send is not reported here; the later Wait shows it as fDone
// false.
uint32_t WIRECLIENT::Submit(uint8_t ep, uint32_t cb, const std::vector<uint8_t> &rgbOut, uint32_t tms)
{
    std::vector<uint8_t> rgb(9);
    rgb[0] = ep;
    PutLe32(&rgb[1], cb);
    PutLe32(&rgb[5], tms);
    if (!FEpIn(ep))
        rgb.insert(rgb.end(), rgbOut.begin(), rgbOut.begin() + std::min<size_t>(cb, rgbOut.size()));
    uint32_t tag;
    FRequest(msgSubmit, rgb, tag);
    return tag;
}

// Takes the record out of mpxfer, so a tag can be waited for once. After a lost connection or a
// time-out the result has fDone false and its other fields hold their defaults.
WXFER WIRECLIENT::Wait(uint32_t tag)
{
    while (!mpxfer[tag].fDone) {
        uint8_t type;
        uint32_t tagRcvd;
        std::vector<uint8_t> rgb;
        if (!FReadFrame(type, tagRcvd, rgb))
            break;
    }
    WXFER xfer = mpxfer[tag];
    mpxfer.erase(tag);
    return xfer;
}

bool WIRECLIENT::FDone(uint32_t tag)
{
    // The ping's answer is read behind the frames sent before it, so completions that were on
    // their way are filed by now. The record stays for a later Wait.
    Ping();
    return mpxfer[tag].fDone;
}

uint32_t WIRECLIENT::WriteCmd(const std::vector<uint8_t> &rgbCmd)
{
    return Wait(Submit(epCmd, uint32_t(rgbCmd.size()), rgbCmd)).sts;
}

size_t WIRECLIENT::CbArrived()
{
    pollfd pfd = {sock, POLLIN, 0};
    int cb = 0;
    if (sock < 0 || poll(&pfd, 1, 10000) != 1 || ioctl(sock, FIONREAD, &cb) != 0 || cb < 0)
        return 0;
    return size_t(cb);
}

std::vector<uint8_t> WIRECLIENT::ReadSts(uint32_t *psts)
{
    WXFER xfer = Wait(Submit(epSts, 64));
    if (psts)
        *psts = xfer.sts;
    return xfer.rgb;
}

// The status packet is read only after a successful write, so a rejected command leaves no status
// transfer pending.
std::vector<uint8_t> WIRECLIENT::Command(const std::vector<uint8_t> &rgbCmd)
{
    if (WriteCmd(rgbCmd) != stsOk)
        return {};
    return ReadSts();
}
