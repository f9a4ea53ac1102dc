// The application's two windows on GTK: the process's one setup window and one preferences
// window, each made on first use and kept for the life of the presenter (the process).
#pragma once

#include <memory>

#include "gtk_session.h"
#include "onboarding_window_controller.h"
#include "preferences_window_controller.h"
#include "window_presenter.h"
#include "window_services.h"

namespace inkleaf::gtk_host {

class GtkWindowPresenter : public platform::WindowPresenter {
public:
    // `session` and every service must outlive the presenter. Make one per process.
    GtkWindowPresenter(const GtkSession& session, const windows::WindowServices& services)
        : session_(session), services_(services) {}

    // Without a display both do nothing (there is nowhere to show a window).
    void showPreferences() override;
    void showOnboarding() override;

    // The controllers made so far (null before first use), for tests.
    windows::InkleafPreferencesWindowController* preferences() const { return preferences_.get(); }
    windows::InkleafOnboardingWindowController* onboarding() const { return onboarding_.get(); }

private:
    const GtkSession& session_;
    const windows::WindowServices services_;
    std::unique_ptr<windows::InkleafPreferencesWindowController> preferences_;
    std::unique_ptr<windows::InkleafOnboardingWindowController> onboarding_;
};

}  // namespace inkleaf::gtk_host
