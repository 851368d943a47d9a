/*
 * tmag.h - TMAG, the frame of the three transport managers (USBC, FTDIC,
 * NETC): what every road does the same way, with the road's own texts.
 *
 * The frame owns the manager's process mutex (made by the road's FInit,
 * given back by its Term) and its lock members; it knows the connection
 * strings "#tpt_XXXX#ptc_XXXX#path" of the USB roads, loads the device
 * table of one open or enumeration, hands a new transport to the handle
 * table and closes a handle. A road supplies the rest: how a device is
 * found and which transport reaches it (HifOpenEx, FEnum), its information
 * codes, and the two close steps it does its own way (ReleaseApt,
 * FUnlockAfterClose). Every message names the road ("USBC::...") so that a
 * manager's texts stay what they were.
 *
 * Pairing: FClose is for handles of this manager's HifOpenEx; HifAddDvt
 * takes a transport that is not yet initialised and leaves it either in
 * the handle table or deleted.
 */
#ifndef TMAG_H
#define TMAG_H

#include <stdint.h>

#include "mag.h"
#include "voziri.h"

class ABSMTX;
class DTBLMG;
class DVCMG;
class DVT;

/* A road's texts for the frame's steps; each is recorded as it stands. */
struct TMAGTXT {
    const char *szMag;             /* "USBC": prefix of the composed texts */
    const char *szLockFail;        /* FLock: 1032 */
    const char *szUnlockFail;      /* FUnlock: 3080 */
    const char *szTblInitFail;     /* PdtblmgLoad, behind the caller's name: DTBLMG::FInit failed */
    const char *szDvtInitFail;     /* HifAddDvt: DVT::FInit failed (3080) */
    const char *szDvtConnectFail;  /* HifAddDvt: DVT::FConnect failed (3080) */
    const char *szHifAddFail;      /* HifAddDvt: handle table full (3080); null records nothing */
    const char *szCloseLockFail;   /* FClose: the lock could not be had (3080, after FLock's) */
    const char *szCloseNoHif;      /* FClose: the handle is not in the table (1025) */
};

class TMAG : public MAG {
public:
    /* Constant-initialised, as the roads' globals must be. */
    constexpr TMAG(uint32_t tptIn, uint32_t ptcIn, const TMAGTXT &txtIn)
        : MAG(), pmtxMag(nullptr), tpt(tptIn), ptc(ptcIn), ptxt(&txtIn) {}

    /* The USB roads' connection strings: "#tpt_%04x#ptc_%04x#" with this
     * road's pair (a null text records 1026 "X::FCheckSzConn"). */
    int FCheckSzConn(const char *szConnect) override;
    /* A device-table connection string of the USB roads is a serial "SN:...". */
    int FCheckSzConnTbl(const char *szConn) override;
    /* "#tpt_%04x#ptc_%04x#" + path; 1026 when an argument is null or
     * cchConn is shorter than the path plus 20. */
    int FSzConnFromSzDvcPath(char *szConn, const char *szDvcPath, int cchConn) override;
    /* Lock, take the handle out of the table, release its capability,
     * disconnect, Term and delete the transport, unlock (FUnlockAfterClose). */
    int FClose(HIF hif) override;

    /* The manager mutex, at most tmsLockTimeout; false with the road's text. */
    int FLock();
    int FUnlock();

protected:
    /* Close step: give back what the transport's active port holds. */
    virtual void ReleaseApt(DVT *pdvt);
    /* Close step: the unlock at the end of FClose; fOk is the close's result
     * so far, the return value its final one. */
    virtual int FUnlockAfterClose(int fOk) = 0;

    /* The device table's entries of type dtp in a new DTBLMG; null with 3078
     * or 3080 "<szFn> ..." recorded and nothing left behind. */
    DTBLMG *PdtblmgLoad(const char *szFn, uint32_t dtp) const;
    static void DtblmgFree(DTBLMG *pdtblmg);
    /* Enumeration's table pass: the entries of pdtblmg that a name filter
     * keeps (any other filter keeps none) as table records in pdvcmgTbl;
     * with fUniqueNames a name already there is not added again. */
    int FLoadTblNodes(const DTBLMG *pdtblmg, uint32_t dinfoFilter, const void *pInfoSet, DVCMG *pdvcmgTbl,
                      bool fUniqueNames) const;
    /* A live record takes the name of the first table entry (pdvcmgTbl) of
     * its serial number, and the table flag. */
    static void TakeTblName(DVCMG *pdvcmgTbl, EDVC *pedvc);
    /* Enumeration's last pass: the table entries (pdvcmgTbl) whose serial is
     * not in the list yet are appended from the table alone. */
    int FAppendTblOnly(DVCMG *pdvcmgTbl, DVCMG *pdvcmg) const;
    /* FInit and FConnect of a new transport, then a handle for it. The
     * transport is the handle table's on success, else deleted; hifNil with
     * the road's text recorded (nothing for a full table without a text). */
    HIF HifAddDvt(DVT *pdvt, const char *szConn, const char *szPath) const;

    ABSMTX *pmtxMag;               /* the manager's process mutex */

private:
    uint32_t tpt;
    uint32_t ptc;
    const TMAGTXT *ptxt;
};

#endif /* TMAG_H */
