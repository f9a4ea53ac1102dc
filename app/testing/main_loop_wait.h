// The one bounded wait of the tests that drive GLib-based code (the windows, the GTK services,
// the input-method framework's client): the default main context is iterated until a condition
// holds, never slept on.
#pragma once

#include <chrono>
#include <functional>

namespace inkleaf::testing {

// Iterates GLib's default main context until `done` gives true or `timeout` has passed; gives
// whether `done` came true. Blocks only inside the main context, woken every few milliseconds
// so that conditions outside GLib (another process, the X server) are looked at again too.
bool waitOnMainLoop(const std::function<bool()>& done, std::chrono::milliseconds timeout);

}  // namespace inkleaf::testing
