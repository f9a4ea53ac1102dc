/*
 * Implements the application object on one GMainLoop over the default main context.
 * dispatchAsyncOnMain queues work as idle sources, run enters the loop and quit leaves it, and a
 * flag makes a quit that comes before run stick.
 */
#include "glib_application.h"

#include <glib.h>

#include <utility>

namespace inkleaf::ibus_host {

GLibApplication::GLibApplication() : loop_(g_main_loop_new(nullptr, FALSE)) {}

GLibApplication::~GLibApplication() { g_main_loop_unref(loop_); }

bool GLibApplication::setActivationPolicy(platform::ActivationPolicy) { return true; }

void GLibApplication::activate(bool) {}

void GLibApplication::dispatchAsyncOnMain(std::function<void()> block) {
    // The heap copy belongs to the idle source; the destroy notify deletes it once the callback
    // has run or the source is removed.
    auto* queued = new std::function<void()>(std::move(block));
    g_idle_add_full(
        G_PRIORITY_DEFAULT_IDLE,
        [](gpointer data) -> gboolean {
            (*static_cast<std::function<void()>*>(data))();
            return G_SOURCE_REMOVE;
        },
        queued, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

void GLibApplication::run() {
    // g_main_loop_run clears a quit() that came before it; honour that quit instead.
    if (quitRequested_) return;
    g_main_loop_run(loop_);
}

void GLibApplication::quit() {
    quitRequested_ = true;
    g_main_loop_quit(loop_);
}

}  // namespace inkleaf::ibus_host
