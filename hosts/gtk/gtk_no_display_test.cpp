// A process without a display: the GTK services must neither hang nor crash.
#include <gtest/gtest.h>
#include <glib.h>

#include <optional>

#include "fake_environment.h"
#include "gtk_dialogs.h"
#include "gtk_window_presenter.h"
#include "gtk_session.h"
#include "gtk_test_support.h"

namespace inkleaf::gtk_host {
namespace {

// The session is made once per process, after main has cleared every display variable, so it
// always reports no display here.
TEST(GtkWithoutDisplayTest, StartsWithoutADisplay) { EXPECT_FALSE(GtkSession::start().hasDisplay()); }

TEST(GtkWithoutDisplayTest, AnAlertReturnsAtOnceAndLeavesItsSentenceOnStandardError) {
    GtkAlertPresenter alerts(GtkSession::start());
    ::testing::internal::CaptureStderr();
    // The presenter prints the message behind an "inkleaf: " prefix and returns without presenting
    // a window or running a loop.
    alerts.runModalAlert("无法清空用户词库。");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "inkleaf: 无法清空用户词库。\n");
}

TEST(GtkWithoutDisplayTest, TheSavePanelAnswersCancelLaterFromTheMainLoop) {
    GtkSavePanelService panels(GtkSession::start());
    int calls = 0;
    std::optional<platform::SavePanelResult> answer;
    panels.beginSavePanel("ink-leaf-user-lexicon.tsv", [&](const platform::SavePanelResult& result) {
        ++calls;
        answer = result;
    });
    // The cancel answer goes through an idle callback, so nothing may have run inside
    // beginSavePanel.
    EXPECT_EQ(calls, 0);
    ASSERT_TRUE(testing::pumpUntil([&] { return calls > 0; }));
    // Drains what is left on the loop so that a second, unwanted call would show up in the count
    // below.
    testing::pumpPending();
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(answer->response, platform::ModalResponse::cancel);
    EXPECT_FALSE(answer->path.has_value());
}

TEST(GtkWithoutDisplayTest, TheWindowsDoNothing) {
    inkleaf::testing::FakeEnvironment env;
    GtkWindowPresenter presenter(GtkSession::start(), windows::WindowServices{env.store, env.notifications,
                                                                              env.application, env.alerts,
                                                                              env.workspace});
    presenter.showOnboarding();
    presenter.showPreferences();
    EXPECT_EQ(presenter.onboarding(), nullptr);
    EXPECT_EQ(presenter.preferences(), nullptr);
    // Neither controller was made, so no log entry and no settings file can appear.
    EXPECT_TRUE(env.log.entries().empty());
    EXPECT_FALSE(std::filesystem::exists(env.store.settingsURL()));
}

}  // namespace
}  // namespace inkleaf::gtk_host

int main(int argc, char** argv) {
    // Whatever the developer's session has, this process gets no display.
    for (const char* variable : {"DISPLAY", "WAYLAND_DISPLAY", "GDK_BACKEND", "BROADWAY_DISPLAY"}) {
        // Cleared before GTK is touched, since GtkSession::start reads the environment once and
        // gtk_init_check then finds no display.
        g_unsetenv(variable);
    }
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
