/* sock.cpp - the blocking socket calls over the platform's steps (portable). */
#include "ybsock.h"

#include <stdio.h>
#include <string.h>

#include <chrono>

namespace {
/* Milliseconds of the monotonic clock; the library's tick is not used, so
 * that the D2XX stand-in can compile this file without the library. */
uint64_t TickNow()
{
    // A steady clock does not jump when the system time is set, so the deadlines in YbSockRecvSome
    // stay right.
    return (uint64_t)std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch()).count();
}

/* Waits up to tms for ev on sock: 0, 13 or a failure. */
ERC ErcWait(YBSOCK sock, int ev, uint32_t tms)
{
    int rev = 0;
    return YbSockPoll(&sock, &ev, &rev, 1, tms);
}

/* 127.0.0.1, the address being in network byte order. */
bool FLoopback(uint32_t ipv4)
{
    // Reads the bytes in memory order, so the test holds on hosts of either byte order. Other
    // 127.x addresses do not match.
    const uint8_t *pb = (const uint8_t *)&ipv4;
    return pb[0] == 127 && pb[1] == 0 && pb[2] == 0 && pb[3] == 1;
}
} // namespace

// Translates the portable ybpoll flags to the platform's poll bits and back. rgrev is written on
// success alone.
ERC YbSockPoll(const YBSOCK *rgsock, const int *rgev, int *rgrev, int csock, uint32_t tms)
{
    short rgevents[4] = {}, rgrevents[4] = {};
    // The local arrays hold four entries, so this check must stand before the loops that index
    // them.
    if (csock < 1 || csock > 4)
        return ercAbsInvalidParameter;
    for (int i = 0; i < csock; i++)
        rgevents[i] = (short)(((rgev[i] & ybpollRead) ? ybpollbits.evRead : 0) |
                              ((rgev[i] & ybpollWrite) ? ybpollbits.evWrite : 0));
    ERC erc = YbSockPollBits(rgsock, rgevents, rgrevents, csock, tms);
    if (erc != 0)
        return erc;
    for (int i = 0; i < csock; i++)
        rgrev[i] = ((rgrevents[i] & ybpollbits.revRead) ? ybpollRead : 0) |
                   ((rgrevents[i] & ybpollbits.revWrite) ? ybpollWrite : 0);
    return 0;
}

ERC YbSockSend(YBSOCK sock, const void *pb, size_t cb, size_t *pcb)
{
    const YBSOCKBUF buf = {pb, cb};
    return YbSockSendV(sock, &buf, 1, pcb);
}

// Starts the connect and waits for its end. The socket stays open on failure; closing it is left
// to the caller, as YbSockDial does.
ERC YbSockConnect(YBSOCK sock, uint32_t ipv4, uint16_t port, uint32_t tms)
{
    ERC erc = YbSockConnectStart(sock, ipv4, port);
    // Any result but ercYbAgain is final: 0 means connected at once, the rest are failures.
    if (erc != ercYbAgain)
        return erc;
    erc = ErcWait(sock, ybpollWrite, tms);
    if (erc == ercAbsTimeout)
        return ercAbsConnectTimeout;
    // Writable means that the attempt has ended, not that it succeeded, so YbSockConnected
    // supplies the outcome. Poll failures other than a timeout become ercAbsFailed.
    return erc != 0 ? (ERC)ercAbsFailed : YbSockConnected(sock);
}

bool FYbSockParseAddr(const std::string &szAddr, uint32_t *pip, uint16_t *pport)
{
    unsigned a, b, c, d, port;
    char chEnd;
    if (sscanf(szAddr.c_str(), "%u.%u.%u.%u:%u%c", &a, &b, &c, &d, &port, &chEnd) != 5)
        return false;
    if (a > 255 || b > 255 || c > 255 || d > 255 || port == 0 || port > 65535)
        return false;
    /* network byte order, as the socket address takes it */
    const uint8_t rgb[4] = {(uint8_t)a, (uint8_t)b, (uint8_t)c, (uint8_t)d};
    memcpy(pip, rgb, 4);
    *pport = (uint16_t)port;
    return true;
}

ERC YbSockDial(const std::string &szAddr, bool fLocal, YBSOCK *psock)
{
    uint32_t ip;
    uint16_t port;
    if (!FYbSockParseAddr(szAddr, &ip, &port))
        return ercAbsInvalidParameter;
    // If the local channel does not open, the code falls through to an ordinary connection to the
    // same address.
    if (fLocal && FLoopback(ip) && YbSockOpenLocal(port, psock) == 0)
        return 0;
    YBSOCK sock;
    ERC erc = YbSockOpen(true, &sock);
    if (erc != 0)
        return erc;
    erc = YbSockConnect(sock, ip, port, tmsInfinite);
    if (erc != 0) {
        YbSockClose(sock);
        return erc;
    }
    int one = 1;
    // The result is ignored: without this option the connection still works, small writes may just
    // be delayed.
    YbSockSetOpt(sock, absIpprotoTcp, absTcpNodelay, &one, sizeof(one));
    *psock = sock;
    return 0;
}

// Sends all buffers in order or returns the first error, by which time part of the data may
// already be out.
ERC YbSockSendAll(YBSOCK sock, const YBSOCKBUF *rgbuf, size_t cbuf)
{
    if (cbuf > cybsockbufMax)
        return ercAbsInvalidParameter;
    // Works on a copy, since partial sends move pb and shrink cb; the caller's array stays
    // unchanged.
    YBSOCKBUF rgbufLeft[cybsockbufMax];
    size_t cbufLeft = 0;
    for (size_t i = 0; i < cbuf; i++) {
        // Empty buffers are left out, so cbufLeft reaches 0 exactly when no bytes remain.
        if (rgbuf[i].cb > 0)
            rgbufLeft[cbufLeft++] = rgbuf[i];
    }
    YBSOCKBUF *pbuf = rgbufLeft;
    while (cbufLeft > 0) {
        size_t cbSent = 0;
        ERC erc = YbSockSendV(sock, pbuf, cbufLeft, &cbSent);
        if (erc == ercYbAgain) {
            erc = ErcWait(sock, ybpollWrite, tmsInfinite);
            if (erc != 0)
                return erc;
            continue;
        }
        if (erc != 0)
            return erc;
        /* a partial write: go on where it stopped */
        while (cbufLeft > 0 && cbSent >= pbuf->cb) {
            cbSent -= pbuf->cb;
            pbuf++;
            cbufLeft--;
        }
        // With buffers of 10 and 20 bytes and 15 sent, the first is dropped and the second goes on
        // at offset 5 with 15 bytes left.
        if (cbufLeft > 0) {
            pbuf->pb = (const char *)pbuf->pb + cbSent;
            pbuf->cb -= cbSent;
        }
    }
    return 0;
}

ERC YbSockRecvSome(YBSOCK sock, void *pb, size_t cbMax, uint32_t tms, size_t *pcb)
{
    // The deadline is fixed once, so wake-ups without data do not lengthen the wait. For
    // tmsInfinite the value is not used.
    uint64_t tickEnd = TickNow() + (tms == tmsInfinite ? 0 : tms);
    for (;;) {
        // A tms of 0 skips the poll and tries a single read.
        if (tms != 0) {
            uint32_t tmsLeft = tmsInfinite;
            if (tms != tmsInfinite) {
                uint64_t tick = TickNow();
                // With tms 100 and a start at tick 5000, a pass at 5030 waits 70 more; past 5100
                // it polls with 0 instead of wrapping below zero.
                tmsLeft = tick >= tickEnd ? 0 : (uint32_t)(tickEnd - tick);
            }
            ERC erc = ErcWait(sock, ybpollRead, tmsLeft);
            if (erc != 0)
                return erc;
        }
        ERC erc = YbSockRecv(sock, pb, cbMax, pcb);
        if (erc != ercYbAgain)
            return erc;
        /* nothing there after all (0: only what was there already) */
        if (tms == 0 || (tms != tmsInfinite && TickNow() >= tickEnd))
            return ercAbsTimeout;
    }
}

// Repeats YbSockRecvSome without a time limit, moving pb on by each count. On failure the bytes
// already read stay in the buffer, but their number is not reported.
ERC YbSockRecvAll(YBSOCK sock, void *pb, size_t cb)
{
    while (cb > 0) {
        size_t c = 0;
        ERC erc = YbSockRecvSome(sock, pb, cb, tmsInfinite, &c);
        if (erc != 0)
            return erc;
        pb = (char *)pb + c;
        cb -= c;
    }
    return 0;
}
