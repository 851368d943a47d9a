/* simconn.cpp - receive buffers and the idle connections of the process. */
#include "simconn.h"

#include <string.h>

#include <mutex>
#include <new>

uint8_t *RXBUF::PbRoom(size_t cbMore)
{
    size_t cbData = CbData();
    if (ibEnd + cbMore > cbCap) {
        if (cbData + cbMore <= cbCap) {
            memmove(pb, pb + ibStart, cbData);
        } else {
            size_t cbNew = cbCap * 2 > cbData + cbMore ? cbCap * 2 : cbData + cbMore;
            uint8_t *pbNew = new (std::nothrow) uint8_t[cbNew];
            if (pbNew == NULL)
                return NULL;
            if (cbData)
                memcpy(pbNew, pb + ibStart, cbData);
            delete[] pb;
            pb = pbNew;
            cbCap = cbNew;
        }
        ibStart = 0;
        ibEnd = cbData;
    }
    return pb + ibEnd;
}

namespace {

const size_t cconnIdleMax = 4;

struct POOL {
    std::mutex mtx;
    SIMCONN *rgpconn[cconnIdleMax] = {};
    size_t cconn = 0;
};

/* Never destroyed: host objects may go after the library's static objects
 * at process end. */
POOL &Pool()
{
    static POOL *ppool = new POOL;
    return *ppool;
}

/* Reads what came meanwhile without waiting; false when the peer closed
 * the connection or it broke. */
bool FStillThere(SIMCONN *pconn)
{
    for (int i = 0; i < 64; i++) {
        uint8_t *pb = pconn->rx.PbRoom(4096);
        if (pb == NULL)
            return false;
        size_t cb = 0;
        ERC erc = YbSockRecvSome(pconn->sock, pb, 4096, 0, &cb);
        if (erc == ercAbsTimeout)
            return true;
        if (erc != 0)
            return false;
        pconn->rx.Added(cb);
    }
    return false;
}

} // namespace

ERC ErcSimconnDial(const std::string &szAddr, YBSOCK *psock)
{
    ERC erc = YbSockDial(szAddr, true, psock);
    return erc == 0 || erc == ercAbsInvalidParameter ? erc : (ERC)ercAbsUsbDeviceGone;
}

SIMCONN *PsimconnTake(const std::string &szAddr)
{
    POOL &pool = Pool();
    for (;;) {
        SIMCONN *pconn = NULL;
        {
            std::lock_guard<std::mutex> lock(pool.mtx);
            for (size_t i = pool.cconn; i-- > 0;) {
                if (pool.rgpconn[i]->szAddr == szAddr) {
                    pconn = pool.rgpconn[i];
                    pool.rgpconn[i] = pool.rgpconn[--pool.cconn];
                    break;
                }
            }
        }
        if (pconn == NULL)
            return NULL;
        /* A connection inherited from the parent process stays the parent's:
         * this process closes only its own copy of the socket. */
        if (pconn->idProcess == YbIdProcess() && FStillThere(pconn))
            return pconn;
        delete pconn;
    }
}

void SimconnGive(SIMCONN *pconn)
{
    POOL &pool = Pool();
    {
        std::lock_guard<std::mutex> lock(pool.mtx);
        if (pool.cconn < cconnIdleMax) {
            pool.rgpconn[pool.cconn++] = pconn;
            return;
        }
    }
    delete pconn;
}
