/* sock.cpp - ybsock.h's platform half with BSD sockets. */
#include "ybsock.h"
#include "usbwire.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <stddef.h>
#include <stdio.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <sys/un.h>
#include <unistd.h>

namespace {
// ipv4 is already in network byte order and is stored as it is; port comes in host order and is
// swapped here.
sockaddr_in SinOf(uint32_t ipv4, uint16_t port)
{
    sockaddr_in sin = {};
    sin.sin_family = AF_INET;
    sin.sin_port = htons(port);
    sin.sin_addr.s_addr = ipv4;
    return sin;
}

/* Repeats a call that a signal interrupted. */
template <class FN> ssize_t CRetried(FN fn)
{
    ssize_t c;
    do {
        c = fn();
    } while (c < 0 && errno == EINTR);
    return c;
}

/* A step's outcome: its count into *pcb, ercYbAgain, or ercFail. */
ERC ErcStep(ssize_t c, size_t *pcb, ERC ercFail = ercAbsFailed)
{
    // Reads errno, so it has to run before another call can overwrite it. *pcb is written only on
    // success.
    if (c < 0)
        return errno == EAGAIN || errno == EWOULDBLOCK ? ercYbAgain : ercFail;
    *pcb = (size_t)c;
    return 0;
}

// Serves both ways a connect can fail: at once in YbSockConnectStart, or later through the
// SO_ERROR value in YbSockConnected.
ERC ErcConnectFailure(int err)
{
    switch (err) {
    case ENETUNREACH: case EHOSTUNREACH: case EHOSTDOWN: case ENETDOWN:
        return ercAbsHostUnreachable;
    case ETIMEDOUT:
        return ercAbsConnectTimeout;
    default:
        return ercAbsFailed;
    }
}
} // namespace

ERC YbNetStart() { return 0; }

ERC YbSockOpen(bool fStream, YBSOCK *psock)
{
    // Non-blocking from the start: a call that would have to wait returns at once, and ErcStep
    // turns that into ercYbAgain.
    int fd = socket(AF_INET, (fStream ? SOCK_STREAM : SOCK_DGRAM) | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return errno == ENOMEM || errno == ENOBUFS ? ercAbsOutOfMemory : ercAbsFailed;
    *psock = fd;
    return 0;
}

void YbSockClose(YBSOCK sock)
{
    if (sock != ybsockNil)
        close((int)sock);
}

/* The simulator on this machine also serves its port as a local socket
 * (usbwire.h): cheaper per frame than loopback TCP. The connect itself
 * blocks, as a local one finishes at once or fails. */
ERC YbSockOpenLocal(uint16_t port, YBSOCK *psock)
{
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return ercAbsFailed;
    sockaddr_un sun = {};
    sun.sun_family = AF_UNIX;
    // sun_path[0] stays 0, which on Linux puts the name in the abstract namespace: no file is
    // created or left behind.
    int cch = snprintf(sun.sun_path + 1, sizeof(sun.sun_path) - 1, "%s%u", usbwire::szLocalPrefix, (unsigned)port);
    // Each byte within the length counts as part of an abstract name, so the length must end with
    // the text. A name of 10 characters gives the offset of sun_path + 1 + 10; passing sizeof(sun)
    // would name a different socket.
    socklen_t cbSun = (socklen_t)(offsetof(sockaddr_un, sun_path) + 1 + (size_t)cch);
    // O_NONBLOCK is set only after the connect, which is meant to block; from then on the socket
    // behaves like one from YbSockOpen.
    if (connect(fd, (sockaddr *)&sun, cbSun) != 0 || fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK) != 0) {
        close(fd);
        return ercAbsFailed;
    }
    *psock = fd;
    return 0;
}

ERC YbSockConnectStart(YBSOCK sock, uint32_t ipv4, uint16_t port)
{
    sockaddr_in sin = SinOf(ipv4, port);
    if (connect((int)sock, (sockaddr *)&sin, sizeof(sin)) == 0)
        return 0;
    // An interrupted connect carries on in the background, so EINTR means pending here. Repeating
    // it through CRetried would give EALREADY instead of the outcome.
    return errno == EINPROGRESS || errno == EINTR ? ercYbAgain : ErcConnectFailure(errno);
}

// Call this once poll reports the socket writable: while the connect is still pending SO_ERROR
// reads 0, which would pass for success. Reading the option also clears it, so a failure is
// reported once.
ERC YbSockConnected(YBSOCK sock)
{
    int err = 0;
    socklen_t cbErr = sizeof(err);
    if (getsockopt((int)sock, SOL_SOCKET, SO_ERROR, &err, &cbErr) != 0)
        return ercAbsFailed;
    return err == 0 ? 0 : ErcConnectFailure(err);
}

ERC YbSockRecv(YBSOCK sock, void *pb, size_t cb, size_t *pcb)
{
    ssize_t c = CRetried([&] { return recv((int)sock, pb, cb, 0); });
    // On a stream 0 bytes means the peer has closed its side; that becomes a failure, so a caller
    // cannot loop on empty reads. A cb of 0 would look the same.
    return c == 0 ? (ERC)ercAbsFailed : ErcStep(c, pcb);
}

ERC YbSockSendV(YBSOCK sock, const YBSOCKBUF *rgbuf, size_t cbuf, size_t *pcb)
{
    // Guards the fixed array below.
    if (cbuf > cybsockbufMax)
        return ercAbsInvalidParameter;
    iovec rgiov[cybsockbufMax];
    for (size_t i = 0; i < cbuf; i++)
        rgiov[i] = {const_cast<void *>(rgbuf[i].pb), rgbuf[i].cb};
    msghdr msg = {};
    msg.msg_iov = rgiov;
    msg.msg_iovlen = cbuf;
    // The socket may accept only part of the buffers; *pcb then holds the smaller count and the
    // caller sends the rest. MSG_NOSIGNAL makes a closed peer an error return instead of a SIGPIPE
    // that ends the process.
    return ErcStep(CRetried([&] { return sendmsg((int)sock, &msg, MSG_NOSIGNAL); }), pcb);
}

// The last two masks include the error bits that poll reports unasked, so a waiter on a broken
// socket wakes and gets the error from its next call.
const YBPOLLBITS ybpollbits = {POLLIN, POLLOUT, POLLIN | POLLERR | POLLHUP | POLLNVAL, POLLOUT | POLLERR | POLLHUP};

ERC YbSockPollBits(const YBSOCK *rgsock, const short *rgevents, short *rgrevents, int csock, uint32_t tms)
{
    // csock must not exceed the size of this array.
    pollfd rgpfd[4];
    for (int i = 0; i < csock; i++) {
        rgpfd[i].fd = (int)rgsock[i];
        rgpfd[i].events = rgevents[i];
        rgpfd[i].revents = 0;
    }
    int r = (int)CRetried([&] { return poll(rgpfd, (nfds_t)csock, TmsYbPoll(tms)); });
    // On a timeout or failure rgrevents keeps its old contents, so look at it only after a return
    // of 0.
    for (int i = 0; i < csock && r > 0; i++)
        rgrevents[i] = rgpfd[i].revents;
    return r > 0 ? 0 : r == 0 ? (ERC)ercAbsTimeout : (ERC)ercAbsFailed;
}

ERC YbSockSetOpt(YBSOCK sock, int32_t level, int32_t opt, const void *pv, uint32_t cb)
{
    // The abs constants are the interface's own numbers and are mapped to the platform's. Only
    // these three pairs are accepted; pv and cb go through unchanged.
    int lvl, name;
    if (level == absSolSocket && opt == absSoBroadcast)
        lvl = SOL_SOCKET, name = SO_BROADCAST;
    else if (level == absSolSocket && opt == absSoReuseAddr)
        lvl = SOL_SOCKET, name = SO_REUSEADDR;
    else if (level == absIpprotoTcp && opt == absTcpNodelay)
        lvl = IPPROTO_TCP, name = TCP_NODELAY;
    else
        return ercAbsInvalidParameter;
    return setsockopt((int)sock, lvl, name, pv, (socklen_t)cb) == 0 ? 0 : ercAbsFailed;
}

ERC YbSockBind(YBSOCK sock, uint32_t ipv4, uint16_t port)
{
    sockaddr_in sin = SinOf(ipv4, port);
    return bind((int)sock, (sockaddr *)&sin, sizeof(sin)) == 0 ? 0 : ercAbsFailed;
}

ERC YbSockSendTo(YBSOCK sock, uint32_t ipv4, uint16_t port, const void *pb, size_t cb, size_t *pcb)
{
    sockaddr_in sin = SinOf(ipv4, port);
    ssize_t c = CRetried([&] { return sendto((int)sock, pb, cb, MSG_NOSIGNAL, (sockaddr *)&sin, sizeof(sin)); });
    // errno still belongs to sendto here. ErcStep tests for a full send buffer first, so
    // ercYbAgain takes precedence over the failure code chosen here.
    return ErcStep(c, pcb, c < 0 && errno == ENETUNREACH ? ercAbsHostUnreachable : ercAbsFailed);
}

// *pcbTrue can exceed cb: a 1500-byte datagram read into 512 bytes stores 512 and reports 1500, so
// compare the two before using the data. An empty datagram succeeds with 0, unlike in YbSockRecv.
ERC YbSockRecvFrom(YBSOCK sock, void *pb, size_t cb, size_t *pcbTrue, uint32_t *pipv4, uint16_t *pport)
{
    sockaddr_in sin = {};
    iovec iov = {pb, cb};
    msghdr msg = {};
    msg.msg_name = &sin;
    msg.msg_namelen = sizeof(sin);
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    /* MSG_TRUNC makes the call give the datagram's real length. */
    ERC erc = ErcStep(CRetried([&] { return recvmsg((int)sock, &msg, MSG_TRUNC); }), pcbTrue);
    if (erc != 0)
        return erc;
    *pipv4 = sin.sin_addr.s_addr;
    *pport = ntohs(sin.sin_port);
    return 0;
}

// Appends to *pvnetif without clearing it. An interface with several IPv4 addresses gives one
// entry for each.
ERC YbNetIfList(std::vector<ABSNETIF> *pvnetif)
{
    ifaddrs *pifa0 = NULL;
    if (getifaddrs(&pifa0) != 0)
        return ercAbsFailed;
    for (ifaddrs *pifa = pifa0; pifa != NULL; pifa = pifa->ifa_next) {
        if (pifa->ifa_addr == NULL || pifa->ifa_addr->sa_family != AF_INET)
            continue;
        ABSNETIF netif = {};
        uint32_t ip = ((sockaddr_in *)pifa->ifa_addr)->sin_addr.s_addr;
        // Without a netmask all bits count as network bits, so the broadcast address computed
        // below equals the interface's own.
        uint32_t mask = pifa->ifa_netmask ? ((sockaddr_in *)pifa->ifa_netmask)->sin_addr.s_addr : 0xFFFFFFFFu;
        bool fUp = (pifa->ifa_flags & IFF_UP) != 0;
        bool fLoop = (pifa->ifa_flags & IFF_LOOPBACK) != 0;
        netif.ipv4 = ip;
        // Without a broadcast address from the system, the host bits are set to 1: a 24-bit mask
        // turns a last byte of 20 into 255. Both values are in network order, so no swap is
        // needed.
        if ((pifa->ifa_flags & IFF_BROADCAST) && pifa->ifa_broadaddr != NULL)
            netif.ipv4Bcast = ((sockaddr_in *)pifa->ifa_broadaddr)->sin_addr.s_addr;
        else
            netif.ipv4Bcast = ip | ~mask;
        // Loopback has no broadcast flag, so it is admitted separately.
        netif.fUse = fUp && (fLoop || (pifa->ifa_flags & IFF_BROADCAST));
        // Copies at most size - 1 characters; the zeroed struct supplies the terminator for a
        // longer name.
        strncpy(netif.szName, pifa->ifa_name, sizeof(netif.szName) - 1);
        pvnetif->push_back(netif);
    }
    freeifaddrs(pifa0);
    return 0;
}
