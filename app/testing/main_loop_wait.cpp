#include "main_loop_wait.h"

#include <glib.h>

namespace inkleaf::testing {

bool waitOnMainLoop(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // A periodic source ends each blocking iteration within its interval, so the condition is
    // looked at again even when nothing arrives.
    const guint tick = g_timeout_add(5, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
    bool held = done();
    while (!held && std::chrono::steady_clock::now() < deadline) {
        g_main_context_iteration(nullptr, TRUE);
        held = done();
    }
    g_source_remove(tick);
    return held;
}

}  // namespace inkleaf::testing
