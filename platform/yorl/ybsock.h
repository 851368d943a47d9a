/*
 * ybsock.h - the sockets of the library: TCP and UDP to IPv4 addresses and,
 * where the platform has one, the simulator's local stream socket beside
 * its TCP port.
 *
 * Every socket is non-blocking once created; waits go through YbSockPoll,
 * which watches up to four sockets at once, so that a caller may add a
 * socket of its own whose becoming readable cancels the wait.
 *
 * The platform half is posix/sock.cpp or win32/sock.cpp (one per build);
 * common/sock.cpp builds the blocking calls on it once (connect with a
 * time-out, whole sends and receives, the simulator's address). Nothing
 * here needs the rest of the library: the D2XX stand-in compiles the same
 * three files in. Sending never raises SIGPIPE: a peer that is gone is a
 * failure result.
 *
 * Results are the library's codes (yorl.h): 0, 1 for a failure or a peer
 * that closed or reset the connection, 13 when a wait ran out, and those
 * said at each call.
 */
#ifndef YBSOCK_H
#define YBSOCK_H

#include "yorl.h"

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

typedef uint32_t ERC;
typedef intptr_t YBSOCK;
static const YBSOCK ybsockNil = -1;

/* Internal result of a non-blocking call that would have to wait. */
static const ERC ercYbAgain = 0x10000;

enum { ybpollRead = 1, ybpollWrite = 2 };

/* One piece of a gathered write. */
struct YBSOCKBUF {
    const void *pb;
    size_t cb;
};
enum { cybsockbufMax = 16 };

/* ---- platform half (posix/sock.cpp, win32/sock.cpp) ---- */

/* Starts the platform's sockets once per process (no-op where none is
 * needed); every call below that makes a socket calls it. */
ERC YbNetStart();
/* fStream: TCP, else UDP. */
ERC YbSockOpen(bool fStream, YBSOCK *psock);
/* Connects to the simulator's local socket for port (sim/wire/usbwire.h);
 * 1 where it does not listen or the platform has none. */
ERC YbSockOpenLocal(uint16_t port, YBSOCK *psock);
void YbSockClose(YBSOCK sock);
/* Starts a connect: 0 when connected at once, ercYbAgain while it goes on
 * (wait for ybpollWrite, then ask YbSockConnected), 37 unreachable, 38
 * time-out, 1 refused or failed. */
ERC YbSockConnectStart(YBSOCK sock, uint32_t ipv4, uint16_t port);
/* The outcome of a connect that became writable, in the codes above. */
ERC YbSockConnected(YBSOCK sock);
/* One step: moves at least one byte (*pcb), ercYbAgain, or 1 (closed,
 * reset). */
ERC YbSockRecv(YBSOCK sock, void *pb, size_t cb, size_t *pcb);
/* One step of a gathered write of cbuf (1 to cybsockbufMax) pieces: the
 * bytes it took from their start in *pcb (at least one unless all are
 * empty), ercYbAgain, 1 (closed, reset), or 2 for too many pieces. */
ERC YbSockSendV(YBSOCK sock, const YBSOCKBUF *rgbuf, size_t cbuf, size_t *pcb);
/* The platform poll's bits: what asks for reading and for writing, and
 * which outcomes count as readable and as writable. */
struct YBPOLLBITS {
    short evRead, evWrite, revRead, revWrite;
};
extern const YBPOLLBITS ybpollbits;
/* A time-out as the platform's poll takes it (-1: no limit). */
inline int TmsYbPoll(uint32_t tms) { return tms == tmsInfinite ? -1 : (int)(tms > 0x7FFFFFFF ? 0x7FFFFFFF : tms); }
/* The platform's poll of csock (1 to 4) sockets for up to tms, events and
 * outcomes in its own bits: 0, 13 on time-out, or 1. */
ERC YbSockPollBits(const YBSOCK *rgsock, const short *rgevents, short *rgrevents, int csock, uint32_t tms);
/* Level and option in Windows Sockets values (absSolSocket, ...). */
ERC YbSockSetOpt(YBSOCK sock, int32_t level, int32_t opt, const void *pv, uint32_t cb);
ERC YbSockBind(YBSOCK sock, uint32_t ipv4, uint16_t port);
ERC YbSockSendTo(YBSOCK sock, uint32_t ipv4, uint16_t port, const void *pb, size_t cb, size_t *pcb);
/* One datagram; *pcbTrue its whole length even when longer than cb. */
ERC YbSockRecvFrom(YBSOCK sock, void *pb, size_t cb, size_t *pcbTrue, uint32_t *pipv4, uint16_t *pport);
/* The machine's IPv4 interfaces. */
ERC YbNetIfList(std::vector<ABSNETIF> *pvnetif);

/* ---- portable (common/sock.cpp) ---- */

/* Waits up to tms for one of the events of rgev on csock (1 to 4)
 * sockets; their outcome into rgrev. 13 on time-out. Errors and hang-ups
 * count as readable. */
ERC YbSockPoll(const YBSOCK *rgsock, const int *rgev, int *rgrev, int csock, uint32_t tms);
/* YbSockRecv's counterpart: one step of a send. */
ERC YbSockSend(YBSOCK sock, const void *pb, size_t cb, size_t *pcb);

/* Connects within tms: 0, 37 unreachable, 38 time-out, 1 refused or
 * failed. */
ERC YbSockConnect(YBSOCK sock, uint32_t ipv4, uint16_t port, uint32_t tms);
/* "a.b.c.d:port" into an address in network byte order and a port. */
bool FYbSockParseAddr(const std::string &szAddr, uint32_t *pip, uint16_t *pport);
/* A TCP connection without delay to szAddr ("a.b.c.d:port"); with fLocal
 * and a loopback address, the simulator's local socket when it serves
 * one. 2 for a malformed address, else as YbSockConnect. */
ERC YbSockDial(const std::string &szAddr, bool fLocal, YBSOCK *psock);
/* Sends all cbuf pieces in order, waiting as long as it takes. */
ERC YbSockSendAll(YBSOCK sock, const YBSOCKBUF *rgbuf, size_t cbuf);
/* Receives at least one byte (at most cbMax) within tms (0: only what is
 * there already): 13 on time-out. */
ERC YbSockRecvSome(YBSOCK sock, void *pb, size_t cbMax, uint32_t tms, size_t *pcb);
/* Receives exactly cb bytes, waiting as long as it takes. */
ERC YbSockRecvAll(YBSOCK sock, void *pb, size_t cb);

#endif /* YBSOCK_H */
