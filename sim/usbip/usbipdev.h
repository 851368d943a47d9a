// usbipdev.h - one board imported over USB/IP: the URBs of the importing
// host's kernel, answered as the board's chip answers them on a real bus.
//
// The default pipe: the chapter 9 requests are the chip's own (descriptors
// of usbdesc.h, configuration, interface, status, endpoint halts); vendor
// requests go to the board's firmware; anything else stalls. Bulk URBs go to
// the firmware's endpoints in order, one at a time per endpoint, as a host
// controller moves them: an IN URB ends when its buffer is full or the
// device ends the transfer with a short packet, and the device sending more
// than the buffer holds is an overflow. A stalled endpoint stays halted until
// the host clears the halt. Unlinked URBs are cancelled on the board.
// The board leaving the bus (unplugged, renumerating, reset) closes the
// connection: the importing kernel sees a disconnect. A board that comes
// back is a new device to import.

#ifndef KOR_SIM_USBIPDEV_H
#define KOR_SIM_USBIPDEV_H

#include "kusblink.h"
#include "usbdesc.h"

#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace sim {

class BUS;
struct DEVICE;

class USBIPDEV {
public:
    // dev as it was when imported: generation gen, descriptors ds.
    USBIPDEV(BUS &bus, DEVICE &dev, unsigned gen, const std::string &szWirePath, usbdesc::DESCSET ds);
    ~USBIPDEV();

    // Opens the board over the bus; false when it is gone already.
    bool FOpen(int idConn);
    // Serves URBs on sock until the host or the device goes; sock stays open.
    void Serve(int sock);
    // fn runs when the device leaves the bus (unplugged, renumerated),
    // before the host can see its connection end (under the import's lock:
    // fn must not call back into it). A host that goes gets nothing: the
    // import ends when Serve returns.
    void OnGone(std::function<void()> fn) { fnGone = std::move(fn); }

private:
    struct URB {
        uint32_t seqnum = 0;
        bool fIn = false;
        uint8_t bEp = 0;                // endpoint number (without the direction bit)
        uint32_t cb = 0;                // transfer_buffer_length
        std::vector<uint8_t> rgbOut;
        uint32_t tagLink = 0;           // request on the link while in flight
        uint32_t seqnumUnlink = 0;      // nonzero: an unlink waits for it
    };
    struct EPQ {
        std::deque<URB> qurb;           // front in flight when fInFlight
        bool fInFlight = false;
        bool fHalted = false;
    };

    void OnFrame(uint8_t type, uint32_t tag, const std::vector<uint8_t> &rgbPayload);
    void SubmitL(const uint8_t *pbHeader, std::vector<uint8_t> rgbOut);
    void ControlL(URB urb, const uint8_t *pbSetup);
    bool FStandardL(const uint8_t *pbSetup, std::vector<uint8_t> &rgbIn);
    void UnlinkL(uint32_t seqnumCmd, uint32_t seqnumTarget);
    void StartL(uint8_t lep);
    void CompleteBulkL(uint8_t lep, uint32_t sts, const uint8_t *pb, uint32_t cb);
    void ControlDoneL(uint32_t tag, uint32_t sts, const uint8_t *pb, uint32_t cb);
    void SendRetSubmitL(uint32_t seqnum, int32_t status, const uint8_t *pbIn, uint32_t cb, uint32_t cbActual);
    void SendRetUnlinkL(uint32_t seqnum, int32_t status);
    void GoneL();
    void HostLostL();
    void WatchPresence();

    BUS &bus;
    DEVICE &dev;
    const unsigned gen;
    const std::string szWirePath;
    const usbdesc::DESCSET ds;
    KUSBLINK link;

    std::mutex mtx;                     // everything below, and writing to sock
    std::condition_variable cvOpen;
    int sock = -1;
    bool fGone = false;
    std::function<void()> fnGone;
    uint32_t tagOpen = 0;
    int stsOpen = -1;                   // answer to the open, -1 while awaited
    bool fClaimSent = false;
    uint8_t bConfig = 0;
    EPQ rgepq[4];
    std::map<uint32_t, URB> mpcontrol;  // vendor requests in flight, by link tag
    std::vector<URB> rgurbNak;          // URBs to endpoints no CPU serves
};

} // namespace sim

#endif
