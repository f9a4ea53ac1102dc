/*
 * Reads the Linux monotonic and real-time clocks as seconds in a double, through one shared
 * helper.
 */
#include "linux_clock.h"

#include <time.h>

namespace inkleaf::linux_host {
namespace {

double seconds(clockid_t clock) {
    timespec now{};
    clock_gettime(clock, &now);
    // Nanoseconds become the fraction: 3 s and 500000000 ns give 3.5.
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

}  // namespace

double LinuxClock::secondsSinceStartup() const { return seconds(CLOCK_MONOTONIC); }
double LinuxClock::secondsSince1970() const { return seconds(CLOCK_REALTIME); }

}  // namespace inkleaf::linux_host
