// net.cpp - loopback TCP helpers.

#include "net.h"
#include "../wire/usbwire.h"

#include <arpa/inet.h>
#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <sys/un.h>
#include <unistd.h>

namespace sim {

namespace {

// Wraps POSIX stream sockets for local traffic: opening listeners, accepting and connecting, then
// moving exact byte counts or lines over blocking calls. Functions that create a socket return a
// descriptor the caller must close, or -1 after closing what they had opened. The transfer
// functions loop over short transfers and retry when a signal interrupts them; they return false
// on an error or a closed peer and leave the socket open. FRecvGrowing and FRecvLine are both
// built on FRecvAll.
sockaddr_in SaLoopback(uint16_t port)
{
    sockaddr_in sa = {};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(port);
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return sa;
}

} // namespace

int SockListenLoopback(uint16_t port, uint16_t &portBound)
{
    int sock = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (sock < 0)
        return -1;
    int fOn = 1;
    // Must be set before bind: it allows a restart on the same port while old connections are
    // still in TIME_WAIT.
    setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &fOn, sizeof(fOn));
    sockaddr_in sa = SaLoopback(port);
    socklen_t cbSa = sizeof(sa);
    // getsockname reads the address back because with port 0 the kernel chooses the port during
    // bind. portBound is written only on success.
    if (bind(sock, reinterpret_cast<sockaddr *>(&sa), sizeof(sa)) != 0 || listen(sock, 64) != 0 ||
        getsockname(sock, reinterpret_cast<sockaddr *>(&sa), &cbSa) != 0) {
        close(sock);
        return -1;
    }
    portBound = ntohs(sa.sin_port);
    return sock;
}

int SockListenLocal(uint16_t port)
{
    int sock = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (sock < 0)
        return -1;
    sockaddr_un sa = {};
    sa.sun_family = AF_UNIX;
    // abstract: sun_path starts with a NUL, the name is not terminated
    int cch = snprintf(sa.sun_path + 1, sizeof(sa.sun_path) - 1, "%s%u", usbwire::szLocalPrefix, unsigned(port));
    // Every counted byte belongs to an abstract name, so the length must stop right after the
    // text; sizeof(sa) would add trailing zeros and make a different name. With a 10-character
    // prefix and port 3240, cch is 14 and the path part is 15 bytes.
    socklen_t cbSa = socklen_t(offsetof(sockaddr_un, sun_path) + 1 + size_t(cch));
    if (bind(sock, reinterpret_cast<sockaddr *>(&sa), cbSa) != 0 || listen(sock, 64) != 0) {
        close(sock);
        return -1;
    }
    return sock;
}

void SetNoDelay(int sock)
{
    int fOn = 1;
    setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, &fOn, sizeof(fOn));
}

int SockAccept(int sockListen)
{
    int sock = accept4(sockListen, nullptr, nullptr, SOCK_CLOEXEC);
    if (sock >= 0)
        SetNoDelay(sock);
    return sock;
}

int SockConnectLoopback(uint16_t port)
{
    int sock = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (sock < 0)
        return -1;
    sockaddr_in sa = SaLoopback(port);
    if (connect(sock, reinterpret_cast<sockaddr *>(&sa), sizeof(sa)) != 0) {
        close(sock);
        return -1;
    }
    SetNoDelay(sock);
    return sock;
}

bool FSendAll(int sock, const void *pv, size_t cb)
{
    const char *pb = static_cast<const char *>(pv);
    while (cb > 0) {
        // MSG_NOSIGNAL turns a write to a closed connection into an error return instead of a
        // SIGPIPE that would end the process.
        ssize_t cbSent = send(sock, pb, cb, MSG_NOSIGNAL);
        if (cbSent < 0 && errno == EINTR)
            continue;
        if (cbSent <= 0)
            return false;
        pb += cbSent;
        cb -= size_t(cbSent);
    }
    return true;
}

bool FSendAllV(int sock, const std::vector<std::vector<uint8_t>> &rgrgb)
{
    size_t irgb = 0, ib = 0;     // first byte not sent yet
    while (irgb < rgrgb.size()) {
        iovec rgiov[64];
        int ciov = 0;
        // Gathers up to 64 non-empty buffers; the rest wait for the next round. Only the first can
        // be partly sent, hence the offset ib.
        for (size_t i = irgb; i < rgrgb.size() && ciov < 64; i++) {
            size_t ibFirst = i == irgb ? ib : 0;
            if (rgrgb[i].size() == ibFirst)
                continue;
            rgiov[ciov].iov_base = const_cast<uint8_t *>(rgrgb[i].data() + ibFirst);
            rgiov[ciov].iov_len = rgrgb[i].size() - ibFirst;
            ciov++;
        }
        // Only empty buffers are left. Sending nothing would return 0, which the test below takes
        // for failure.
        if (ciov == 0)
            return true;
        msghdr msg = {};
        msg.msg_iov = rgiov;
        msg.msg_iovlen = size_t(ciov);
        ssize_t cbSent = sendmsg(sock, &msg, MSG_NOSIGNAL);
        if (cbSent < 0 && errno == EINTR)
            continue;
        if (cbSent <= 0)
            return false;
        size_t cbLeft = size_t(cbSent);
        // Steps past the fully sent buffers. With sizes 10, 0, 20 and 15 bytes sent, it passes the
        // first two with 5 left over, so the next round starts at byte 5 of the third.
        while (irgb < rgrgb.size() && cbLeft >= rgrgb[irgb].size() - ib) {
            cbLeft -= rgrgb[irgb].size() - ib;
            irgb++;
            ib = 0;
        }
        ib += cbLeft;
    }
    return true;
}

bool FRecvAll(int sock, void *pv, size_t cb)
{
    char *pb = static_cast<char *>(pv);
    while (cb > 0) {
        ssize_t cbRcvd = recv(sock, pb, cb, 0);
        if (cbRcvd < 0 && errno == EINTR)
            continue;
        // 0 means the peer closed. Bytes already received have left the socket, and the caller
        // isn't told how many there were.
        if (cbRcvd <= 0)
            return false;
        pb += cbRcvd;
        cb -= size_t(cbRcvd);
    }
    return true;
}

bool FRecvGrowing(int sock, std::vector<uint8_t> &rgb, size_t cb)
{
    const size_t cbStep = 64 * 1024;
    rgb.clear();
    while (rgb.size() < cb) {
        size_t ib = rgb.size();
        size_t cbNow = std::min(cbStep, cb - ib);
        // For cb 150000 the steps are 65536, 65536 and 18928. The resize may move the buffer, so
        // its address is taken afresh afterwards.
        rgb.resize(ib + cbNow);
        if (!FRecvAll(sock, rgb.data() + ib, cbNow))
            return false;
    }
    return true;
}

bool FRecvLine(int sock, std::string &szLine, size_t cchMax)
{
    szLine.clear();
    char ch;
    while (szLine.size() < cchMax) {
        // Reading one byte at a time leaves whatever follows the newline in the socket for the
        // next reader.
        if (!FRecvAll(sock, &ch, 1))
            return false;
        if (ch == '\n') {
            if (!szLine.empty() && szLine.back() == '\r')
                szLine.pop_back();
            return true;
        }
        szLine += ch;
    }
    return false;
}

void CloseSock(int sock)
{
    if (sock >= 0)
        close(sock);
}

bool FAwaitData(int sock)
{
    for (;;) {
        uint8_t b;
        ssize_t c = recv(sock, &b, 1, MSG_PEEK);
        if (c < 0 && errno == EINTR)
            continue;
        return c > 0;
    }
}

size_t CbUnread(int sock)
{
    int cb = 0;
    // A failed query counts as nothing unread. The figure holds only for this moment, as more may
    // arrive.
    if (ioctl(sock, FIONREAD, &cb) != 0 || cb < 0)
        return 0;
    return size_t(cb);
}

// Wakes a thread blocked in recv on this socket while the descriptor stays reserved; CloseSock is
// still needed to release it.
void ShutdownSock(int sock)
{
    if (sock >= 0)
        shutdown(sock, SHUT_RDWR);
}

} // namespace sim
