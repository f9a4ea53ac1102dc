// The two clocks the application reads.
#pragma once

namespace inkleaf::platform {

class Clock {
public:
    virtual ~Clock() = default;
    // Seconds since system start-up, on the clock key events are stamped with.
    virtual double secondsSinceStartup() const = 0;
    // Wall-clock seconds since 1970-01-01 00:00 UTC.
    virtual double secondsSince1970() const = 0;
};

}  // namespace inkleaf::platform
