// usbipsrv.h - korsim's boards on the USB/IP protocol (usbipproto.h).
//
// Every board of the USB wire (the maker's firmware on a fixed chip, an FX2
// or an FX3; not the FTDI or network boards) that is plugged in and on the
// bus is exported as bus id "1-<slot>" (slot: its position in the
// configuration). A host lists them (OP_REQ_DEVLIST) and imports one
// (OP_REQ_IMPORT); the import holds the device until the host lets go or
// the device leaves the bus, and a board in use refuses a second import.
// The export listens on loopback only.

#ifndef KOR_SIM_USBIPSRV_H
#define KOR_SIM_USBIPSRV_H

#include <cstdint>

namespace sim {

class BUS;

// Starts serving on 127.0.0.1:port (0: a free port, told in portBound).
// False when it cannot listen.
bool FStartUsbipServer(BUS &bus, uint16_t port, uint16_t &portBound);

} // namespace sim

#endif
