/*
 * fuzz_net_answers.cpp - the network manager's reading of what a device
 * or the network says: answers to control commands (also while connecting
 * with TLS and authentication), vendor answers (the account requests and
 * account lists among them), and discovery answers. The
 * first input byte picks the exchange, the rest is the peer's bytes.
 */
#include <string.h>

#include <vector>

#include "netc.h"
#include "netdisc.h"
#include "netfuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *pb, size_t cb)
{
    if (cb < 2)
        return 0;
    uint8_t sel = pb[0], arg = pb[1];
    NetFuzzFeed(pb + 2, cb - 2);
    FUZZTCPIP tcpip;
    static uint8_t rgbCsts[65536];
    int n = 0;
    switch (sel % 7) {
    case 0: {
        int fRecvFailed = 0;
        NETC::FCtrlCmd(&tcpip, arg, &arg, 1, rgbCsts, &fRecvFailed, 100);
        break;
    }
    case 1:
        NETC::FConnect(&tcpip, "127.0.0.1", "33890", "me", "pw", arg & 1, arg & 2);
        break;
    case 2: {
        uint32_t cbDone = 0;
        uint16_t wLength = (uint16_t)(arg * 257);
        std::vector<uint8_t> rgb(wLength);
        NETC::FVreq(&tcpip, 0, 0xE2, 0, 0, wLength, rgb.data(), &cbDone, 100);
        break;
    }
    case 3: {
        int cAccounts = 0;
        int cMax = arg < 200 ? arg : 2000;
        std::vector<uint8_t> rgb(66 * (size_t)cMax + 1);
        NETC::FGetAccountList(&tcpip, rgb.data(), cMax, &cAccounts);
        break;
    }
    case 4:
        NETC::FIsClientAuthenticationEnabled(&tcpip, &n);
        break;
    case 5:
        NETC::FGetAccountAttributes(&tcpip, "alice", &n);
        break;
    case 6: {
        /* A discovery answer: the signature given, the rest from the input. */
        std::vector<uint8_t> rgb(pb + 2, pb + cb);
        if (arg & 1) {
            if (rgb.size() < cbEnumResp)
                rgb.resize(cbEnumResp);
            memcpy(rgb.data(), rgbNetDiscSig, sizeof(rgbNetDiscSig));
        }
        ENUMRESP er;
        if (FEnumrespFromDatagram(rgb.data(), (uint32_t)rgb.size(), 0x0100007F, &er))
            for (const char *szText : {er.szIPv4, er.szPort, er.szMAC, er.szUsrName, er.szProdName, er.szSN})
                n += (int)strlen(szText);
        break;
    }
    }
    return 0;
}
