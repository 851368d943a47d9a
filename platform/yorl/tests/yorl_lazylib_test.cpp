/*
 * yorl_lazylib_test.cpp - a process pays for the outside libraries of a
 * road only when it takes that road: the TLS libraries (Linux: libssl and
 * libcrypto; Windows: the security-package and certificate libraries) are
 * loaded by the first TLS hand-shake, libusb (Linux) by the first use of
 * the machine's USB, none by the factory, the simulator's USB or plain TCP.
 * A library that cannot be bound fails its road with 3 (missing) and
 * nothing else. Each case is a fresh child process, which looks at its own
 * loaded libraries.
 */
#include "kor_child.h"
#include "netpeer.h"
#include "yorl_test_util.h"

#if defined(_WIN32)
#include <windows.h>
#endif
#include <fstream>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string>
#include <thread>

namespace {

enum { codeSetup = 90 };

#if defined(_WIN32)
const char *const rgszTlsLib[] = {"secur32.dll", "crypt32.dll"};

/* Whether the library is loaded in this process. */
bool FMapped(const char *szName) { return GetModuleHandleA(szName) != NULL; }
#else
const char *const rgszTlsLib[] = {"libssl.", "libcrypto."};
const char *const rgszUsbLib[] = {"libusb-1.0", "libudev"};

/* Whether a library whose file name starts with szStem is mapped here. */
bool FMapped(const char *szStem)
{
    std::ifstream maps("/proc/self/maps");
    std::string szLine;
    std::string szNeedle = std::string("/") + szStem;
    while (std::getline(maps, szLine))
        if (szLine.find(szNeedle) != std::string::npos)
            return true;
    return false;
}
#endif

template <size_t c> bool FAnyMapped(const char *const (&rgsz)[c])
{
    for (const char *sz : rgsz)
        if (FMapped(sz))
            return true;
    return false;
}

template <size_t c> bool FAllMapped(const char *const (&rgsz)[c])
{
    for (const char *sz : rgsz)
        if (!FMapped(sz))
            return false;
    return true;
}

struct TALLY {
    int cWrong = 0;
    void Check(bool f) { cWrong += f ? 0 : 1; }
};

uint32_t ErcOf(bool f) { return f ? 0 : pabsutil->GetLastErc(); }

/* None of the roads' libraries: checked first by every role. */
bool FNoRoadLibrary()
{
#if defined(_WIN32)
    return !FAnyMapped(rgszTlsLib);
#else
    return !FAnyMapped(rgszTlsLib) && !FAnyMapped(rgszUsbLib);
#endif
}

/* The USB objects over the simulator's address (nobody there) and a plain
 * TCP connection to a loopback listener: no road library is loaded. */
KOR_CHILD_ROLE(plain)
{
    if (pabsfact == nullptr || !FPeerStart())
        return codeSetup;
    TALLY t;
    t.Check(FNoRoadLibrary());
    ABSUSB *pusb = pabsfact->InstABSUSB();
    uint32_t cdvc = 0;
    if (pusb == nullptr || !pusb->Init())
        return codeSetup;
    pusb->Enumerate(&cdvc);
    pusb->Term();
    pabsfact->RlsABSUSB(pusb);
    uint16_t port = 0;
    PEERSOCK sockL = PeerListen(Ipv4Of("127.0.0.1"), 1, &port);
    ABSTCPIP *ptcpip = pabsfact->InstABSTCPIP();
    if (sockL == peersockNil || ptcpip == nullptr || !ptcpip->Init())
        return codeSetup;
    t.Check(ptcpip->Connect(Ipv4Of("127.0.0.1"), port, 5000));
    t.Check(FNoRoadLibrary());
    ptcpip->Term();
    pabsfact->RlsABSTCPIP(ptcpip);
    PeerClose(sockL);
    return t.cWrong;
}

/* A TLS hand-shake with a peer that closes at once: it fails (1), and the
 * TLS library is mapped by then; with the library's binding failed (fault
 * "TLS.Load") it fails with 3 and maps nothing. */
KOR_CHILD_ROLE(tls)
{
    if (pabsfact == nullptr || !FPeerStart())
        return codeSetup;
    bool fMissing = getenv("YORL_FAULT") != nullptr;
    TALLY t;
    t.Check(FNoRoadLibrary());
    uint16_t port = 0;
    PEERSOCK sockL = PeerListen(Ipv4Of("127.0.0.1"), 1, &port);
    ABSTCPIP *ptcpip = pabsfact->InstABSTCPIP();
    if (sockL == peersockNil || ptcpip == nullptr || !ptcpip->Init())
        return codeSetup;
    t.Check(ptcpip->Connect(Ipv4Of("127.0.0.1"), port, 5000));
    PeerClose(PeerAccept(sockL));
    t.Check(ErcOf(ptcpip->StartTLS(5000)) == (fMissing ? (uint32_t)ercAbsNotFound : (uint32_t)ercAbsFailed));
    t.Check(!ptcpip->IsSecure());
    t.Check(fMissing ? !FAnyMapped(rgszTlsLib) : FAllMapped(rgszTlsLib));
#if !defined(_WIN32)
    t.Check(!FAnyMapped(rgszUsbLib));
#endif
    ptcpip->Term();
    pabsfact->RlsABSTCPIP(ptcpip);
    PeerClose(sockL);
    return t.cWrong;
}

#if !defined(_WIN32)
/* The machine's USB (KOR_SIM unset): the first enumeration maps libusb,
 * whatever it finds; with the binding failed (fault "USB.LoadLibusb") it
 * fails with 3 and maps nothing. */
KOR_CHILD_ROLE(usb)
{
    if (pabsfact == nullptr)
        return codeSetup;
    bool fMissing = getenv("YORL_FAULT") != nullptr;
    TALLY t;
    t.Check(FNoRoadLibrary());
    ABSUSB *pusb = pabsfact->InstABSUSB();
    if (pusb == nullptr || !pusb->Init())
        return codeSetup;
    uint32_t cdvc = 0;
    bool fEnum = pusb->Enumerate(&cdvc);
    if (fMissing)
        t.Check(!fEnum && pabsutil->GetLastErc() == ercAbsNotFound);
    t.Check(FMapped("libusb-1.0") == !fMissing);
    t.Check(!FAnyMapped(rgszTlsLib));
    pusb->Term();
    pabsfact->RlsABSUSB(pusb);
    return t.cWrong;
}
#endif

struct LAZYCASE {
    const char *szRole;
    const char *szSim;     /* KOR_SIM, or NULL for the machine's USB */
    const char *szFault;   /* YORL_FAULT, or NULL */
};

class YorlLazyLib : public testing::TestWithParam<LAZYCASE> {};

TEST_P(YorlLazyLib, RoadLibraryLoadsAtItsFirstUseOnly)
{
    const LAZYCASE &c = GetParam();
    YorlTestNamespace();
    KorSetEnv("KOR_SIM", c.szSim);
    KorSetEnv("YORL_FAULT", c.szFault);
    KorChild child;
    bool fStarted = child.Start(c.szRole);
    KorSetEnv("KOR_SIM", nullptr);
    KorSetEnv("YORL_FAULT", nullptr);
    ASSERT_TRUE(fStarted);
    int code = -1;
    ASSERT_TRUE(child.Wait(60000, &code));
    EXPECT_EQ(code, 0) << c.szRole << (c.szFault ? c.szFault : "");
}

INSTANTIATE_TEST_SUITE_P(Roads, YorlLazyLib,
                         testing::Values(LAZYCASE{"plain", "127.0.0.1:1", nullptr}, LAZYCASE{"tls", nullptr, nullptr},
                                         LAZYCASE{"tls", nullptr, "TLS.Load=1"}
#if defined(YORL_TEST_LIBUSB)
                                         , LAZYCASE{"usb", nullptr, nullptr},
                                         LAZYCASE{"usb", nullptr, "USB.LoadLibusb=1"}
#endif
                                         ));

} // namespace
