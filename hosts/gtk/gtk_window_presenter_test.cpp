// The presenter makes each window once, on first use, and shows that same window every time.
#include "gtk_window_presenter.h"

#include <gtest/gtest.h>

#include "fakes.h"
#include "gtk_test_support.h"
#include "settings_store.h"

namespace inkleaf::gtk_host {
namespace {

TEST(GtkWindowPresenterTest, MakesEachWindowOnFirstUseAndShowsTheSameOneAfterwards) {
    inkleaf::testing::ScratchFileLocations locations;
    InkleafSettingsStore settings(locations);
    inkleaf::testing::CallLog log;
    inkleaf::testing::FakeNotificationCenter notifications(log);
    inkleaf::testing::FakeApplication application(log);
    inkleaf::testing::FakeAlertPresenter alerts(log);
    inkleaf::testing::FakeWorkspace workspace(log);
    GtkWindowPresenter presenter(GtkSession::start(),
                                 windows::WindowServices{settings, notifications, application, alerts, workspace});
    EXPECT_EQ(presenter.preferences(), nullptr);
    EXPECT_EQ(presenter.onboarding(), nullptr);

    presenter.showOnboarding();
    ASSERT_NE(presenter.onboarding(), nullptr);
    EXPECT_EQ(presenter.preferences(), nullptr);
    windows::InkleafOnboardingWindowController* onboarding = presenter.onboarding();
    presenter.showPreferences();
    windows::InkleafPreferencesWindowController* preferences = presenter.preferences();
    ASSERT_NE(preferences, nullptr);
    EXPECT_TRUE(testing::pumpUntil([&] { return gtk_widget_get_mapped(GTK_WIDGET(preferences->window())); }));

    gtk_window_close(onboarding->window());
    presenter.showOnboarding();
    presenter.showPreferences();
    EXPECT_EQ(presenter.onboarding(), onboarding);
    EXPECT_EQ(presenter.preferences(), preferences);
    EXPECT_TRUE(gtk_widget_get_visible(GTK_WIDGET(onboarding->window())));
    // The preferences window made the settings file on its first showing.
    EXPECT_TRUE(std::filesystem::exists(settings.settingsURL()));
}

}  // namespace
}  // namespace inkleaf::gtk_host
