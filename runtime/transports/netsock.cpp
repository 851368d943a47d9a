/* netsock.cpp - netsock.h. */
#include "netsock.h"

#include <stdio.h>
#include <string.h>

#if defined(_WIN32)
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#endif

namespace {
int FNetStarted()
{
#if defined(_WIN32)
    // A function-local static is initialised once, even when threads arrive together. A failed
    // WSAStartup is remembered as well, so later calls return 0 without another attempt.
    static int fStarted = [] {
        WSADATA wsa;
        return WSAStartup(MAKEWORD(2, 2), &wsa) == 0 ? 1 : 0;
    }();
    return fStarted;
#else
    return 1;
#endif
}

addrinfo *PaiResolve(const char *szHost, const char *szPort)
{
    addrinfo aiHints;
    memset(&aiHints, 0, sizeof(aiHints));
    aiHints.ai_family = AF_INET;
    aiHints.ai_socktype = SOCK_STREAM;
    addrinfo *pai = nullptr;
    // FNetStarted goes first because getaddrinfo fails on Windows before WSAStartup. A returned
    // list belongs to the caller, who frees it with freeaddrinfo.
    if (!FNetStarted() || getaddrinfo(szHost, szPort, &aiHints, &pai) != 0 || pai == nullptr)
        return nullptr;
    return pai;
}
} // namespace

int FNetPortInRange(const char *szPort)
{
    if (szPort == nullptr)
        return 1;
    uint32_t port = 0;
    for (const char *pch = szPort; *pch != '\0'; pch++) {
        if (*pch < '0' || *pch > '9')
            return 1;
        port = port * 10 + (uint32_t)(*pch - '0');
        // Checking after each digit keeps port at most 65535 before the next multiplication, so a
        // very long digit text cannot wrap the 32 bits: "65536" goes from 6553 to 65536 and
        // returns 0.
        if (port > 65535)
            return 0;
    }
    return 1;
}

int FNetPortNumber(const char *szPort)
{
    // The first-digit test rejects empty text, for which strspn and strlen would agree at 0.
    return szPort != nullptr && szPort[0] >= '0' && szPort[0] <= '9' && strspn(szPort, "0123456789") == strlen(szPort) &&
           FNetPortInRange(szPort);
}

int FNetResolve(const char *szHost, const char *szPort, uint32_t *pipv4, uint16_t *pport)
{
    if (!FNetPortInRange(szPort))
        return 0;
    addrinfo *pai = PaiResolve(szHost, szPort && *szPort ? szPort : nullptr);
    if (pai == nullptr)
        return 0;
    const sockaddr_in *psin = (const sockaddr_in *)pai->ai_addr;
    *pipv4 = psin->sin_addr.s_addr;
    *pport = ntohs(psin->sin_port);
    freeaddrinfo(pai);
    return 1;
}

int FNetHostToIpText(const char *szHost, char *szIp, uint32_t cchIp, int *pfNameInfoFailed)
{
    *pfNameInfoFailed = 0;
    addrinfo *pai = PaiResolve(szHost, nullptr);
    if (pai == nullptr)
        return 0;
    int r = getnameinfo(pai->ai_addr, (socklen_t)pai->ai_addrlen, szIp, (socklen_t)cchIp, nullptr, 0, NI_NUMERICHOST);
    freeaddrinfo(pai);
    if (r != 0) {
        *pfNameInfoFailed = 1;
        return 0;
    }
    return 1;
}

void NetIpv4Text(uint32_t ipv4, char szIp[16])
{
    // Network order is the order in memory, so reading the bytes in place gives the same text
    // whatever the machine's byte order.
    const uint8_t *pb = (const uint8_t *)&ipv4;
    snprintf(szIp, 16, "%u.%u.%u.%u", pb[0], pb[1], pb[2], pb[3]);
}
