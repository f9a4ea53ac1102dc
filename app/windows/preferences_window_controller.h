// The preferences window: three switches over the settings file, the file's path, and buttons to
// open the file and to reload it.
#pragma once

#include <gtk/gtk.h>

#include "wharf_toggle.h"
#include "window_services.h"

namespace inkleaf::windows {

// The settings file is the only record of the three switches: the window keeps no copy and reads
// the file again when it is made, when it is shown, after each switch click and on reload. Every
// change goes through the settings store; every successful change, and every reload, is
// announced with "InkleafSettingsChanged" (the controller as the sender), on which the input
// controllers reopen their engines.
//
// Made once per process (the GTK window presenter makes it on first use and keeps it); tests make
// their own. The window is built once, hides when closed and is shown again by
// showPreferences(). Main thread only, after GTK has a display.
class InkleafPreferencesWindowController {
public:
    static constexpr int kContentWidth = 468;
    // The height the window is made with before it is fitted to its content.
    static constexpr int kInitialContentHeight = 452;
    static constexpr int kContentInsetTop = 24;
    static constexpr int kContentInsetBottom = 24;

    // Builds the window (not shown) and fills it from the settings file, creating the file when
    // it is missing. `services` must outlive the controller.
    explicit InkleafPreferencesWindowController(const WindowServices& services);
    // Destroys the window; a click still on its way does nothing.
    ~InkleafPreferencesWindowController();
    InkleafPreferencesWindowController(const InkleafPreferencesWindowController&) = delete;
    InkleafPreferencesWindowController& operator=(const InkleafPreferencesWindowController&) = delete;

    // Re-reads the file, activates the application, shows the window, centres it and brings it
    // to the front.
    void showPreferences();

    // The primary button: makes sure the settings file exists (else the alert "无法创建设置文件。")
    // and opens it in the desktop's application for it; whether that opened is not reported.
    void openSettingsFile();
    // The ghost button: re-reads the file and posts "InkleafSettingsChanged", every time.
    void reloadButtonPressed();

    // For tests: the window and the views that later operations change.
    GtkWindow* window() const noexcept { return window_; }
    WharfToggle* strictPrivacyToggle() const noexcept { return strictPrivacyToggle_; }
    WharfToggle* predictionToggle() const noexcept { return predictionToggle_; }
    WharfToggle* learningToggle() const noexcept { return learningToggle_; }
    GtkLabel* learningTitleLabel() const noexcept { return learningTitleLabel_; }
    GtkLabel* learningDetailLabel() const noexcept { return learningDetailLabel_; }
    GtkLabel* settingsPathLabel() const noexcept { return settingsPathLabel_; }
    GtkWidget* settingsPathIcon() const noexcept { return settingsPathIcon_; }

private:
    void buildContent();
    void fitHeightToContent();
    GtkWidget* makeSettingsCard();
    GtkWidget* makeSettingRow(GtkLabel* title, GtkLabel* detail, WharfToggle* toggle);
    GtkWidget* makePathSection();
    // Fills the switches and the path from the file as it reads now. Writes nothing (except a
    // missing file's defaults), posts nothing.
    void reloadFromSettings();
    // The switches' action: writes all three keys as shown, re-reads, then posts or alerts.
    void commitSettings();
    void setLearningEnabled(bool enabled);
    void showAlert(const char* message);

    const WindowServices services_;
    GtkWindow* window_ = nullptr;
    GSimpleActionGroup* actions_ = nullptr;
    WharfToggle* strictPrivacyToggle_ = nullptr;
    WharfToggle* predictionToggle_ = nullptr;
    WharfToggle* learningToggle_ = nullptr;
    GtkLabel* learningTitleLabel_ = nullptr;
    GtkLabel* learningDetailLabel_ = nullptr;
    GtkLabel* settingsPathLabel_ = nullptr;
    GtkWidget* settingsPathIcon_ = nullptr;
};

}  // namespace inkleaf::windows
