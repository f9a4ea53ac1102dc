// The clocks on Linux: CLOCK_MONOTONIC (time since boot, as key events are stamped)
// and the real-time clock.
#pragma once

#include "clock.h"

namespace inkleaf::linux_host {

class LinuxClock : public platform::Clock {
public:
    double secondsSinceStartup() const override;
    double secondsSince1970() const override;
};

}  // namespace inkleaf::linux_host
