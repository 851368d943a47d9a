// usbipclient.cpp - the tests' USB/IP host (usbipclient.h).

#include "usbipclient.h"

#include <arpa/inet.h>
#include <chrono>
#include <cstring>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Header fields go out big-endian, so the high byte is pushed first: 0x8005 is appended as 80 05.
void Be16(std::vector<uint8_t> &rgb, uint16_t w)
{
    rgb.push_back(uint8_t(w >> 8));
    rgb.push_back(uint8_t(w));
}
void Be32(std::vector<uint8_t> &rgb, uint32_t dw)
{
    for (int i = 3; i >= 0; i--)
        rgb.push_back(uint8_t(dw >> (8 * i)));
}
uint16_t RdBe16(const uint8_t *pb) { return uint16_t((pb[0] << 8) | pb[1]); }
uint32_t RdBe32(const uint8_t *pb)
{
    // The casts come before the shifts because a byte promoted to int would shift into the sign
    // bit when it is 0x80 or more.
    return (uint32_t(pb[0]) << 24) | (uint32_t(pb[1]) << 16) | (uint32_t(pb[2]) << 8) | pb[3];
}

// Returns a connected loopback socket that the caller must close, or -1 with nothing left open.
int SockConnect(uint16_t port)
{
    int sock = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (sock < 0)
        return -1;
    sockaddr_in sa = {};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(port);
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(sock, reinterpret_cast<sockaddr *>(&sa), sizeof(sa)) != 0) {
        close(sock);
        return -1;
    }
    // With Nagle's algorithm off, a small request goes out at once instead of waiting for the
    // acknowledgement of the one before.
    int one = 1;
    setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
    return sock;
}

bool FSend(int sock, const std::vector<uint8_t> &rgb)
{
    size_t ib = 0;
    while (ib < rgb.size()) {
        // send may take only part of the buffer, hence the loop. MSG_NOSIGNAL turns a write to a
        // closed connection into an error return; otherwise SIGPIPE would end the test process.
        ssize_t cb = send(sock, rgb.data() + ib, rgb.size() - ib, MSG_NOSIGNAL);
        if (cb <= 0)
            return false;
        ib += size_t(cb);
    }
    return true;
}

// Fills all cb bytes or fails. tmsMax bounds the whole read, since the deadline is set once and
// the remaining time is worked out again before each poll. After a failure, part of the message
// may already be consumed, so the stream is no longer at a message boundary.
bool FRecvSock(int sock, void *pv, size_t cb, int tmsMax)
{
    auto tEnd = std::chrono::steady_clock::now() + std::chrono::milliseconds(tmsMax);
    size_t ib = 0;
    while (ib < cb) {
        int tms = int(std::chrono::duration_cast<std::chrono::milliseconds>(tEnd - std::chrono::steady_clock::now())
                          .count());
        pollfd pfd = { sock, POLLIN, 0 };
        if (tms <= 0 || poll(&pfd, 1, tms) <= 0)
            return false;
        ssize_t cbGot = recv(sock, static_cast<uint8_t *>(pv) + ib, cb - ib, 0);
        if (cbGot <= 0)
            return false;
        ib += size_t(cbGot);
    }
    return true;
}

// The DEVICE record: path[256], busid[32], busnum, devnum, speed, idVendor,
// idProduct, bcdDevice, class, subclass, protocol, configuration value,
// number of configurations, number of interfaces.
constexpr size_t cbRecord = 312;

EXPDEV DevFromRecord(const uint8_t *pb)
{
    EXPDEV dev;
    // strnlen stops at the field width, so a path or bus id that fills its field without a
    // terminating zero does not run into the next one.
    dev.szPath.assign(reinterpret_cast<const char *>(pb), strnlen(reinterpret_cast<const char *>(pb), 256));
    dev.szBusId.assign(reinterpret_cast<const char *>(pb + 256), strnlen(reinterpret_cast<const char *>(pb + 256), 32));
    // The numbers start after the two strings, 256 + 32 = 288. Three 4-byte, three 2-byte and six
    // 1-byte fields take 24 more, which gives the 312 of cbRecord.
    const uint8_t *p = pb + 288;
    dev.busnum = RdBe32(p);
    dev.devnum = RdBe32(p + 4);
    dev.speed = RdBe32(p + 8);
    dev.idVendor = RdBe16(p + 12);
    dev.idProduct = RdBe16(p + 14);
    dev.bcdDevice = RdBe16(p + 16);
    dev.bDeviceClass = p[18];
    dev.bConfigurationValue = p[21];
    dev.bNumConfigurations = p[22];
    dev.bNumInterfaces = p[23];
    return dev;
}

} // namespace

USBIPCLIENT::~USBIPCLIENT()
{
    Close();
}

void USBIPCLIENT::Close()
{
    if (sock >= 0)
        close(sock);
    // The -1 makes a second call do nothing, which Import and the destructor rely on.
    sock = -1;
}

// Works on a connection of its own: the local sock hides the member, so an imported device stays
// connected. After a failure rgdev may hold the devices read up to then.
bool USBIPCLIENT::FDevlist(uint16_t port, std::vector<EXPDEV> &rgdev)
{
    rgdev.clear();
    int sock = SockConnect(port);
    if (sock < 0)
        return false;
    std::vector<uint8_t> rgb;
    Be16(rgb, 0x0111);
    Be16(rgb, 0x8005);
    Be32(rgb, 0);
    bool fOk = FSend(sock, rgb);
    uint8_t rgbHdr[12];
    fOk = fOk && FRecvSock(sock, rgbHdr, sizeof(rgbHdr), 20000) && RdBe16(rgbHdr) == 0x0111 &&
          RdBe16(rgbHdr + 2) == 0x0005 && RdBe32(rgbHdr + 4) == 0;
    uint32_t cdev = fOk ? RdBe32(rgbHdr + 8) : 0;
    for (uint32_t i = 0; fOk && i < cdev; i++) {
        uint8_t rgbRec[cbRecord];
        fOk = FRecvSock(sock, rgbRec, cbRecord, 20000);
        if (!fOk)
            break;
        EXPDEV dev = DevFromRecord(rgbRec);
        // The interface entries follow their device record directly and must be read even if
        // nobody wants them, or the next record would start at the wrong byte. A device with two
        // interfaces takes 312 + 2 * 4 = 320 bytes.
        for (unsigned iintf = 0; fOk && iintf < dev.bNumInterfaces; iintf++) {
            uint8_t rgbIntf[4];
            fOk = FRecvSock(sock, rgbIntf, 4, 20000);
            dev.rgintf.push_back({ rgbIntf[0], rgbIntf[1], rgbIntf[2] });
        }
        rgdev.push_back(dev);
    }
    // Nothing follows the list: the server closes.
    uint8_t b;
    // recv gives 0 only on an orderly close; a surplus byte gives 1 and fails the call.
    fOk = fOk && recv(sock, &b, 1, 0) == 0;
    close(sock);
    return fOk;
}

// Returns 0 with the socket left open for the transfers that follow, -1 when the exchange itself
// fails, or the server's nonzero status. pdev may be null.
int USBIPCLIENT::Import(uint16_t port, const std::string &szBusId, EXPDEV *pdev)
{
    Close();
    sock = SockConnect(port);
    if (sock < 0)
        return -1;
    std::vector<uint8_t> rgb;
    Be16(rgb, 0x0111);
    Be16(rgb, 0x8003);
    Be32(rgb, 0);
    size_t ib = rgb.size();
    // The bus id field is 32 bytes whatever the string's length. Zero-filling first and copying at
    // most 31 keeps it terminated: "1-1" is followed by 29 zeros.
    rgb.resize(ib + 32, 0);
    memcpy(&rgb[ib], szBusId.data(), std::min<size_t>(szBusId.size(), 31));
    uint8_t rgbHdr[8];
    if (!FSend(sock, rgb) || !FRecvSock(sock, rgbHdr, sizeof(rgbHdr), 20000) || RdBe16(rgbHdr + 2) != 0x0003)
        return -1;
    int status = int(RdBe32(rgbHdr + 4));
    if (status != 0)
        return status;
    uint8_t rgbRec[cbRecord];
    if (!FRecvSock(sock, rgbRec, cbRecord, 20000))
        return -1;
    if (pdev)
        *pdev = DevFromRecord(rgbRec);
    return 0;
}

// Sends without waiting and returns the number under which Wait finds the answer. A failed send is
// not reported here; it shows up as a missing answer.
uint32_t USBIPCLIENT::Submit(bool fIn, uint8_t ep, uint32_t cb, const std::vector<uint8_t> &rgbOut,
                             const uint8_t *pbSetup)
{
    uint32_t seqnum = seqnumNext++;
    std::vector<uint8_t> rgb;
    Be32(rgb, 1);                   // CMD_SUBMIT
    Be32(rgb, seqnum);
    Be32(rgb, 0x00010002);          // devid
    Be32(rgb, fIn ? 1 : 0);
    Be32(rgb, ep);
    Be32(rgb, 0);                   // transfer_flags
    Be32(rgb, cb);
    Be32(rgb, 0);                   // start_frame
    Be32(rgb, 0xFFFFFFFF);          // number_of_packets: not isochronous
    Be32(rgb, 0);                   // interval
    for (int i = 0; i < 8; i++)
        rgb.push_back(pbSetup ? pbSetup[i] : 0);
    // For OUT the data follows the 48-byte header, and its size must equal cb, which tells the
    // server how much to read. For IN rgbOut is ignored.
    if (!fIn)
        rgb.insert(rgb.end(), rgbOut.begin(), rgbOut.end());
    // FRecvFromSock looks the direction up here to decide whether data follows the answer's
    // header.
    mpfIn[seqnum] = fIn;
    FSend(sock, rgb);
    return seqnum;
}

uint32_t USBIPCLIENT::SubmitControl(uint8_t bm, uint8_t req, uint16_t wValue, uint16_t wIndex, uint16_t wLength,
                                    const std::vector<uint8_t> &rgbOut)
{
    // Setup packet fields are little-endian, unlike the header around them: wValue 0x0100 goes out
    // as 00 01.
    uint8_t rgbSetup[8] = { bm, req, uint8_t(wValue), uint8_t(wValue >> 8), uint8_t(wIndex), uint8_t(wIndex >> 8),
                            uint8_t(wLength), uint8_t(wLength >> 8) };
    // Bit 7 of the request type is the direction, so 0x80 submits IN and 0x00 submits OUT, both on
    // endpoint 0.
    return Submit((bm & 0x80) != 0, 0, wLength, rgbOut, rgbSetup);
}

// The returned number is the unlink's own; its answer comes under that one, not under
// seqnumTarget.
uint32_t USBIPCLIENT::Unlink(uint32_t seqnumTarget)
{
    uint32_t seqnum = seqnumNext++;
    std::vector<uint8_t> rgb;
    Be32(rgb, 2);                   // CMD_UNLINK
    Be32(rgb, seqnum);
    Be32(rgb, 0x00010002);
    Be32(rgb, 0);
    Be32(rgb, 0);
    Be32(rgb, seqnumTarget);
    // The six fields fill 24 bytes; command headers have a fixed size of 48.
    rgb.resize(48, 0);
    FSend(sock, rgb);
    return seqnum;
}

bool USBIPCLIENT::FRecvAll(void *pv, size_t cb, int tmsMax)
{
    return sock >= 0 && FRecvSock(sock, pv, cb, tmsMax);
}

// Hands out answers set aside by Wait first, oldest first, and reads the socket only when none are
// left.
bool USBIPCLIENT::FRecv(URBRET &ret, int tmsMax)
{
    if (!rgretKept.empty()) {
        ret = rgretKept.front();
        rgretKept.erase(rgretKept.begin());
        return true;
    }
    return FRecvFromSock(ret, tmsMax);
}

// tmsMax applies to the header and again to the data, so one call can take up to twice that long.
bool USBIPCLIENT::FRecvFromSock(URBRET &ret, int tmsMax)
{
    uint8_t rgbHdr[48];
    if (!FRecvAll(rgbHdr, sizeof(rgbHdr), tmsMax))
        return false;
    ret = URBRET();
    ret.command = RdBe32(rgbHdr);
    ret.seqnum = RdBe32(rgbHdr + 4);
    // The cast restores the sign of an error: 0xFFFFFFE0 becomes -32.
    ret.status = int32_t(RdBe32(rgbHdr + 20));
    if (ret.command == 3) {
        ret.cbActual = RdBe32(rgbHdr + 24);
        // For OUT the length only counts the bytes transferred and no data follows; reading some
        // would swallow the next header. An unknown seqnum counts as OUT.
        if (mpfIn[ret.seqnum] && ret.cbActual > 0) {
            // The limit of 64 MiB is checked before the resize, so a garbled length fails instead
            // of causing a huge allocation.
            if (ret.cbActual > (64u << 20))
                return false;
            ret.rgb.resize(ret.cbActual);
            if (!FRecvAll(ret.rgb.data(), ret.cbActual, tmsMax))
                return false;
        }
    }
    return true;
}

URBRET USBIPCLIENT::Wait(uint32_t seqnum, int tmsMax)
{
    // An earlier Wait may already have taken this answer off the socket, where it will not appear
    // again.
    for (size_t i = 0; i < rgretKept.size(); i++) {
        if (rgretKept[i].seqnum == seqnum) {
            URBRET ret = rgretKept[i];
            rgretKept.erase(rgretKept.begin() + long(i));
            return ret;
        }
    }
    for (;;) {
        URBRET ret;
        if (!FRecvFromSock(ret, tmsMax))
            break;
        if (ret.seqnum == seqnum)
            return ret;
        // Answers can arrive out of order. If 4 comes in while 5 is wanted, it is kept for a later
        // Wait or FRecv. Each one read starts tmsMax afresh.
        rgretKept.push_back(ret);
    }
    URBRET retNone;
    retNone.command = 0;
    retNone.status = 1;         // no answer: no status the server ever sends
    return retNone;
}

URBRET USBIPCLIENT::Control(uint8_t bm, uint8_t req, uint16_t wValue, uint16_t wIndex, uint16_t wLength,
                            const std::vector<uint8_t> &rgbOut)
{
    return Wait(SubmitControl(bm, req, wValue, wIndex, wLength, rgbOut));
}

// Reads and throws away whatever still arrives, so pending answers are lost. A receive error
// counts as closed too, as does having no socket.
bool USBIPCLIENT::FClosedWithin(int tmsMax)
{
    auto tEnd = std::chrono::steady_clock::now() + std::chrono::milliseconds(tmsMax);
    while (sock >= 0) {
        int tms = int(std::chrono::duration_cast<std::chrono::milliseconds>(tEnd - std::chrono::steady_clock::now())
                          .count());
        pollfd pfd = { sock, POLLIN, 0 };
        if (tms <= 0 || poll(&pfd, 1, tms) <= 0)
            return false;
        uint8_t rgb[4096];
        ssize_t cb = recv(sock, rgb, sizeof(rgb), 0);
        if (cb <= 0)
            return true;
    }
    return true;
}

// Consumes nothing. poll also wakes for a closed connection, so true does not promise that FRecv
// will succeed.
bool USBIPCLIENT::FAnswerWithin(int tmsMax)
{
    if (!rgretKept.empty())
        return true;
    pollfd pfd = { sock, POLLIN, 0 };
    return sock >= 0 && poll(&pfd, 1, tmsMax) > 0;
}
