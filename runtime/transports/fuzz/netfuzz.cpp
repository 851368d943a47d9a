/*
 * netfuzz.cpp - what the network manager's parsers need around them in the
 * fuzz build: a connection whose peer answers with the fuzz input (every
 * send is taken whole), the utility object's last error and tick, and the
 * runtime's last error without a debug log.
 */
#include "netfuzz.h"

#include <string.h>

#include "netc.h"
#include "netset.h"
#include "yorl.h"

NETSET netset;

namespace {
const uint8_t *pbIn;
size_t cbIn;
uint32_t ercAbs;
int ercVz;

class FUZZUTIL : public ABSUTIL {
};
FUZZUTIL fuzzutil;
} // namespace

ABSUTIL *pabsutil = &fuzzutil;
ABSFACT *pabsfact = nullptr;

void NetFuzzFeed(const uint8_t *pb, size_t cb)
{
    pbIn = pb;
    cbIn = cb;
    ercAbs = 0;
    ercVz = 0;
}

/* The connection: the peer's bytes are the rest of the input. */
ABSTCPIP::ABSTCPIP() : pvImpl(nullptr) {}
ABSTCPIP::~ABSTCPIP() {}
bool ABSTCPIP::Init() { return true; }
bool ABSTCPIP::Term() { return true; }
bool ABSTCPIP::Connect(uint32_t, uint16_t, uint32_t) { return true; }
bool ABSTCPIP::Send(const void *, uint32_t cb, uint32_t *pcbSent, uint32_t)
{
    if (pcbSent != nullptr)
        *pcbSent = cb;
    return true;
}
bool ABSTCPIP::Recv(void *pb, uint32_t cb, uint32_t *pcbRcvd, uint32_t)
{
    uint32_t c = cb <= cbIn ? cb : (uint32_t)cbIn;
    if (c != 0)
        memcpy(pb, pbIn, c);
    pbIn += c;
    cbIn -= c;
    if (pcbRcvd != nullptr)
        *pcbRcvd = c;
    if (c < cb) {
        ercAbs = ercAbsFailed;
        return false;
    }
    return true;
}
bool ABSTCPIP::SetSockOpt(int32_t, int32_t, const void *, uint32_t) { return true; }
bool ABSTCPIP::StartTLS(uint32_t) { return true; }
bool ABSTCPIP::IsSecure() { return false; }
bool ABSTCPIP::PrepareTransfer(ABSXFER *, void *, uint32_t, const void *, uint32_t) { return false; }
bool ABSTCPIP::WaitTransfers(ABSXFER *, ABSXFER *, uint32_t) { return false; }
bool ABSTCPIP::Close() { return true; }

ABSUTIL::~ABSUTIL() {}
bool ABSUTIL::Init() { return true; }
bool ABSUTIL::Term() { return true; }
uint32_t ABSUTIL::GetIdProcess() { return 1; }
uint32_t ABSUTIL::GetIdThread() { return 1; }
bool ABSUTIL::FGetFirmwareDir(char *, uint32_t) { return false; }
bool ABSUTIL::FGetDataDir(char *, uint32_t) { return false; }
bool ABSUTIL::FGetDevTblPath(char *, uint32_t) { return false; }
bool ABSUTIL::FReserved8() { return false; }
uint32_t ABSUTIL::GetLastErc() { return ercAbs; }
bool ABSUTIL::FReserved10() { return false; }
bool ABSUTIL::FReserved11() { return false; }
uint32_t ABSUTIL::GetTickMs() { return 0x1234; }
void ABSUTIL::SetLastErc(uint32_t erc) { ercAbs = erc; }
void ABSUTIL::SleepMs(uint32_t) {}
bool ABSUTIL::FGetPrcid(ABSPRCID *) { return false; }
bool ABSUTIL::FPrcidEnded(const ABSPRCID *) { return false; }

extern "C" int VZCALL TvxSetLastErrorLog(int erc, const char *)
{
    if (erc != 0)
        ercVz = erc;
    return 1;
}
extern "C" int VZCALL TvxGetLastError(void) { return ercVz; }
extern "C" int VZCALL TvxSetLastErrorNoLog(int erc)
{
    ercVz = erc;
    return 1;
}

/* The frame's lock and the manager's connection objects are not reached by the
 * exchanges the target runs (account operations run on its connection). */
int TMAG::FLock() { return 0; }
int TMAG::FUnlock() { return 1; }
ABSTCPIP *NETC::PtcpipNew(const char *, const char *) { return nullptr; }
int NETC::FTcpipRelease(ABSTCPIP *, const char *, const char *) { return 1; }
