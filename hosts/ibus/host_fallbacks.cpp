#include "host_fallbacks.h"

#include <glib.h>
#include <spawn.h>
#include <syslog.h>

#include <cstdio>
#include <utility>

extern char** environ;

namespace inkleaf::ibus_host {

void StderrAlertPresenter::runModalAlert(const std::string& message) {
    std::fprintf(stderr, "inkleaf: %s\n", message.c_str());
    std::fflush(stderr);
    // The daemon hands the engine's standard error to /dev/null unless it runs verbose;
    // the session's log keeps the message. "%s": the message is never a format.
    syslog(LOG_USER | LOG_NOTICE, "%s", message.c_str());
}

void CancelledSavePanelService::beginSavePanel(const std::string&,
                                               std::function<void(const platform::SavePanelResult&)> completion) {
    application_.dispatchAsyncOnMain([completion = std::move(completion)] {
        completion(platform::SavePanelResult{platform::ModalResponse::cancel, std::nullopt});
    });
}

std::optional<pid_t> launchProgram(const std::vector<std::string>& argv) {
    if (argv.empty()) return std::nullopt;
    std::vector<char*> arguments;
    arguments.reserve(argv.size() + 1);
    for (const std::string& argument : argv) arguments.push_back(const_cast<char*>(argument.c_str()));
    arguments.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawnp(&pid, arguments[0], nullptr, nullptr, arguments.data(), environ) != 0) return std::nullopt;
    // The main context reaps the child, so an input method that lives for the whole
    // session leaves no zombies behind.
    g_child_watch_add(pid, [](GPid child, gint, gpointer) { g_spawn_close_pid(child); }, nullptr);
    return pid;
}

DesktopWorkspace::Launcher DesktopWorkspace::defaultLauncher() {
    return [](const std::vector<std::string>& argv) { return launchProgram(argv).has_value(); };
}

bool DesktopWorkspace::openFile(const std::filesystem::path& file) {
    return launch_({"xdg-open", file.string()});
}

bool DesktopWorkspace::openSettingsPane(platform::SettingsPane pane) {
    switch (pane) {
    case platform::SettingsPane::keyboardInputSources: return launch_({"gnome-control-center", "keyboard"});
    case platform::SettingsPane::inputMethodPreferences: return launch_({"ibus-setup"});
    }
    return false;
}

void NoWindowPresenter::showPreferences() {
    std::fprintf(stderr, "inkleaf: the preferences window is not available in this build\n");
}

void NoWindowPresenter::showOnboarding() {
    std::fprintf(stderr, "inkleaf: the setup window is not available in this build\n");
}

}  // namespace inkleaf::ibus_host
