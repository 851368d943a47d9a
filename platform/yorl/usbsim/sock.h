/*
 * sock.h - the few socket calls of the simulator backend: one TCP
 * connection to a loopback address. sock_posix.cpp and sock_win32.cpp.
 */
#ifndef YORL_SOCK_H
#define YORL_SOCK_H

#include "yorli.h"

typedef intptr_t YSOCK;
enum : intptr_t { ysockNil = -1 };

/* Connects to szAddr, "a.b.c.d:port"; 2 for a malformed address. */
ERC ErcYsockConnect(const std::string &szAddr, YSOCK *psock);
/* One piece of a gathered write. */
struct YSOCKBUF {
    const void *pb;
    size_t cb;
};
enum { cysockbufMax = 16 };
/* Sends the cbuf pieces (at most cysockbufMax) in order as one write, no
 * copy joining them; 22 when the peer is gone. */
ERC ErcYsockSendV(YSOCK sock, const YSOCKBUF *rgbuf, size_t cbuf);
/* Receives at least one byte (at most cbMax) within tms (0: only what is
 * there already): 13 on time-out, 22 when the peer closed the connection. */
ERC ErcYsockRecv(YSOCK sock, void *pb, size_t cbMax, uint32_t tms, size_t *pcb);
void YsockClose(YSOCK sock);

#endif
