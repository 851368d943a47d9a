/*
 * libusblib.h - the libusb calls of the real-USB backend, bound when the
 * backend first needs its context: a process that only sees the simulator
 * (or never enumerates) does not load libusb. All names or none; the
 * library stays loaded until the process ends.
 */
#ifndef LIBUSBLIB_H
#define LIBUSBLIB_H

#include "yorli.h"

#include <libusb.h>

#define LUSB_NAMES(X)                                                                                      \
    X(libusb_init) X(libusb_exit) X(libusb_get_device_list) X(libusb_free_device_list)                     \
    X(libusb_get_device_descriptor) X(libusb_get_bus_number) X(libusb_get_port_numbers) X(libusb_open)     \
    X(libusb_close) X(libusb_get_device) X(libusb_get_string_descriptor_ascii)                             \
    X(libusb_get_active_config_descriptor) X(libusb_free_config_descriptor) X(libusb_claim_interface)      \
    X(libusb_release_interface) X(libusb_control_transfer) X(libusb_alloc_transfer) X(libusb_free_transfer) \
    X(libusb_submit_transfer) X(libusb_cancel_transfer) X(libusb_handle_events_timeout)                    \
    X(libusb_handle_events_completed) X(libusb_clear_halt)

struct LUSBLIB {
#define LUSB_MEMBER(name) decltype(&::name) name;
    LUSB_NAMES(LUSB_MEMBER)
#undef LUSB_MEMBER
};

/* The bound table, or NULL with *perc set (3: the library or one of its
 * names is missing). Binds on the first call; thread-safe. */
const LUSBLIB *PlusblibBind(ERC *perc);

#endif /* LIBUSBLIB_H */
