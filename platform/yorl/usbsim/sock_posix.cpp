/* sock_posix.cpp - the simulator backend's socket calls with BSD sockets. */
#include "sock.h"
#include "usbwire.h"

#include <arpa/inet.h>
#include <errno.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <stddef.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <sys/un.h>
#include <unistd.h>

// Carries the simulator's byte stream over BSD sockets. A connect to the loopback address tries a
// local socket first and falls back to TCP; either way the caller gets a plain descriptor that
// sending, receiving and closing handle alike. Nothing is kept between calls, so the descriptor is
// the whole state. A time-out has its own code, apart from a lost peer, so a caller can wait again
// on the same socket.
bool FYsockParseAddr(const std::string &szAddr, uint32_t *pip, uint16_t *pport);

namespace {
/* The simulator on this machine also serves its port as a local socket
 * (usbwire.h): cheaper per frame than loopback TCP. -1 when it does not. */
int FdConnectLocal(uint16_t port)
{
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    // Zeroing leaves sun_path[0] at 0 and the name starts at byte 1: on Linux this is an abstract
    // name, with no file behind it.
    sockaddr_un sun = {};
    sun.sun_family = AF_UNIX;
    int cch = snprintf(sun.sun_path + 1, sizeof(sun.sun_path) - 1, "%s%u", usbwire::szLocalPrefix, (unsigned)port);
    // In an abstract name every byte within the length counts, so the length stops at the last
    // character. A 10-character name gives the path's offset plus 11; sizeof(sun) would name a
    // different socket.
    socklen_t cbSun = (socklen_t)(offsetof(sockaddr_un, sun_path) + 1 + (size_t)cch);
    if (connect(fd, (sockaddr *)&sun, cbSun) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}
} // namespace

ERC ErcYsockConnect(const std::string &szAddr, YSOCK *psock)
{
    uint32_t ip;
    uint16_t port;
    if (!FYsockParseAddr(szAddr, &ip, &port))
        return ercAbsInvalidParameter;
    // ip is in network byte order, as it goes unchanged into s_addr, hence the htonl. A failed
    // local connect is no error here; TCP is tried next.
    if (ip == htonl(INADDR_LOOPBACK)) {
        int fdLocal = FdConnectLocal(port);
        if (fdLocal >= 0) {
            *psock = fdLocal;
            return 0;
        }
    }
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return ercAbsFailed;
    sockaddr_in sin = {};
    sin.sin_family = AF_INET;
    sin.sin_port = htons(port);
    sin.sin_addr.s_addr = ip;
    if (connect(fd, (sockaddr *)&sin, sizeof(sin)) != 0) {
        close(fd);
        return ercAbsUsbDeviceGone;
    }
    int one = 1;
    // Without this a small frame could be held back until earlier data is acknowledged.
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
    *psock = fd;
    return 0;
}

ERC ErcYsockSendV(YSOCK sock, const YSOCKBUF *rgbuf, size_t cbuf)
{
    if (cbuf > cysockbufMax)
        return ercAbsInvalidParameter;
    iovec rgiov[cysockbufMax];
    int ciov = 0;
    for (size_t i = 0; i < cbuf; i++) {
        // Empty pieces are dropped; if none is left, the loop below does not run and the call
        // succeeds without sending.
        if (rgbuf[i].cb > 0)
            rgiov[ciov++] = {const_cast<void *>(rgbuf[i].pb), rgbuf[i].cb};
    }
    iovec *piov = rgiov;
    while (ciov > 0) {
        msghdr msg = {};
        msg.msg_iov = piov;
        msg.msg_iovlen = size_t(ciov);
        // MSG_NOSIGNAL turns a write to a closed peer into an error return; otherwise SIGPIPE
        // would by default end the process.
        ssize_t c = sendmsg((int)sock, &msg, MSG_NOSIGNAL);
        if (c < 0 && errno == EINTR)
            continue;
        if (c <= 0)
            return ercAbsUsbDeviceGone;
        /* a partial write: go on where it stopped */
        size_t cbSent = (size_t)c;
        // Pieces of 9 and 100 bytes with 50 sent: the first is used up, 41 remain, and the second
        // goes on at byte 41 with 59 left.
        while (ciov > 0 && cbSent >= piov->iov_len) {
            cbSent -= piov->iov_len;
            piov++;
            ciov--;
        }
        if (ciov > 0) {
            piov->iov_base = (char *)piov->iov_base + cbSent;
            piov->iov_len -= cbSent;
        }
    }
    return 0;
}

ERC ErcYsockRecv(YSOCK sock, void *pb, size_t cbMax, uint32_t tms, size_t *pcb)
{
    if (tms == 0) {
        /* only what is there: one call, no poll */
        ssize_t c;
        do {
            // The flag makes this one call non-blocking; the socket itself stays blocking for the
            // others.
            c = recv((int)sock, pb, cbMax, MSG_DONTWAIT);
        } while (c < 0 && errno == EINTR);
        if (c < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return ercAbsTimeout;
        if (c <= 0)
            return ercAbsUsbDeviceGone;
        *pcb = (size_t)c;
        return 0;
    }
    pollfd pfd = {(int)sock, POLLIN, 0};
    int r;
    do {
        // poll takes a signed int, so longer waits are capped: a value that turned negative would
        // mean no limit.
        r = poll(&pfd, 1, tms == tmsInfinite ? -1 : (int)(tms > 0x7FFFFFFF ? 0x7FFFFFFF : tms));
    } while (r < 0 && errno == EINTR);
    if (r == 0)
        return ercAbsTimeout;
    if (r < 0)
        return ercAbsFailed;
    ssize_t c;
    do {
        c = recv((int)sock, pb, cbMax, 0);
    } while (c < 0 && errno == EINTR);
    if (c <= 0)
        return ercAbsUsbDeviceGone;
    *pcb = (size_t)c;
    return 0;
}

void YsockClose(YSOCK sock)
{
    if (sock != ysockNil)
        close((int)sock);
}
