/* sock_win32.cpp - the simulator backend's socket calls with Winsock. */
#include "sock.h"

#include <winsock2.h>
#include <ws2tcpip.h>

// Does the same job with Winsock, over TCP alone. Connecting starts Winsock on first use; sending
// and receiving do not check for it, since they need a socket that only a successful connect hands
// out. Each call turns Winsock's result into an erc code and keeps no state of its own besides
// whether the start succeeded.
bool FYsockParseAddr(const std::string &szAddr, uint32_t *pip, uint16_t *pport);

namespace {
bool FWsaStarted()
{
    // A function-local static is initialised once, even with several threads connecting together.
    // The result is kept, so a failed start is not tried again.
    static bool fStarted = [] {
        WSADATA wsa;
        return WSAStartup(MAKEWORD(2, 2), &wsa) == 0;
    }();
    return fStarted;
}
} // namespace

ERC ErcYsockConnect(const std::string &szAddr, YSOCK *psock)
{
    uint32_t ip;
    uint16_t port;
    if (!FYsockParseAddr(szAddr, &ip, &port))
        return ercAbsInvalidParameter;
    if (!FWsaStarted())
        return ercAbsFailed;
    SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (s == INVALID_SOCKET)
        return ercAbsFailed;
    sockaddr_in sin = {};
    sin.sin_family = AF_INET;
    sin.sin_port = htons(port);
    sin.sin_addr.s_addr = ip;
    if (connect(s, (sockaddr *)&sin, sizeof(sin)) != 0) {
        closesocket(s);
        return ercAbsUsbDeviceGone;
    }
    BOOL one = TRUE;
    // Turns off the delaying of small writes, which would slow each short request.
    setsockopt(s, IPPROTO_TCP, TCP_NODELAY, (const char *)&one, sizeof(one));
    *psock = (YSOCK)s;
    return 0;
}

ERC ErcYsockSendV(YSOCK sock, const YSOCKBUF *rgbuf, size_t cbuf)
{
    if (cbuf > cysockbufMax)
        return ercAbsInvalidParameter;
    /* WSABUF lengths are 32-bit; no frame comes near that (cbWireMax) */
    WSABUF rgwbuf[cysockbufMax];
    DWORD cwbuf = 0;
    for (size_t i = 0; i < cbuf; i++) {
        // Checked while the list is built, so an oversized piece is refused before a byte has gone
        // out.
        if (rgbuf[i].cb > 0x40000000)
            return ercAbsInvalidParameter;
        if (rgbuf[i].cb > 0)
            rgwbuf[cwbuf++] = {(ULONG)rgbuf[i].cb, (CHAR *)rgbuf[i].pb};
    }
    WSABUF *pwbuf = rgwbuf;
    while (cwbuf > 0) {
        DWORD cbSent = 0;
        if (WSASend((SOCKET)sock, pwbuf, cwbuf, &cbSent, 0, NULL, NULL) != 0 || cbSent == 0)
            return ercAbsUsbDeviceGone;
        /* a partial write: go on where it stopped */
        while (cwbuf > 0 && cbSent >= pwbuf->len) {
            // With pieces of 9 and 20 bytes and 12 sent, the first is passed over and the second
            // goes on at byte 3 with 17 left.
            cbSent -= pwbuf->len;
            pwbuf++;
            cwbuf--;
        }
        if (cwbuf > 0) {
            pwbuf->buf += cbSent;
            pwbuf->len -= cbSent;
        }
    }
    return 0;
}

ERC ErcYsockRecv(YSOCK sock, void *pb, size_t cbMax, uint32_t tms, size_t *pcb)
{
    WSAPOLLFD pfd = {(SOCKET)sock, POLLRDNORM, 0};
    // A tms of 0 makes WSAPoll return at once, so a look without waiting needs no path of its own.
    int r = WSAPoll(&pfd, 1, tms == tmsInfinite ? -1 : (int)(tms > 0x7FFFFFFF ? 0x7FFFFFFF : tms));
    if (r == 0)
        return ercAbsTimeout;
    if (r < 0)
        return ercAbsFailed;
    // recv takes an int length. A larger buffer is filled only in part, and *pcb tells how much.
    int c = recv((SOCKET)sock, (char *)pb, cbMax > 0x40000000 ? 0x40000000 : (int)cbMax, 0);
    if (c <= 0)
        return ercAbsUsbDeviceGone;
    *pcb = (size_t)c;
    return 0;
}

void YsockClose(YSOCK sock)
{
    if (sock != ysockNil)
        closesocket((SOCKET)sock);
}
