// The setup window: tells the user the input method is installed and how to add it to the
// desktop's input sources, and opens the keyboard settings.
#pragma once

#include <gtk/gtk.h>

#include "window_services.h"

namespace inkleaf::windows {

// Reads and writes no settings. Made once per process (the GTK window presenter makes it on
// first use and keeps it); tests make their own. The window is built once, hides when closed
// and is shown again, unchanged, by showOnboarding(). Main thread only, after GTK has a display.
//
// The window is 560 px wide and at least 430 high; its content needs more than 430 (the
// wrapped texts and the four steps), so the content decides the height rather than being clipped.
class InkleafOnboardingWindowController {
public:
    static constexpr int kContentWidth = 560;
    static constexpr int kContentMinHeight = 430;

    // Builds the window (not shown). `services` must outlive the controller; only the
    // application and the workspace are used.
    explicit InkleafOnboardingWindowController(const WindowServices& services);
    ~InkleafOnboardingWindowController();
    InkleafOnboardingWindowController(const InkleafOnboardingWindowController&) = delete;
    InkleafOnboardingWindowController& operator=(const InkleafOnboardingWindowController&) = delete;

    // Activates the application, shows the window, centres it (again, also after the user moved
    // it) and brings it to the front.
    void showOnboarding();

    // The primary button: the desktop's keyboard / input-source settings, else the input-method
    // framework's own preferences. When neither opens nothing is shown and the window stays.
    void openKeyboardSettings();
    // The ghost button: hides the window; controller and window stay for the next showing.
    void closeWindow();

    GtkWindow* window() const noexcept { return window_; }

private:
    void buildContent();

    const WindowServices services_;
    GtkWindow* window_ = nullptr;
    GSimpleActionGroup* actions_ = nullptr;
};

}  // namespace inkleaf::windows
