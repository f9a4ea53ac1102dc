#include "startup.h"

#include <algorithm>

namespace inkleaf {
namespace {

// The registration lives as long as the process: the framework creates controllers
// through it at any time, so nothing may close or replace it once the loop runs.
std::unique_ptr<platform::InputMethodServer>& processServer() {
    static auto* server = new std::unique_ptr<platform::InputMethodServer>();
    return *server;
}

}  // namespace

bool shouldShowOnboarding(const std::vector<std::string>& arguments) {
    // Matched exactly and anywhere (the program path included): no prefix, no case folding.
    return std::find(arguments.begin(), arguments.end(), kShowOnboardingArgument) != arguments.end();
}

int runInkleaf(const std::vector<std::string>& arguments, StartupPlatform& platform) {
    const bool showOnboarding = shouldShowOnboarding(arguments);
    platform::Application& application = platform.application();
    application.setActivationPolicy(platform::ActivationPolicy::accessory);
    // A server that cannot be made leaves nothing to type with, but the loop still runs:
    // the setup window can still be shown, and nothing here ends the process.
    processServer() = platform.makeInputMethodServer(kConnectionName, kBundleIdentifier);
    if (showOnboarding) {
        platform::WindowPresenter& windows = platform.windows();
        application.dispatchAsyncOnMain([&windows] { windows.showOnboarding(); });
    }
    application.run();
    return 0;
}

}  // namespace inkleaf
