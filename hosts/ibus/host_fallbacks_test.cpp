/*
 * Runs the IBus host's fallbacks against a real GLib main loop: the save panel's deferred
 * cancellation, the order in which GLibApplication runs queued blocks and honours an early quit,
 * the argument lists DesktopWorkspace gives its launcher, and launchProgram with a recording
 * script placed first on PATH. Asynchronous results are awaited with pollUntil against a deadline.
 */
#include "host_fallbacks.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "glib_application.h"
#include "private_ibus.h"

namespace inkleaf::ibus_host {
namespace {

using ibus_testing::pollUntil;
using namespace std::chrono_literals;

TEST(CancelledSavePanelService, EndsCancelledOnALaterTurnOfTheLoop) {
    GLibApplication application;
    CancelledSavePanelService panels(application);
    int calls = 0;
    // The result starts as ok with a path, so the later checks for cancel and no path prove the
    // completion overwrote it.
    platform::SavePanelResult result{platform::ModalResponse::ok, std::filesystem::path("/x")};
    panels.beginSavePanel("ink-leaf-user-lexicon.tsv", [&](const platform::SavePanelResult& r) {
        ++calls;
        result = r;
    });
    // Checked straight after the call: a completion run synchronously would already have raised
    // the count.
    EXPECT_EQ(calls, 0) << "never inside beginSavePanel";
    ASSERT_TRUE(pollUntil([&] { return calls > 0; }, 5s));
    EXPECT_EQ(result.response, platform::ModalResponse::cancel);
    EXPECT_EQ(result.path, std::nullopt);
    // Letting the loop run a little longer makes a duplicate completion show up in the count.
    ibus_testing::drainFor(20ms);
    EXPECT_EQ(calls, 1) << "exactly once";
}

TEST(GLibApplication, RunsQueuedBlocksInOrderAndAQuitBeforeRunHolds) {
    GLibApplication application;
    std::string order;
    application.dispatchAsyncOnMain([&] { order += "a"; });
    application.dispatchAsyncOnMain([&] {
        order += "b";
        application.quit();
    });
    // Nothing has run before run(), because dispatchAsyncOnMain only queues.
    EXPECT_EQ(order, "");
    application.run();
    EXPECT_EQ(order, "ab");

    // Quit before the loop ever runs must still stop it, or the test hangs on the next line.
    GLibApplication stopped;
    stopped.quit();
    stopped.run();  // returns at once instead of running forever
}

TEST(DesktopWorkspace, HandsEachPathOverAsOneArgumentOfTheDesktopsLaunchers) {
    std::vector<std::vector<std::string>> launched;
    DesktopWorkspace workspace([&](const std::vector<std::string>& argv) {
        launched.push_back(argv);
        // The fake launcher fails only for ibus-setup, so the third call shows openSettingsPane
        // passes the launcher's answer through.
        return argv.front() != "ibus-setup";
    });
    // Spaces, a command substitution and quotes would split or run under a shell; the expected
    // list holds the path as one element.
    const std::filesystem::path odd = "/tmp/a folder/$(touch x); rm -rf ~ 'q'.json";
    EXPECT_TRUE(workspace.openFile(odd));
    EXPECT_TRUE(workspace.openSettingsPane(platform::SettingsPane::keyboardInputSources));
    EXPECT_FALSE(workspace.openSettingsPane(platform::SettingsPane::inputMethodPreferences));
    const std::vector<std::vector<std::string>> expected = {
        {"xdg-open", odd.string()}, {"gnome-control-center", "keyboard"}, {"ibus-setup"}};
    EXPECT_EQ(launched, expected);
}

// launchProgram with a stand-in program on PATH that writes its arguments, one per line.
class LaunchProgram : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/inkleaf-launch-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder_ = pattern;
        const std::filesystem::path program = folder_ / "record-arguments";
        // The script writes each argument on its own line to its own path plus ".out", which is
        // the file read after the child ends.
        std::ofstream(program) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$0.out\"\n";
        chmod(program.c_str(), 0700);
        const char* path = getenv("PATH");
        oldPath_ = path ? path : "";
        // Prepending the folder makes the bare name record-arguments resolve to the script;
        // TearDown puts the old PATH back.
        setenv("PATH", (folder_.string() + ":" + oldPath_).c_str(), 1);
    }
    void TearDown() override {
        setenv("PATH", oldPath_.c_str(), 1);
        std::filesystem::remove_all(folder_);
    }
    std::filesystem::path folder_;
    std::string oldPath_;
};

TEST_F(LaunchProgram, PassesArgumentsUnchangedAndReapsTheChild) {
    const std::string odd = "a b;$(echo no)|`x` \"q\" *";
    const std::optional<pid_t> pid = launchProgram({"record-arguments", odd, "second"});
    ASSERT_TRUE(pid.has_value());
    const std::filesystem::path out = folder_ / "record-arguments.out";
    // Reaped by the main context's child watch, so it does not linger as a zombie.
    const std::filesystem::path proc = "/proc/" + std::to_string(*pid);
    // The /proc entry vanishing shows the child was reaped, and also that the script has finished
    // writing its output.
    ASSERT_TRUE(pollUntil([&] { return !std::filesystem::exists(proc); }, 10s));
    std::ifstream in(out);
    std::stringstream content;
    content << in.rdbuf();
    EXPECT_EQ(content.str(), odd + "\nsecond\n");
    // An unknown program and an empty argv both give nullopt rather than a pid.
    EXPECT_EQ(launchProgram({"no-such-program-anywhere"}), std::nullopt);
    EXPECT_EQ(launchProgram({}), std::nullopt);
}

}  // namespace
}  // namespace inkleaf::ibus_host
