/*
 * Shows the preferences or setup window through a controller made on first use and reused
 * afterwards; without a display both calls return before making anything.
 */
#include "gtk_window_presenter.h"

namespace inkleaf::gtk_host {

void GtkWindowPresenter::showPreferences() {
    if (!session_.hasDisplay()) return;
    if (!preferences_) preferences_ = std::make_unique<windows::InkleafPreferencesWindowController>(services_);
    preferences_->showPreferences();
}

void GtkWindowPresenter::showOnboarding() {
    if (!session_.hasDisplay()) return;
    if (!onboarding_) onboarding_ = std::make_unique<windows::InkleafOnboardingWindowController>(services_);
    onboarding_->showOnboarding();
}

}  // namespace inkleaf::gtk_host
