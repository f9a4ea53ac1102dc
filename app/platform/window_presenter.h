// The application's two windows, as the platform-neutral code reaches them.
#pragma once

namespace inkleaf::platform {

class WindowPresenter {
public:
    virtual ~WindowPresenter() = default;
    // Fills the preferences window from the settings file, then centres it and brings
    // it to the front with the application activated. Makes the window on first use.
    virtual void showPreferences() = 0;
    // The same for the setup window.
    virtual void showOnboarding() = 0;
};

}  // namespace inkleaf::platform
