// The application object on a GLib main loop. The loop runs on the default main
// context, which libibus dispatches its D-Bus calls to and which GTK windows share.
#pragma once

#include <functional>

#include "application.h"

typedef struct _GMainLoop GMainLoop;

namespace inkleaf::ibus_host {

class GLibApplication : public platform::Application {
public:
    GLibApplication();
    ~GLibApplication() override;
    GLibApplication(const GLibApplication&) = delete;
    GLibApplication& operator=(const GLibApplication&) = delete;

    // A process without windows has no dock icon or menu bar to give up: always true.
    bool setActivationPolicy(platform::ActivationPolicy policy) override;
    // Nothing to bring forward until the process has windows of its own.
    void activate(bool ignoringOtherApps) override;
    // Queues `block` as an idle source of the default main context: it runs on the
    // loop's next turn, never inside this call.
    void dispatchAsyncOnMain(std::function<void()> block) override;
    // Runs the loop until quit(); a quit() before run() makes run() return at once.
    void run() override;
    void quit();

private:
    GMainLoop* loop_;
    bool quitRequested_ = false;
};

}  // namespace inkleaf::ibus_host
