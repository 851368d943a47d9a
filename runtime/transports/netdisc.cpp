/* netdisc.cpp - NETDISC: the UDP discovery of network devices. */
#include <stdio.h>
#include <string.h>

#include "netc.h"
#include "netdisc.h"
#include "netsock.h"
#include "vzcore.h"
#include "yorl.h"

// Looks for network devices by two routes at once: a DNS-SD browse, and a UDP request broadcast on
// the interfaces flagged for use. FStart must come first, because it opens both routes and takes
// the start tick. FNext is then called repeatedly and hands back one answer per call, switching
// between a short wait for a datagram and a walk through the service records not yet looked at.
// fServicesDue and ipsiNext carry that position from one call to the next. Both routes fill the
// same ENUMRESP, and nothing here merges a device that answers on both. The destructor releases
// whatever FStart had set up, also when it failed part way.
const uint8_t rgbNetDiscSig[30] = {0xe7, 0x28, 0x9f, 0xea, 0x69, 0xc6, 0x86, 0x7a, 'k', 'o', 'r', 'v', 'a', 'n', 'e',
                                   'l', '-', 'o', 'r', 'r', 'i', 'n', 0x9b, 0xe4, 0x99, 0x31, 0xd4, 0xd1, 0x2f, 0x36};

namespace {
// Keeps each receive short, so that service records and the stop callback get their turn even when
// no datagram arrives.
const uint32_t tmsRecvSlice = 10;
const uint32_t tmsBroadcast = 500;

uint16_t U16(const uint8_t *pb) { return (uint16_t)(pb[0] | (pb[1] << 8)); }
// The top byte is widened before its shift because 0x80 or more shifted by 24 would not fit a
// signed int.
uint32_t U32(const uint8_t *pb) { return pb[0] | (pb[1] << 8) | (pb[2] << 16) | ((uint32_t)pb[3] << 24); }

// The source field need not be terminated: the copy ends at the first NUL, at the end of the field
// or one short of the room. Five port digits without a NUL thus fill szPort[6] exactly, terminator
// included. cchRoom must be at least 1.
void CopyText(char *sz, size_t cchRoom, const uint8_t *pb, size_t cbField)
{
    size_t cch = 0;
    while (cch < cbField && cch + 1 < cchRoom && pb[cch] != 0)
        cch++;
    memcpy(sz, pb, cch);
    sz[cch] = '\0';
}

int FFail(const char *szFn, const char *szWhat)
{
    char sz[160];
    snprintf(sz, sizeof(sz), "%s %s", szFn, szWhat);
    // The comma yields 0 whatever FRecordErc returns, so callers can return this result directly
    // as their failure.
    return FRecordErc(ercInternalError, sz), 0;
}
} // namespace

int FEnumrespFromDatagram(const uint8_t *pb, uint32_t cb, uint32_t ipv4Sender, ENUMRESP *per)
{
    // The size is tested first, which keeps the signature compare and all fixed offsets below
    // inside the record; the last field read takes bytes 152 and 153 of 154.
    if (cb != cbEnumResp || memcmp(pb, rgbNetDiscSig, sizeof(rgbNetDiscSig)) != 0)
        return 0;
    // From here on *per is overwritten, so a datagram turned down for its port still leaves it
    // partly filled.
    memset(per, 0, sizeof(*per));
    per->ver = U16(pb + 30);
    per->fs = U16(pb + 32);
    // A device may leave its address text empty; the address the datagram came from then stands
    // in.
    if (pb[34] == 0)
        NetIpv4Text(ipv4Sender, per->szIPv4);
    else
        CopyText(per->szIPv4, sizeof(per->szIPv4), pb + 34, 15);
    CopyText(per->szPort, sizeof(per->szPort), pb + 50, 5);
    /* An answer whose port text is not a port number names no device. */
    if (!FNetPortNumber(per->szPort))
        return 0;
    CopyText(per->szMAC, sizeof(per->szMAC), pb + 56, 17);
    CopyText(per->szUsrName, sizeof(per->szUsrName), pb + 78, 16);
    CopyText(per->szProdName, sizeof(per->szProdName), pb + 95, 28);
    CopyText(per->szSN, sizeof(per->szSN), pb + 124, 12);
    per->pdid = U32(pb + 140);
    per->dcapPub = U32(pb + 144);
    per->dcapPriv = U32(pb + 148);
    per->fwver = U16(pb + 152);
    return 1;
}

NETDISC::NETDISC()
    : pmdnssd(nullptr), fBrowsing(0), ipsiNext(0), fServicesDue(0), pudp(nullptr), fOwnUdp(0), tickStart(0)
{
}

NETDISC::~NETDISC()
{
    if (pmdnssd != nullptr) {
        if (fBrowsing)
            pmdnssd->StopBrowse();
        pmdnssd->Close();
        pmdnssd->Term();
        pabsfact->RlsABSMDNSSD(pmdnssd);
    }
    // A socket passed in by the caller leaves fOwnUdp at 0 and stays open for its owner.
    if (pudp != nullptr && fOwnUdp) {
        pudp->Close();
        pudp->Term();
        pabsfact->RlsABSUDP(pudp);
    }
}

// Expects a fresh object, since the pointers are set without releasing earlier ones. A failing
// step returns at once and leaves the cleanup to the destructor.
int NETDISC::FStart(const char *szFn, ABSUDP *pudpGiven)
{
    pmdnssd = pabsfact->InstABSMDNSSD();
    if (pmdnssd == nullptr)
        return FFail(szFn, "failed to get ABSMDNSSD instance");
    if (!pmdnssd->Init())
        return FFail(szFn, "failed to get init ABSMDNSSD instance");
    if (!pmdnssd->StartBrowse("_korvanel-orrin._tcp"))
        return FFail(szFn, "failed to initiate browsing for korvanel-orrin service");
    fBrowsing = 1;
    if (pudpGiven != nullptr) {
        pudp = pudpGiven;
    } else {
        pudp = pabsfact->InstABSUDP();
        if (pudp == nullptr)
            return FFail(szFn, "failed to get ABSUDP instance");
        fOwnUdp = 1;
        if (!pudp->Init())
            return FFail(szFn, "failed to get init ABSUDP instance");
        if (!pudp->CreateSocket())
            return FFail(szFn, "failed to create UDP socket");
    }
    int one = 1;
    // Sockets refuse to send to a broadcast address until this option is on, so it also has to be
    // set on a socket the caller supplied.
    if (!pudp->SetSockOpt(absSolSocket, absSoBroadcast, &one, 4))
        return FFail(szFn, pudpGiven ? "failed to create set SO_BROADCAST option" : "failed to set SO_BROADCAST option");
    uint32_t cif = 0;
    if (!pudp->CreateIfList(&cif))
        return FFail(szFn, "failed to create network interface list");
    uint8_t rgbReq[cbEnumReq];
    memcpy(rgbReq, rgbNetDiscSig, sizeof(rgbNetDiscSig));
    rgbReq[30] = 0xE0;
    rgbReq[31] = 0x00;
    for (uint32_t iif = 0; iif < cif; iif++) {
        ABSNETIF netif;
        if (!pudp->GetIf(iif, &netif)) {
            pudp->FreeIfList();
            return FFail(szFn, "GetInterface failed");
        }
        // One failed send fails the whole start, while interfaces without fUse are passed over.
        // The interface list is freed on each way out of the loop.
        if (netif.fUse && !pudp->SendTo(netif.ipv4Bcast, portNetDisc, rgbReq, cbEnumReq, tmsBroadcast)) {
            pudp->FreeIfList();
            return FFail(szFn, "failed to broadcast enum request");
        }
    }
    pudp->FreeIfList();
    // Taken after the last send, so slow broadcasts do not use up the discovery time.
    tickStart = pabsutil->GetTickMs();
    return 1;
}

int NETDISC::FNextService(ENUMRESP *per, int (*pfnStopped)())
{
    while (pmdnssd != nullptr && (pfnStopped == nullptr || !pfnStopped())) {
        ASERVICEINFO *psi = pmdnssd->GetService(ipsiNext);
        if (psi == nullptr)
            return 0;
        // Advanced before the conversion, so a record that does not convert is passed over for
        // good. If record 0 fails and record 1 converts, the next call begins at 2. A null record
        // leaves the index alone, and a later pass asks for it again.
        ipsiNext++;
        if (NETC::FEnumrespFromServiceInfo(psi, per))
            return 1;
    }
    return 0;
}

int NETDISC::FNext(ENUMRESP *per, uint32_t tmsEnum, int (*pfnStopped)())
{
    for (;;) {
        // The flag stays set while records keep converting, so successive calls empty the list
        // before the next receive. This comes ahead of the time check, so records already due are
        // still handed out after the time is up.
        if (fServicesDue) {
            if (FNextService(per, pfnStopped))
                return 1;
            fServicesDue = 0;
        }
        // Unsigned subtraction survives a wrap of the tick counter: from 0xFFFFFFF0 to 0x10 gives
        // 0x20, or 32 ms.
        uint32_t tmsElapsed = pabsutil->GetTickMs() - tickStart;
        if (pudp == nullptr || tmsElapsed >= tmsEnum || (pfnStopped != nullptr && pfnStopped()))
            return 0;
        uint32_t tmsLeft = tmsEnum - tmsElapsed;
        /* One byte more than an answer: a longer datagram shows its length. */
        uint8_t rgb[cbEnumResp + 1];
        uint32_t cb = 0, ipv4 = 0;
        uint16_t port = 0;
        // Set before the receive, so the service records get their turn next whether a datagram is
        // accepted, rejected or absent.
        fServicesDue = 1;
        // The time check above leaves tmsLeft at 1 or more, so a zero wait is not passed; with 3
        // ms left the wait is 3, not 10. A failed receive is handled like a timeout.
        if (!pudp->RecvFrom(rgb, sizeof(rgb), &cb, &ipv4, &port, tmsLeft < tmsRecvSlice ? tmsLeft : tmsRecvSlice))
            continue;
        if (FEnumrespFromDatagram(rgb, cb, ipv4, per))
            return 1;
    }
}

int NETDISC::FStop()
{
    if (pmdnssd == nullptr || !fBrowsing)
        return 1;
    // Cleared before the call, so the destructor does not stop the browse again even if this
    // attempt fails.
    fBrowsing = 0;
    return pmdnssd->StopBrowse() ? 1 : 0;
}
