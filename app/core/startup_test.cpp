/*
 * Tests start-up against a recording platform whose fakes write each call into one shared CallLog,
 * so the expected entry order checks both which platform calls happen and when. One test checks
 * exact matching of the onboarding argument over a table of cases. The others run runInkleaf with
 * and without the argument and with and without a server, then compare the log.
 */
#include "startup.h"

#include <memory>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "fakes.h"

namespace inkleaf {
namespace {

using ::testing::ElementsAre;

// Gives start-up its platform and can be told, through givesServer, to hand back no server.
class RecordingStartupPlatform : public StartupPlatform {
public:
    // All three share one log, so entries from the application, the windows and server creation
    // interleave in the order they happened.
    explicit RecordingStartupPlatform(testing::CallLog& log) : log_(log), application_(log), windows_(log) {}
    platform::Application& application() override { return application_; }
    std::unique_ptr<platform::InputMethodServer> makeInputMethodServer(std::string_view connectionName,
                                                                      std::string_view bundleIdentifier) override {
        log_.add("platform.makeInputMethodServer(" + std::string(connectionName) + ", " +
                 std::string(bundleIdentifier) + ")");
        // A null here is how start-up meets an unreachable framework.
        if (!givesServer) return nullptr;
        return std::make_unique<testing::FakeInputMethodServer>(log_);
    }
    platform::WindowPresenter& windows() override { return windows_; }
    testing::FakeApplication& fakeApplication() { return application_; }
    bool givesServer = true;

private:
    testing::CallLog& log_;
    testing::FakeApplication application_;
    testing::FakeWindowPresenter windows_;
};

// Each case names the arguments and whether the setup window should be asked for; the trace prints
// the failing case's arguments.
TEST(Startup, RecognisesTheOnboardingArgumentOnlyWhenExact) {
    struct Case {
        std::vector<std::string> arguments;
        bool shows;
    };
    const std::vector<Case> cases = {
        {{"/usr/bin/inkleaf"}, false},
        {{"/usr/bin/inkleaf", "--show-onboarding"}, true},
        {{"/usr/bin/inkleaf", "--ibus", "--show-onboarding", "--verbose"}, true},
        {{"--show-onboarding"}, true},  // the program path counts too
        {{"/usr/bin/inkleaf", "--show-onboarding=yes"}, false},
        {{"/usr/bin/inkleaf", "--show-onboardingx"}, false},
        {{"/usr/bin/inkleaf", "--SHOW-ONBOARDING"}, false},
        {{"/usr/bin/inkleaf", " --show-onboarding"}, false},
        {{}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.arguments));
        EXPECT_EQ(shouldShowOnboarding(c.arguments), c.shows);
    }
}

TEST(Startup, TakesThePolicyRegistersThenRunsTheLoopAndShowsSetupOnceInsideIt) {
    testing::CallLog log;
    RecordingStartupPlatform platform(log);
    EXPECT_EQ(runInkleaf({"/usr/bin/inkleaf", "--show-onboarding"}, platform), 0);
    // The policy shows as 1, the accessory value. Setup is dispatched before app.run() but shown
    // only after it, inside the loop.
    EXPECT_THAT(log.take(), ElementsAre("app.setActivationPolicy(1)",
                                        "platform.makeInputMethodServer(Inkleaf_1_Connection, " +
                                            std::string(kBundleIdentifier) + ")",
                                        "app.dispatchAsyncOnMain()", "app.run()", "app.runBlock()",
                                        "windows.showOnboarding()"));
}

TEST(Startup, RunsWithoutSetupWindowOrServer) {
    testing::CallLog log;
    RecordingStartupPlatform platform(log);
    // This platform and log serve both runs below; the second run checks only the last entry.
    platform.givesServer = false;
    EXPECT_EQ(runInkleaf({"/usr/bin/inkleaf"}, platform), 0);
    EXPECT_THAT(log.take(), ElementsAre("app.setActivationPolicy(1)",
                                        "platform.makeInputMethodServer(Inkleaf_1_Connection, " +
                                            std::string(kBundleIdentifier) + ")",
                                        "app.run()"));
    // A missing server does not keep the setup window away.
    EXPECT_EQ(runInkleaf({"/usr/bin/inkleaf", "--show-onboarding"}, platform), 0);
    EXPECT_EQ(log.entries().back(), "windows.showOnboarding()");
}

}  // namespace
}  // namespace inkleaf
