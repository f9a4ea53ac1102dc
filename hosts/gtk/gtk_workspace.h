// Opening files and desktop settings with GIO: desktop entries and argument vectors, never a
// shell, so a path reaches the launched program as one argument whatever characters it holds.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "gtk_session.h"
#include "workspace.h"

namespace inkleaf::gtk_host {

// One way to open a settings pane.
struct PaneLauncher {
    enum class Kind {
        desktopEntry,  // `words[0]` is a desktop-entry id ("gnome-keyboard-panel.desktop")
        program,       // `words` is an argument vector; its program is looked up on PATH
    };
    Kind kind = Kind::desktopEntry;
    std::vector<std::string> words;
};

// The launchers of each pane, tried in order until one starts.
struct PaneLaunchers {
    std::vector<PaneLauncher> keyboardInputSources;
    std::vector<PaneLauncher> inputMethodPreferences;
};

// The desktops' own entries: GNOME Settings' and KDE System Settings' keyboard pages (where
// input sources are added), then GNOME Settings by its command; IBus's preferences by their
// current and older entry ids, then by command.
PaneLaunchers defaultPaneLaunchers();

class GtkWorkspace : public platform::Workspace {
public:
    // `session` must outlive the workspace. Works with and without a display (without one,
    // the launched program gets no display either and may well fail to start).
    explicit GtkWorkspace(const GtkSession& session, PaneLaunchers launchers = defaultPaneLaunchers())
        : session_(session), launchers_(std::move(launchers)) {}

    // Launches the application the desktop associates with the file's type, handing it the
    // file. False when the file's type has no application, or it could not be started.
    bool openFile(const std::filesystem::path& file) override;
    // Tries the pane's launchers in order and stops at the first that starts. False when
    // none did (an entry that is not installed, a program not on PATH, a failed start).
    bool openSettingsPane(platform::SettingsPane pane) override;

private:
    bool launch(const PaneLauncher& launcher) const;
    // A launch context for this display (startup notification, the right screen), or a
    // plain one without a display; the user's own environment restored. Unref it.
    GAppLaunchContext* makeLaunchContext() const;

    const GtkSession& session_;
    const PaneLaunchers launchers_;
};

}  // namespace inkleaf::gtk_host
