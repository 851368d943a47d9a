// netsession.h - one control connection of a network board, with the data
// connection it asked for. Runs on a thread of its own; the board's
// firmware is used under the bus lock only, and not while long work of
// another session runs on the board (BUS::AwaitIdleL).
//
// Transactions of one board are routed to the connection that sent the
// last command packet: its status packets go out on that connection and
// its data phase runs on that connection's data connection.

#ifndef KOR_SIM_NETSESSION_H
#define KOR_SIM_NETSESSION_H

#include "netstream.h"

#include <memory>
#include <mutex>
#include <vector>

namespace sim {

class BUS;
struct DEVICE;

class NETSESSION {
public:
    NETSESSION(BUS &bus, DEVICE &dev, TLSSRV *psrv, int sock);
    ~NETSESSION();
    // Serves the connection until the host closes it or the board is unplugged.
    void Serve();

private:
    void ServeLoop();
    // The bus lock, once no long work runs on the board.
    std::unique_lock<std::mutex> LockIdle();
    bool FMessage();
    bool FCtrlCmd(const uint8_t *pb, size_t cb);
    bool FVendorReq(const uint8_t *pb, size_t cb);
    bool FDvcCmd(const uint8_t *pb, size_t cb);
    bool FSendCsts(uint8_t scode, const uint8_t *pbData = nullptr, size_t cbData = 0);
    bool FEstDataConn();
    bool FPumpData();
    bool FFlushStsL(std::vector<std::vector<uint8_t>> &rgrgbOut);
    bool FPresent();
    bool FHostGone() const;
    void Drain();

    BUS &bus;
    DEVICE &dev;
    TLSSRV *psrv;
    NETSTREAM ctrl;
    std::unique_ptr<NETSTREAM> pdata;
    std::vector<uint8_t> rgbOutLeft;    // data bytes read but not yet taken by the firmware
    bool fToldDataFull = false;         // the log has the data connection's first full window
    bool fAuthed = false;
    std::string szAcct;                 // the account this connection authenticated with
};

} // namespace sim

#endif
