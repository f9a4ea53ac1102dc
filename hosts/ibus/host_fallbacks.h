// What the IBus host does for alerts, the save panel, opening files and the windows
// until it has windows of its own. Kept apart so the windowed versions can replace
// these one by one.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "application.h"
#include "dialogs.h"
#include "window_presenter.h"
#include "workspace.h"

namespace inkleaf::ibus_host {

// Writes each message as one line to standard error and to the system log (the
// journal, on a systemd desktop) and returns at once.
class StderrAlertPresenter : public platform::AlertPresenter {
public:
    void runModalAlert(const std::string& message) override;
};

// There is no save panel to show: every panel ends cancelled, on a later turn of the
// main loop (never inside beginSavePanel).
class CancelledSavePanelService : public platform::SavePanelService {
public:
    explicit CancelledSavePanelService(platform::Application& application) : application_(application) {}
    void beginSavePanel(const std::string& proposedFileName,
                        std::function<void(const platform::SavePanelResult&)> completion) override;

private:
    platform::Application& application_;
};

// Starts `argv` (argv[0] looked up on PATH) with no shell between, so every element
// reaches the program as one argument whatever it holds. The child is reaped by the
// default main context when it ends. Gives its pid, or nullopt when it could not start.
std::optional<pid_t> launchProgram(const std::vector<std::string>& argv);

// Opens files and desktop settings through the desktop's own launchers.
class DesktopWorkspace : public platform::Workspace {
public:
    using Launcher = std::function<bool(const std::vector<std::string>& argv)>;
    // `launch` starts a program and tells whether it started; launchProgram by default.
    explicit DesktopWorkspace(Launcher launch = defaultLauncher()) : launch_(std::move(launch)) {}
    // xdg-open with the path as its one argument.
    bool openFile(const std::filesystem::path& file) override;
    // The desktop's keyboard settings (GNOME's) or IBus's own preferences.
    bool openSettingsPane(platform::SettingsPane pane) override;

private:
    static Launcher defaultLauncher();
    Launcher launch_;
};

// No windows yet: each request is noted on standard error and nothing is shown.
class NoWindowPresenter : public platform::WindowPresenter {
public:
    void showPreferences() override;
    void showOnboarding() override;
};

}  // namespace inkleaf::ibus_host
