// The application object: activation, the main queue and the main loop.
#pragma once

#include <functional>

namespace inkleaf::platform {

enum class ActivationPolicy : int {
    regular = 0,
    accessory = 1,  // no dock icon, no menu bar: a background input method
    prohibited = 2,
};

class Application {
public:
    virtual ~Application() = default;
    // Gives whether the policy was taken.
    virtual bool setActivationPolicy(ActivationPolicy policy) = 0;
    // Brings the application's windows and dialogs in front of other applications.
    virtual void activate(bool ignoringOtherApps) = 0;
    // Runs `block` once on the main thread after the main loop has started (or on
    // its next turn when it is running). Never runs it synchronously.
    virtual void dispatchAsyncOnMain(std::function<void()> block) = 0;
    // Runs the main loop; returns only when the loop is stopped.
    virtual void run() = 0;
};

}  // namespace inkleaf::platform
