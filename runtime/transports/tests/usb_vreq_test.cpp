/*
 * usb_vreq_test.cpp - memory transfers of the vendor requests (E2PROM, RAM)
 * on USB stacks that carry control transfers of a limited length: a fake
 * device object with a memory behind 0xA0, 0xA2 and 0xA3 and the write key
 * that refuses, as Linux's usbfs does, any request longer than its limit.
 */
#include <string.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "usbc.h"
#include "usbtestenv.h"

namespace {

struct VREQ {
    bool fIn;
    uint8_t bReq;
    uint16_t wValue;
    uint16_t wLength;
};

/* A board with firmware that takes the write key (0xE8) and keeps one
 * memory per request number; bReqFail's iFail-th request (0 = first) stalls
 * or, cbShort set, answers short. */
class FAKEUSB : public ABSUSB {
public:
    explicit FAKEUSB(uint32_t cbMax) : cbMax(cbMax) {}

    bool VendorRequest(bool fIn, uint8_t bRequest, uint16_t wValue, uint16_t wIndex, uint16_t wLength, void *pb,
                       uint32_t *pcb, uint32_t) override
    {
        *pcb = 0;
        if (wLength > cbMax) {
            cRefused++;
            return false;
        }
        if (bRequest == 0xE8) {
            if (wLength != 2)
                return false;
            key = (uint16_t)(((uint8_t *)pb)[0] | ((uint8_t *)pb)[1] << 8);
            *pcb = 2;
            return true;
        }
        rgvreq.push_back({fIn, bRequest, wValue, wLength});
        int i = cSeen[bRequest]++;
        if (bRequest == bReqFail && i == iFail && cbShort < 0)
            return false;
        std::vector<uint8_t> &rgbMem = rgrgbMem[bRequest];
        if (wValue + wLength > rgbMem.size())
            return false;
        if (!fIn && bRequest != 0xA0 && (key == 0 || wIndex != key))
            return false;
        uint32_t cb = wLength;
        if (bRequest == bReqFail && i == iFail && (uint32_t)cbShort < cb)
            cb = (uint32_t)cbShort;
        if (fIn)
            memcpy(pb, rgbMem.data() + wValue, cb);
        else
            memcpy(rgbMem.data() + wValue, pb, cb);
        *pcb = cb;
        return true;
    }
    uint32_t CbVendorRequestMax() override { return cbMax; }

    uint32_t cbMax;
    std::vector<uint8_t> rgrgbMem[256] = {};
    std::vector<VREQ> rgvreq;
    int cSeen[256] = {};
    uint16_t key = 0;
    int cRefused = 0;
    uint8_t bReqFail = 0;
    int iFail = -1;
    int cbShort = -1;
};

std::vector<uint8_t> RgbPattern(size_t cb, uint8_t bSeed)
{
    std::vector<uint8_t> rgb(cb);
    for (size_t i = 0; i < cb; i++)
        rgb[i] = (uint8_t)(i * 7 + bSeed + i / 251);
    return rgb;
}

enum OP { opE2Read, opE2Write, opEramRead, opEramWrite, opRamWrite };

struct OPDEF {
    const char *szName;
    uint8_t bReq;
    bool fIn;
    int (USBC::*pfnRead)(ABSUSB *, uint16_t, void *, uint16_t);
    int (USBC::*pfnWrite)(ABSUSB *, uint16_t, const void *, uint16_t);
    const char *szMsg;
};

const OPDEF rgopdef[] = {
    {"E2PROM read", 0xA2, true, &USBC::FE2PROMRead, nullptr, "USBC:FE2PROMRead"},
    {"E2PROM write", 0xA2, false, nullptr, &USBC::FE2PROMWrite, "USBC:FE2PROMWrite"},
    {"external RAM read", 0xA3, true, &USBC::FERAMRead, nullptr, "USBC:FERAMRead"},
    {"external RAM write", 0xA3, false, nullptr, &USBC::FERAMWrite, "USBC:FERAMWrite"},
    {"RAM write", 0xA0, false, nullptr, &USBC::FRAMWrite, "USBC:FRAMWrite"},
};

/* Runs op on the fake: cb bytes at addr of a 64 KB memory. */
int FRun(FAKEUSB *pusb, const OPDEF &op, uint16_t addr, std::vector<uint8_t> &rgb)
{
    if (op.fIn)
        return (usbc.*op.pfnRead)(pusb, addr, rgb.data(), (uint16_t)rgb.size());
    return (usbc.*op.pfnWrite)(pusb, addr, rgb.data(), (uint16_t)rgb.size());
}

/* The requests a transfer is made of: where the stack carries it, the one
 * request (the E2PROM write: up to the end of its 64-byte page, then the
 * rest); where it does not, requests of at most the limit in whole pages at
 * advancing addresses. The memory ends with the bytes in either case. */
TEST(UsbVreq, TransfersAreSplitOnlyWhereTheStackLimitsThem)
{
    struct CASE {
        OP op;
        uint32_t cbMax;
        uint16_t addr;
        uint16_t cb;
        std::vector<uint16_t> rgcbReq;
    } rgcase[] = {
        {opE2Read, 0xFFFF, 0, 16384, {16384}},
        {opE2Read, 4096, 0, 16384, {4096, 4096, 4096, 4096}},
        {opE2Read, 4096, 0, 4096, {4096}},
        {opE2Read, 4096, 0x3FA0, 96, {96}},
        {opE2Read, 4096, 10, 5000, {4096, 904}},
        {opE2Read, 1000, 0, 2000, {960, 960, 80}},
        {opE2Write, 0xFFFF, 0, 16384, {64, 16320}},
        {opE2Write, 4096, 0, 16384, {64, 4096, 4096, 4096, 4032}},
        {opE2Write, 4096, 0, 64 + 4096, {64, 4096}},
        {opE2Write, 4096, 100, 9000, {28, 4096, 4096, 780}},
        {opEramRead, 4096, 0x4000, 8192, {4096, 4096}},
        {opEramWrite, 0xFFFF, 0x4000, 8192, {8192}},
        {opEramWrite, 4096, 0x4000, 8193, {4096, 4096, 1}},
        {opRamWrite, 4096, 0, 8192, {4096, 4096}},
        {opRamWrite, 4096, 0xE600, 1, {1}},
    };
    for (const CASE &c : rgcase) {
        const OPDEF &op = rgopdef[c.op];
        SCOPED_TRACE(std::string(op.szName) + " of " + std::to_string(c.cb) + " at " + std::to_string(c.addr) +
                     ", limit " + std::to_string(c.cbMax));
        FAKEUSB usb(c.cbMax);
        std::vector<uint8_t> rgbMem = RgbPattern(0x10000, 0x5A);
        usb.rgrgbMem[op.bReq] = rgbMem;
        std::vector<uint8_t> rgb = op.fIn ? std::vector<uint8_t>(c.cb, 0) : RgbPattern(c.cb, 0x31);
        ASSERT_TRUE(FRun(&usb, op, c.addr, rgb));
        EXPECT_EQ(usb.cRefused, 0);
        EXPECT_EQ(usb.key, 0);
        ASSERT_EQ(usb.rgvreq.size(), c.rgcbReq.size());
        uint16_t addr = c.addr;
        for (size_t i = 0; i < c.rgcbReq.size(); i++) {
            EXPECT_EQ(usb.rgvreq[i].bReq, op.bReq) << i;
            EXPECT_EQ(usb.rgvreq[i].fIn, op.fIn) << i;
            EXPECT_EQ(usb.rgvreq[i].wValue, addr) << i;
            EXPECT_EQ(usb.rgvreq[i].wLength, c.rgcbReq[i]) << i;
            addr = (uint16_t)(addr + c.rgcbReq[i]);
        }
        if (!op.fIn)
            memcpy(rgbMem.data() + c.addr, rgb.data(), c.cb);
        else
            EXPECT_TRUE(std::equal(rgb.begin(), rgb.end(), rgbMem.begin() + c.addr));
        EXPECT_TRUE(usb.rgrgbMem[op.bReq] == rgbMem);
    }
}

/* One of the requests of a split transfer stalls or moves fewer bytes than
 * asked: the transfer stops there and fails with the control-transfer error
 * and its message, and the write key is taken back. */
TEST(UsbVreq, AFailedPartFailsTheTransfer)
{
    struct CASE {
        OP op;
        int iFail;
        int cbShort;
        size_t creq;
    } rgcase[] = {
        {opE2Read, 0, -1, 1},   {opE2Read, 2, -1, 3},    {opE2Read, 3, 4095, 4},  {opE2Read, 1, 0, 2},
        {opE2Write, 0, -1, 1},  {opE2Write, 1, -1, 2},   {opE2Write, 4, -1, 5},   {opE2Write, 2, 100, 3},
        {opEramRead, 1, 10, 2}, {opEramWrite, 2, -1, 3}, {opRamWrite, 1, -1, 2},
    };
    USBLOG log;
    for (const CASE &c : rgcase) {
        const OPDEF &op = rgopdef[c.op];
        SCOPED_TRACE(std::string(op.szName) + ", request " + std::to_string(c.iFail) +
                     (c.cbShort < 0 ? " stalls" : " short"));
        FAKEUSB usb(4096);
        usb.rgrgbMem[op.bReq] = RgbPattern(0x10000, 0x5A);
        usb.bReqFail = op.bReq;
        usb.iFail = c.iFail;
        usb.cbShort = c.cbShort;
        std::vector<uint8_t> rgb(16384, 0xEE);
        log.Clear();
        TvxSetLastErrorNoLog(0);
        EXPECT_FALSE(FRun(&usb, op, 0, rgb));
        EXPECT_EQ(TvxGetLastError(), ercControlTransferFailed);
        EXPECT_TRUE(log.FHas(ercControlTransferFailed, op.szMsg)) << log.SzText();
        EXPECT_EQ(usb.rgvreq.size(), c.creq);
        EXPECT_EQ(usb.cRefused, 0);
        EXPECT_EQ(usb.key, 0);
    }
}

} // namespace
