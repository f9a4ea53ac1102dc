// Start-up: turns the process into a background input method and runs its main loop.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "application.h"
#include "input_method_server.h"
#include "window_presenter.h"

namespace inkleaf {

// The registration the host's component description must agree with.
inline constexpr std::string_view kConnectionName = "Inkleaf_1_Connection";
inline constexpr std::string_view kBundleIdentifier = "io.github.inkleaf.inputmethod.Inkleaf";
inline constexpr std::string_view kShowOnboardingArgument = "--show-onboarding";

// What start-up needs from the platform.
class StartupPlatform {
public:
    virtual ~StartupPlatform() = default;
    virtual platform::Application& application() = 0;
    // Registers the input method; null when the framework cannot be reached (start-up
    // runs its main loop all the same).
    virtual std::unique_ptr<platform::InputMethodServer> makeInputMethodServer(std::string_view connectionName,
                                                                              std::string_view bundleIdentifier) = 0;
    virtual platform::WindowPresenter& windows() = 0;
};

// Whether any argument (the program path included) is exactly "--show-onboarding".
bool shouldShowOnboarding(const std::vector<std::string>& arguments);

// The entry point's work: policy, server (kept until the process ends), the setup
// window when asked for, then the main loop. Gives 0 if the loop returns.
int runInkleaf(const std::vector<std::string>& arguments, StartupPlatform& platform);

}  // namespace inkleaf
