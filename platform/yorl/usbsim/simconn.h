/*
 * simconn.h - one connection of the simulator backend to the simulator, and
 * the process's idle connections kept for the next host object.
 *
 * A host object lives for one short errand (a listing, a few vendor
 * requests) as often as for a whole handle; a fresh connection for each
 * would cost a connect, the preamble and the owner record every time. A
 * connection that its host left in order (closed on its device, nothing in
 * flight, not lost) is therefore kept and handed to the next host object of
 * the process. It carries its tag counter and its received bytes along: an
 * answer still on its way to a request the former host did not wait for
 * (a release, a close) has a tag below every tag the next host uses, and
 * is passed over as any answer to no request.
 */
#ifndef YORL_SIMCONN_H
#define YORL_SIMCONN_H

#include "ybsock.h"
#include "yorli.h"

/* Bytes received and not yet taken: [ibStart, ibEnd) of pb. Growing it
 * keeps the bytes; nothing is zero-filled. */
class RXBUF {
public:
    RXBUF() = default;
    RXBUF(const RXBUF &) = delete;
    RXBUF &operator=(const RXBUF &) = delete;
    ~RXBUF() { delete[] pb; }

    const uint8_t *PbData() const { return pb + ibStart; }
    size_t CbData() const { return ibEnd - ibStart; }
    void Take(size_t cb)
    {
        ibStart += cb;
        if (ibStart == ibEnd)
            ibStart = ibEnd = 0;
    }
    /* Room for at least cbMore bytes after the data; NULL when out of memory. */
    uint8_t *PbRoom(size_t cbMore);
    void Added(size_t cb) { ibEnd += cb; }

private:
    uint8_t *pb = NULL;
    size_t ibStart = 0, ibEnd = 0, cbCap = 0;
};

struct SIMCONN {
    YBSOCK sock = ybsockNil;
    std::string szAddr;
    uint32_t idProcess = 0;        /* the process that connected it */
    uint32_t tagNext = 1;
    RXBUF rx;
    size_t cbFrameTaken = 0;       /* bytes of the frame handed out last */

    SIMCONN() = default;
    SIMCONN(const SIMCONN &) = delete;
    SIMCONN &operator=(const SIMCONN &) = delete;
    ~SIMCONN() { YbSockClose(sock); }
};

/* A new connection to the simulator at szAddr ("a.b.c.d:port"), on its
 * local socket where it serves one: 2 for a malformed address, 22 when
 * the simulator cannot be reached. */
ERC ErcSimconnDial(const std::string &szAddr, YBSOCK *psock);
/* An idle connection of this process to szAddr whose peer is still there,
 * or NULL. What it had received meanwhile is in its buffer. */
SIMCONN *PsimconnTake(const std::string &szAddr);
/* Keeps pconn for the next taker, or closes it when enough are kept. */
void SimconnGive(SIMCONN *pconn);

#endif
