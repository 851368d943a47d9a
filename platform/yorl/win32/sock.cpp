/* sock.cpp - ybsock.h's platform half with Windows Sockets. */
#include "ybsock.h"

#include <winsock2.h>
#include <ws2tcpip.h>
#include <string.h>

namespace {
sockaddr_in SinOf(uint32_t ipv4, uint16_t port)
{
    sockaddr_in sin = {};
    sin.sin_family = AF_INET;
    sin.sin_port = htons(port);
    sin.sin_addr.s_addr = ipv4;
    return sin;
}

/* A step's outcome: its count into *pcb, ercYbAgain, or ercFail. */
ERC ErcStep(int c, size_t *pcb, ERC ercFail = ercAbsFailed)
{
    if (c == SOCKET_ERROR)
        return WSAGetLastError() == WSAEWOULDBLOCK ? ercYbAgain : ercFail;
    *pcb = (size_t)c;
    return 0;
}

ERC ErcConnectFailure(int err)
{
    switch (err) {
    case WSAENETUNREACH: case WSAEHOSTUNREACH: case WSAEHOSTDOWN: case WSAENETDOWN:
        return ercAbsHostUnreachable;
    case WSAETIMEDOUT:
        return ercAbsConnectTimeout;
    default:
        return ercAbsFailed;
    }
}
} // namespace

ERC YbNetStart()
{
    static bool fStarted = [] {
        WSADATA wsa;
        return WSAStartup(MAKEWORD(2, 2), &wsa) == 0;
    }();
    return fStarted ? 0 : ercAbsFailed;
}

ERC YbSockOpen(bool fStream, YBSOCK *psock)
{
    if (YbNetStart() != 0)
        return ercAbsFailed;
    SOCKET s = socket(AF_INET, fStream ? SOCK_STREAM : SOCK_DGRAM, fStream ? IPPROTO_TCP : IPPROTO_UDP);
    if (s == INVALID_SOCKET)
        return ercAbsFailed;
    u_long one = 1;
    if (ioctlsocket(s, FIONBIO, &one) != 0) {
        closesocket(s);
        return ercAbsFailed;
    }
    *psock = (YBSOCK)s;
    return 0;
}

void YbSockClose(YBSOCK sock)
{
    if (sock != ybsockNil)
        closesocket((SOCKET)sock);
}

/* The simulator serves no local socket to Windows hosts. */
ERC YbSockOpenLocal(uint16_t, YBSOCK *) { return ercAbsFailed; }

ERC YbSockConnectStart(YBSOCK sock, uint32_t ipv4, uint16_t port)
{
    sockaddr_in sin = SinOf(ipv4, port);
    if (connect((SOCKET)sock, (sockaddr *)&sin, sizeof(sin)) == 0)
        return 0;
    int err = WSAGetLastError();
    return err == WSAEWOULDBLOCK || err == WSAEINPROGRESS ? ercYbAgain : ErcConnectFailure(err);
}

ERC YbSockConnected(YBSOCK sock)
{
    int errSock = 0;
    int cbErr = sizeof(errSock);
    if (getsockopt((SOCKET)sock, SOL_SOCKET, SO_ERROR, (char *)&errSock, &cbErr) != 0)
        return ercAbsFailed;
    if (errSock != 0)
        return ErcConnectFailure(errSock);
    /* A refused connect may leave no error behind, only the hang-up. */
    WSAPOLLFD pfd = {(SOCKET)sock, POLLOUT, 0};
    if (WSAPoll(&pfd, 1, 0) < 0)
        return ercAbsFailed;
    return (pfd.revents & (POLLERR | POLLHUP)) ? ercAbsFailed : 0;
}

ERC YbSockRecv(YBSOCK sock, void *pb, size_t cb, size_t *pcb)
{
    int c = recv((SOCKET)sock, (char *)pb, (int)(cb > 0x40000000 ? 0x40000000 : cb), 0);
    return c == 0 ? (ERC)ercAbsFailed : ErcStep(c, pcb);
}

ERC YbSockSendV(YBSOCK sock, const YBSOCKBUF *rgbuf, size_t cbuf, size_t *pcb)
{
    if (cbuf > cybsockbufMax)
        return ercAbsInvalidParameter;
    /* WSABUF lengths are 32-bit: one step takes at most 1 GiB */
    WSABUF rgwbuf[cybsockbufMax];
    size_t cbRoom = 0x40000000;
    DWORD cwbuf = 0;
    for (size_t i = 0; i < cbuf && cbRoom > 0; i++) {
        size_t cb = rgbuf[i].cb < cbRoom ? rgbuf[i].cb : cbRoom;
        rgwbuf[cwbuf++] = {(ULONG)cb, (CHAR *)rgbuf[i].pb};
        cbRoom -= cb;
    }
    DWORD cbSent = 0;
    int r = WSASend((SOCKET)sock, rgwbuf, cwbuf, &cbSent, 0, NULL, NULL);
    return ErcStep(r == 0 ? (int)cbSent : r, pcb);
}

const YBPOLLBITS ybpollbits = {POLLRDNORM, POLLWRNORM, POLLRDNORM | POLLERR | POLLHUP | POLLNVAL,
                               POLLWRNORM | POLLERR | POLLHUP};

ERC YbSockPollBits(const YBSOCK *rgsock, const short *rgevents, short *rgrevents, int csock, uint32_t tms)
{
    WSAPOLLFD rgpfd[4];
    for (int i = 0; i < csock; i++) {
        rgpfd[i].fd = (SOCKET)rgsock[i];
        rgpfd[i].events = rgevents[i];
        rgpfd[i].revents = 0;
    }
    int r = WSAPoll(rgpfd, (ULONG)csock, TmsYbPoll(tms));
    for (int i = 0; i < csock && r > 0; i++)
        rgrevents[i] = rgpfd[i].revents;
    return r > 0 ? 0 : r == 0 ? (ERC)ercAbsTimeout : (ERC)ercAbsFailed;
}

ERC YbSockSetOpt(YBSOCK sock, int32_t level, int32_t opt, const void *pv, uint32_t cb)
{
    /* The interface's numbers are this platform's own. */
    if (!((level == absSolSocket && (opt == absSoBroadcast || opt == absSoReuseAddr)) ||
          (level == absIpprotoTcp && opt == absTcpNodelay)))
        return ercAbsInvalidParameter;
    return setsockopt((SOCKET)sock, level, opt, (const char *)pv, (int)cb) == 0 ? 0 : ercAbsFailed;
}

ERC YbSockBind(YBSOCK sock, uint32_t ipv4, uint16_t port)
{
    sockaddr_in sin = SinOf(ipv4, port);
    return bind((SOCKET)sock, (sockaddr *)&sin, sizeof(sin)) == 0 ? 0 : ercAbsFailed;
}

ERC YbSockSendTo(YBSOCK sock, uint32_t ipv4, uint16_t port, const void *pb, size_t cb, size_t *pcb)
{
    sockaddr_in sin = SinOf(ipv4, port);
    int c = sendto((SOCKET)sock, (const char *)pb, (int)cb, 0, (sockaddr *)&sin, sizeof(sin));
    bool fUnreachable = c == SOCKET_ERROR && WSAGetLastError() == WSAENETUNREACH;
    return ErcStep(c, pcb, fUnreachable ? ercAbsHostUnreachable : ercAbsFailed);
}

ERC YbSockRecvFrom(YBSOCK sock, void *pb, size_t cb, size_t *pcbTrue, uint32_t *pipv4, uint16_t *pport)
{
    /* Windows tells only that a datagram was cut: take it whole into a
     * buffer of the largest size, then hand out what fits. */
    static thread_local char rgbDgram[65536];
    sockaddr_in sin = {};
    int cbSin = sizeof(sin);
    int c = recvfrom((SOCKET)sock, rgbDgram, (int)sizeof(rgbDgram), 0, (sockaddr *)&sin, &cbSin);
    ERC erc = ErcStep(c, pcbTrue);
    if (erc != 0)
        return erc;
    memcpy(pb, rgbDgram, (size_t)c < cb ? (size_t)c : cb);
    *pipv4 = sin.sin_addr.s_addr;
    *pport = ntohs(sin.sin_port);
    return 0;
}

/*
 * The interfaces as the host's name resolves them, without the IP helper
 * library (under wine that one starts the system's device services, which
 * then hold on to the first caller's output): loopback with its broadcast
 * address, and every other IPv4 address of the host with the limited
 * broadcast address, which the system sends out on that network.
 */
ERC YbNetIfList(std::vector<ABSNETIF> *pvnetif)
{
    ABSNETIF netifLoop = {};
    netifLoop.fUse = 1;
    netifLoop.ipv4 = htonl(INADDR_LOOPBACK);
    netifLoop.ipv4Bcast = htonl(0x7FFFFFFFu);
    strcpy(netifLoop.szName, "loopback");
    pvnetif->push_back(netifLoop);
    char szHost[256];
    if (gethostname(szHost, sizeof(szHost)) != 0)
        return 0;
    addrinfo aiHints = {};
    aiHints.ai_family = AF_INET;
    addrinfo *pai0 = NULL;
    if (getaddrinfo(szHost, NULL, &aiHints, &pai0) != 0)
        return 0;
    for (addrinfo *pai = pai0; pai != NULL; pai = pai->ai_next) {
        uint32_t ip = ((const sockaddr_in *)pai->ai_addr)->sin_addr.s_addr;
        bool fSeen = false;
        for (const ABSNETIF &netif : *pvnetif)
            fSeen = fSeen || netif.ipv4 == ip;
        if (fSeen || (ntohl(ip) >> 24) == 127)
            continue;
        ABSNETIF netif = {};
        netif.fUse = 1;
        netif.ipv4 = ip;
        netif.ipv4Bcast = 0xFFFFFFFFu;
        strcpy(netif.szName, "host");
        pvnetif->push_back(netif);
    }
    freeaddrinfo(pai0);
    return 0;
}
