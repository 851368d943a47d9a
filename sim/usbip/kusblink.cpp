// kusblink.cpp - in-process host connection to the bus (kusblink.h).

#include "kusblink.h"
#include "../server/bus.h"
#include "../server/net.h"
#include "../server/wireserver.h"
#include "../wire/usbwire.h"

#include <cstring>
#include <sys/socket.h>

namespace sim {

using namespace usbwire;

// Links the export to the bus over a socket pair with two threads: one runs ServeWire on the bus
// end, the other reads frames from the host end and hands them to fnFrame. Send writes requests on
// the caller's thread, one at a time under mtxSend. Stop shuts the host end down, joins both
// threads and closes the sockets last, so neither thread works on a closed descriptor.
KUSBLINK::~KUSBLINK()
{
    Stop();
}

bool KUSBLINK::FStart(BUS &bus, int idConn, FNFRAME fnFrameIn)
{
    int rgsock[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, rgsock) != 0)
        return false;
    sockHost = rgsock[0];
    sockBus = rgsock[1];
    fnFrame = std::move(fnFrameIn);
    uint8_t rgbPreamble[cbPreamble];
    memcpy(rgbPreamble, kusbMagic, 4);
    PutLe16(rgbPreamble + 4, kusbVersion);
    PutLe16(rgbPreamble + 6, 0);
    if (!FSendAll(sockHost, rgbPreamble, sizeof(rgbPreamble))) {
        CloseSock(sockHost);
        CloseSock(sockBus);
        sockHost = sockBus = -1;
        return false;
    }
    thServe = std::thread([&bus, this, idConn] {
        // The preamble is the wire server's caller's to read.
        uint8_t rgb[cbPreamble];
        if (FRecvAll(sockBus, rgb, sizeof(rgb)))
            ServeWire(bus, sockBus, idConn);
        // When ServeWire returns by itself, this ends the stream for the reader thread too.
        ShutdownSock(sockBus);
    });
    thReader = std::thread(&KUSBLINK::ReaderThread, this);
    return true;
}

uint32_t KUSBLINK::Send(uint8_t type, const std::vector<uint8_t> &rgbPayload)
{
    std::lock_guard<std::mutex> lock(mtxSend);
    if (sockHost < 0)
        return 0;
    // 0 tells the caller that sending failed, so after 0xFFFFFFFF the counter goes on at 1.
    uint32_t tag = tagNext++;
    if (tagNext == 0)
        tagNext = 1;
    std::vector<uint8_t> rgb(cbFrameHeader);
    PutLe32(&rgb[0], uint32_t(5 + rgbPayload.size()));
    rgb[4] = type;
    PutLe32(&rgb[5], tag);
    rgb.insert(rgb.end(), rgbPayload.begin(), rgbPayload.end());
    return FSendAll(sockHost, rgb.data(), rgb.size()) ? tag : 0;
}

void KUSBLINK::ReaderThread()
{
    for (;;) {
        uint8_t rgbHeader[cbFrameHeader];
        if (!FRecvAll(sockHost, rgbHeader, sizeof(rgbHeader)))
            break;
        uint32_t cb = GetLe32(rgbHeader);
        if (cb < 5 || cb > cbWireMax)
            break;
        std::vector<uint8_t> rgbPayload;
        if (!FRecvGrowing(sockHost, rgbPayload, cb - 5))
            break;
        fnFrame(rgbHeader[4], GetLe32(rgbHeader + 5), rgbPayload);
    }
}

// Must not be called from the frame function, since it joins the thread that runs it. A second
// call finds nothing left to join or close.
void KUSBLINK::Stop()
{
    {
        std::lock_guard<std::mutex> lock(mtxSend);
        if (sockHost >= 0)
            ShutdownSock(sockHost);
    }
    if (thServe.joinable())
        thServe.join();
    if (thReader.joinable())
        thReader.join();
    std::lock_guard<std::mutex> lock(mtxSend);
    if (sockHost >= 0)
        CloseSock(sockHost);
    if (sockBus >= 0)
        CloseSock(sockBus);
    sockHost = sockBus = -1;
}

} // namespace sim
