/*
 * fwmbx.cpp - the mailbox of each interface: one command slot and one
 * status slot between the client's threads and the interface's worker,
 * handed over with three semaphores used as events. The worker blocks up
 * to 5 ms while the interface is idle and only polls while a command or a
 * data phase is in progress.
 *
 * A fourth event, psemHost, tells a worker that waits for the client (a
 * phase armed without buffers, or finished before its completion command)
 * that the client has handed it something: a command or the buffers. The
 * worker sleeps on it instead of polling, and the hand-over wakes it at
 * once (a timed sleep would add its own length, and a timer's slack, to
 * every transaction).
 */
#include <string.h>

#include "fwlib.h"
#include "yorl.h"

namespace {

struct FTDMBX {
    uint8_t rgbCmd[cbPkt];
    uint8_t cbCmd;
    ABSSEM *psemCmdFree;
    ABSSEM *psemCmdRdy;
    uint8_t rgbSts[cbPkt];
    uint8_t cbSts;
    ABSSEM *psemStsRdy;
    ABSSEM *psemHost;           /* released with every command and buffer hand-over */
    int32_t fBlocking;          /* 1: the worker waits up to 5 ms for a command; 0: it polls */
    int32_t fIdleTiming;        /* a status was published while idle: the linger runs */
    uint32_t tickLastSts;       /* tick of that status */
};

/* How long a worker whose port buffers keeps polling after the last status. */
const uint32_t tmsLinger = 20;

FTDMBX rgmbx[cintfMax];

void Drain(ABSSEM *psem)
{
    while (psem != nullptr && psem->Wait(0)) {
    }
}

void SemRelease(ABSSEM **ppsem)
{
    if (*ppsem == nullptr)
        return;
    (*ppsem)->Term();
    pabsfact->RlsABSSEM(*ppsem);
    *ppsem = nullptr;
}

void MbxClear(FTDMBX &mbx)
{
    mbx.cbCmd = 0;
    mbx.cbSts = 0;
    mbx.fBlocking = 1;
    mbx.fIdleTiming = 0;
    mbx.tickLastSts = 0;
}

} // namespace

int FMbxInitAll()
{
    for (FTDMBX &mbx : rgmbx) {
        MbxClear(mbx);
        mbx.psemCmdFree = mbx.psemCmdRdy = mbx.psemStsRdy = mbx.psemHost = nullptr;
    }
    return 1;
}

void MbxTermAll()
{
    for (int i = 0; i < cintfMax; i++)
        MbxDestroy(i);
}

int FMbxCreate(int i)
{
    if (i < 0 || i >= cintfMax)
        return 0;
    FTDMBX &mbx = rgmbx[i];
    MbxClear(mbx);
    ABSSEM **rgppsem[] = { &mbx.psemCmdFree, &mbx.psemCmdRdy, &mbx.psemStsRdy, &mbx.psemHost };
    bool fOk = true;
    for (ABSSEM **ppsem : rgppsem) {
        if (*ppsem != nullptr)
            (*ppsem)->Term();
        else
            *ppsem = pabsfact->InstABSSEM();
        fOk = fOk && *ppsem != nullptr && (*ppsem)->Init() && (*ppsem)->Create(0, 0);
    }
    if (!fOk)
        MbxDestroy(i);
    return fOk;
}

void MbxDestroy(int i)
{
    FTDMBX &mbx = rgmbx[i];
    MbxClear(mbx);
    SemRelease(&mbx.psemCmdFree);
    SemRelease(&mbx.psemCmdRdy);
    SemRelease(&mbx.psemStsRdy);
    SemRelease(&mbx.psemHost);
}

bool FMbxExists(int i)
{
    return i >= 0 && i < cintfMax && rgmbx[i].psemCmdFree != nullptr && rgmbx[i].psemCmdRdy != nullptr &&
           rgmbx[i].psemStsRdy != nullptr && rgmbx[i].psemHost != nullptr;
}

void MbxResetForWorker(int i)
{
    FTDMBX &mbx = rgmbx[i];
    Drain(mbx.psemCmdFree);
    Drain(mbx.psemCmdRdy);
    Drain(mbx.psemHost);
    mbx.cbCmd = 0;
    mbx.psemCmdFree->Release(1);
    MbxDiscardSts(i);
}

void MbxWaitHost(int i, uint32_t tms)
{
    FTDMBX &mbx = rgmbx[i];
    if (mbx.psemHost->Wait(tms))
        Drain(mbx.psemHost);
}

void MbxHostMoved(int i)
{
    rgmbx[i].psemHost->Release(1);
}

void MbxDiscardSts(int i)
{
    Drain(rgmbx[i].psemStsRdy);
    rgmbx[i].cbSts = 0;
}

void MbxStep(int i)
{
    FTDMBX &mbx = rgmbx[i];
    FWIF &fwif = rgfwif[i];
    /* A command: the worker polls from now on, so data phases run at full speed. */
    if (fwif.cbCmdRcvd == 0 && mbx.psemCmdRdy->Wait(mbx.fBlocking ? 5 : 0)) {
        Drain(mbx.psemCmdRdy);
        Drain(mbx.psemHost);    /* this command's own word: the wait for the host is about what comes next */
        uint8_t cb = mbx.cbCmd > uint8_t(cbPkt) ? uint8_t(cbPkt) : mbx.cbCmd;
        memcpy(fwif.rgbCmd, mbx.rgbCmd, cb);
        fwif.cbCmdRcvd = cb;
        mbx.cbCmd = 0;
        mbx.psemCmdFree->Release(1);
        mbx.fBlocking = 0;
        mbx.fIdleTiming = 0;
    }
    bool fIdle = (fwif.fws == 0 || fwif.fws == 6) && fwif.cbCmdRcvd == 0;
    if (fwif.cbStsReady != 0 && mbx.cbSts == 0) {
        fwif.rgbSts[0] = fwif.cbStsReady;
        mbx.cbSts = uint8_t(fwif.cbStsReady + 1);
        memcpy(mbx.rgbSts, fwif.rgbSts, mbx.cbSts);
        fwif.cbStsReady = 0;
        mbx.psemStsRdy->Release(1);
        if (fIdle) {
            mbx.tickLastSts = pabsutil->GetTickMs();
            mbx.fIdleTiming = 1;
        }
    }
    /* Idle with nothing to publish (a phase that ended on its own): the linger
     * starts now. */
    if (!mbx.fBlocking && !mbx.fIdleTiming && fIdle && fwif.cbStsReady == 0) {
        mbx.tickLastSts = pabsutil->GetTickMs();
        mbx.fIdleTiming = 1;
    }
    /* Back to blocking at once, or 20 ms after the last status while a port
     * buffers (it may be asked to flush soon). */
    if (!mbx.fBlocking && mbx.fIdleTiming &&
        (fwif.fsPrtBuffered == 0 || pabsutil->GetTickMs() - mbx.tickLastSts >= tmsLinger)) {
        mbx.fBlocking = 1;
        mbx.fIdleTiming = 0;
    }
}

int FMbxSendCmd(int i, const uint8_t *pb, uint8_t cb, uint32_t tms)
{
    FTDMBX &mbx = rgmbx[i];
    if (!mbx.psemCmdFree->Wait(tms)) {
        pabsutil->SetLastErc(ercFwTimeout);
        return 0;
    }
    Drain(mbx.psemCmdFree);
    memcpy(mbx.rgbCmd, pb, cb);
    mbx.cbCmd = cb;
    if (!mbx.psemCmdRdy->Release(1)) {
        pabsutil->SetLastErc(ercFwSignalFailed);
        return 0;
    }
    mbx.psemHost->Release(1);
    return 1;
}

int FMbxReadSts(int i, uint8_t *pb, uint8_t cb, uint8_t *pcbSts, uint32_t tms)
{
    FTDMBX &mbx = rgmbx[i];
    if (!mbx.psemStsRdy->Wait(tms)) {
        pabsutil->SetLastErc(ercFwTimeout);
        return 0;
    }
    Drain(mbx.psemStsRdy);
    *pcbSts = mbx.cbSts;
    if (cb < mbx.cbSts) {
        mbx.psemStsRdy->Release(1);
        pabsutil->SetLastErc(ercFwStsBufferSmall);
        return 0;
    }
    memcpy(pb, mbx.rgbSts, mbx.cbSts);
    mbx.cbSts = 0;
    return 1;
}
