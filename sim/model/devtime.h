// devtime.h - the time a device's in-system programming logic sees.
//
// Erase and program cycles need a minimum time. A real device sees wall time;
// the simulator clocks TCK far faster than a cable does, so every TCK clock
// counts as the period of the nominal 1 MHz test clock on top of the time
// that passed (a host that waits with TCK clocks and a host that sleeps both
// meet the device's times, a host that does neither does not).
//
// A cable that keeps the real pace (a paced FTDI engine) runs its clocks at
// their own times on the wire: while it clocks, UsWire() holds the time of
// the clock (steady-clock microseconds), which the devices see instead of
// the time now, without the nominal period on top. A device's time never
// goes back.

#ifndef KOR_SIM_DEVTIME_H
#define KOR_SIM_DEVTIME_H

#include <chrono>
#include <cstdint>
#include <functional>

namespace sim {

class DEVTIME {
public:
    // Wall time in microseconds (tests give a clock of their own).
    using FNNOW = std::function<uint64_t()>;
    static uint64_t UsSteady()
    {
        return uint64_t(std::chrono::duration_cast<std::chrono::microseconds>(
                            std::chrono::steady_clock::now().time_since_epoch()).count());
    }
    // The clock of devices made without one (tests of whole boards set their own).
    static FNNOW &FnNowDefault()
    {
        static FNNOW fn = UsSteady;
        return fn;
    }
    explicit DEVTIME(FNNOW fnNowIn = nullptr) : fnNow(fnNowIn ? std::move(fnNowIn) : FnNowDefault()) {}
    // The time of the clock a paced cable is running on this thread; 0: none.
    static uint64_t &UsWire()
    {
        thread_local uint64_t usWire = 0;
        return usWire;
    }
    void Tck()
    {
        if (UsWire() == 0)
            cclk++;
    }
    uint64_t UsNow() const
    {
        uint64_t us = (UsWire() != 0 ? UsWire() : fnNow()) + cclk;
        if (us < usLast)
            us = usLast;
        usLast = us;
        return us;
    }

private:
    FNNOW fnNow;
    uint64_t cclk = 0;
    mutable uint64_t usLast = 0;
};

} // namespace sim

#endif
