// The presenter makes each window once, on first use, and shows that same window every time.
#include "gtk_window_presenter.h"

#include <gtest/gtest.h>

#include "fake_environment.h"
#include "gtk_test_support.h"

namespace inkleaf::gtk_host {
namespace {

TEST(GtkWindowPresenterTest, MakesEachWindowOnFirstUseAndShowsTheSameOneAfterwards) {
    inkleaf::testing::FakeEnvironment env;
    GtkWindowPresenter presenter(GtkSession::start(), windows::WindowServices{env.store, env.notifications,
                                                                              env.application, env.alerts,
                                                                              env.workspace});
    // Before any show call neither controller exists, so constructing the presenter builds no
    // window.
    EXPECT_EQ(presenter.preferences(), nullptr);
    EXPECT_EQ(presenter.onboarding(), nullptr);

    presenter.showOnboarding();
    ASSERT_NE(presenter.onboarding(), nullptr);
    EXPECT_EQ(presenter.preferences(), nullptr);
    // The address is kept so the later calls can be checked to hand back this same object, not a
    // new one.
    windows::InkleafOnboardingWindowController* onboarding = presenter.onboarding();
    presenter.showPreferences();
    windows::InkleafPreferencesWindowController* preferences = presenter.preferences();
    ASSERT_NE(preferences, nullptr);
    // Mapping happens only when the main loop turns, so the test pumps until the window maps and
    // fails after the default limit.
    EXPECT_TRUE(testing::pumpUntil([&] { return gtk_widget_get_mapped(GTK_WIDGET(preferences->window())); }));

    // Closing must keep the controller, so that the next showOnboarding makes the same window
    // visible again.
    gtk_window_close(onboarding->window());
    presenter.showOnboarding();
    presenter.showPreferences();
    EXPECT_EQ(presenter.onboarding(), onboarding);
    EXPECT_EQ(presenter.preferences(), preferences);
    EXPECT_TRUE(gtk_widget_get_visible(GTK_WIDGET(onboarding->window())));
    // The preferences window made the settings file on its first showing.
    EXPECT_TRUE(std::filesystem::exists(env.store.settingsURL()));
}

}  // namespace
}  // namespace inkleaf::gtk_host
