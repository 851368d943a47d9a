/* libusblib.cpp - binding of the libusb calls at the backend's first use. */
#include "libusblib.h"

namespace {

const char szLibUsb[] = "libusb-1.0.so.0";

// Expanded from the same list as the members of LUSBLIB, so name i belongs to pointer i.
// YbDllBindAll is handed the struct as a plain pointer array and relies on that order.
const char *const rgszName[] = {
#define LUSB_STRING(name) #name,
    LUSB_NAMES(LUSB_STRING)
#undef LUSB_STRING
};

struct BINDING {
    LUSBLIB lib;
    ERC erc;
};

BINDING BindingLoad()
{
    static_assert(sizeof(LUSBLIB) == sizeof(rgszName) / sizeof(rgszName[0]) * sizeof(void *),
                  "one pointer per name");
    BINDING binding{};
    binding.erc = FYorlFault("USB.LoadLibusb")
                      ? (ERC)ercAbsNotFound
                      : YbDllBindAll(szLibUsb, rgszName, sizeof(rgszName) / sizeof(rgszName[0]),
                                     reinterpret_cast<void **>(&binding.lib));
    return binding;
}

} // namespace

const LUSBLIB *PlusblibBind(ERC *perc)
{
    // Initialised once, by the first caller. A failed load is kept as well: later calls return the
    // same erc without trying again.
    static const BINDING binding = BindingLoad();
    *perc = binding.erc;
    return binding.erc == ercAbsNone ? &binding.lib : NULL;
}
