// kusblink.h - an in-process host connection to the simulated bus.
//
// The USB/IP export reaches a board as any host of the USB wire does
// (usbwire.h): a wire connection served by the bus's own ServeWire, here
// over a socket pair inside the process, so that claims, transfers, faults,
// renumeration and unplugging behave exactly as for the wire's hosts.
// Requests go out with Send; every frame the bus answers is handed to the
// frame function on the link's reader thread, in the order they came.

#ifndef KOR_SIM_KUSBLINK_H
#define KOR_SIM_KUSBLINK_H

#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace sim {

class BUS;

class KUSBLINK {
public:
    using FNFRAME = std::function<void(uint8_t type, uint32_t tag, const std::vector<uint8_t> &rgbPayload)>;

    KUSBLINK() = default;
    ~KUSBLINK();
    KUSBLINK(const KUSBLINK &) = delete;
    KUSBLINK &operator=(const KUSBLINK &) = delete;

    // Connects to the bus as wire connection idConn; fnFrame gets each frame.
    bool FStart(BUS &bus, int idConn, FNFRAME fnFrameIn);
    // Sends one request; returns its tag (0 when the link is down).
    uint32_t Send(uint8_t type, const std::vector<uint8_t> &rgbPayload);
    // Ends the connection (the bus closes what it had open) and waits for
    // both threads. The frame function is not called after Stop returns.
    void Stop();

private:
    void ReaderThread();

    std::mutex mtxSend;
    int sockHost = -1;
    int sockBus = -1;
    uint32_t tagNext = 1;
    FNFRAME fnFrame;
    std::thread thServe;
    std::thread thReader;
};

} // namespace sim

#endif
