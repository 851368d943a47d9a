// usbipclient.h - a USB/IP host for the tests, written from the protocol as
// the Linux kernel documents it (its own layouts, not the server's header):
// device list, import, CMD_SUBMIT / RET_SUBMIT and CMD_UNLINK / RET_UNLINK.

#ifndef KOR_SIM_USBIPCLIENT_H
#define KOR_SIM_USBIPCLIENT_H

#include <cstdint>
#include <map>
#include <string>
#include <vector>

struct EXPDEV {
    std::string szPath, szBusId;
    uint32_t busnum = 0, devnum = 0, speed = 0;
    uint16_t idVendor = 0, idProduct = 0, bcdDevice = 0;
    uint8_t bDeviceClass = 0, bConfigurationValue = 0, bNumConfigurations = 0, bNumInterfaces = 0;
    std::vector<std::vector<uint8_t>> rgintf;   // class, subclass, protocol (device list only)
};

struct URBRET {
    uint32_t command = 0;       // 3 RET_SUBMIT, 4 RET_UNLINK
    uint32_t seqnum = 0;
    int32_t status = 0;
    uint32_t cbActual = 0;
    std::vector<uint8_t> rgb;
};

class USBIPCLIENT {
public:
    ~USBIPCLIENT();
    // The exported devices; false when the exchange failed.
    static bool FDevlist(uint16_t port, std::vector<EXPDEV> &rgdev);
    // Connects and imports busid: the reply's status (0 ok), or -1 when the
    // connection failed. pdev gets the device record.
    int Import(uint16_t port, const std::string &szBusId, EXPDEV *pdev = nullptr);
    // Sends CMD_SUBMIT; returns its seqnum.
    uint32_t Submit(bool fIn, uint8_t ep, uint32_t cb, const std::vector<uint8_t> &rgbOut = {},
                    const uint8_t *pbSetup = nullptr);
    uint32_t SubmitControl(uint8_t bm, uint8_t req, uint16_t wValue, uint16_t wIndex, uint16_t wLength,
                           const std::vector<uint8_t> &rgbOut = {});
    // Sends CMD_UNLINK for seqnumTarget; returns the unlink's seqnum.
    uint32_t Unlink(uint32_t seqnumTarget);
    // Next RET_* within tmsMax; false on a closed connection or time-out.
    bool FRecv(URBRET &ret, int tmsMax = 20000);
    // Submits and waits for the answer to it (other answers are kept).
    URBRET Wait(uint32_t seqnum, int tmsMax = 20000);
    URBRET Control(uint8_t bm, uint8_t req, uint16_t wValue, uint16_t wIndex, uint16_t wLength,
                   const std::vector<uint8_t> &rgbOut = {});
    // Whether the server closed the connection within tmsMax.
    bool FClosedWithin(int tmsMax);
    // Whether an answer is pending within tmsMax (nothing taken).
    bool FAnswerWithin(int tmsMax);
    void Close();

private:
    bool FRecvAll(void *pv, size_t cb, int tmsMax);
    bool FRecvFromSock(URBRET &ret, int tmsMax);
    int sock = -1;
    uint32_t seqnumNext = 1;
    std::map<uint32_t, bool> mpfIn;         // direction of each submitted URB
    std::vector<URBRET> rgretKept;
};

#endif
