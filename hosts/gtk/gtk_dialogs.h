// The alert and the save dialog on GTK 4.
#pragma once

#include <filesystem>
#include <functional>
#include <string>

#include "dialogs.h"
#include "gtk_session.h"

namespace inkleaf::gtk_host {

// A modal message window holding the message and one default button ("OK" in the user's
// language); runModalAlert returns when it is dismissed by the button, Enter, Escape or the
// window's close control, or when other code hides or destroys the window unanswered.
//
// While it waits it runs a nested main loop on the default main context, so the rest of the
// process keeps working: the input-method framework's requests are served (other clients
// keep typing) and a second alert can open on top. Whatever calls runModalAlert must
// therefore expect other main-loop work to run before it returns, and must keep alive
// anything it touches afterwards.
//
// Without a display: writes the message to standard error and returns at once.
class GtkAlertPresenter : public platform::AlertPresenter {
public:
    // `session` must outlive the presenter.
    explicit GtkAlertPresenter(const GtkSession& session) : session_(session) {}
    void runModalAlert(const std::string& message) override;

private:
    const GtkSession& session_;
};

// The folder a save dialog starts in: the user's documents folder, else the home folder.
std::filesystem::path defaultSaveFolder();

// The platform's save dialog proposing the given file name, neither modal nor attached to
// a window. The completion always runs later, from the main loop and never inside
// beginSavePanel, exactly once: `ok` with the chosen file's local path, or `cancel` when the
// user cancels or closes the dialog (or chooses a place that has no local path).
//
// Without a display: no dialog; the completion runs with `cancel` on the main loop's next
// turn.
class GtkSavePanelService : public platform::SavePanelService {
public:
    // `session` must outlive the service. A dialog left open when the service is destroyed
    // still answers its completion. The dialog starts in `startingFolder` (GTK would start in
    // the process's working folder, which means nothing to the user of an input method).
    explicit GtkSavePanelService(const GtkSession& session, std::filesystem::path startingFolder = defaultSaveFolder())
        : session_(session), startingFolder_(std::move(startingFolder)) {}
    void beginSavePanel(const std::string& proposedFileName,
                        std::function<void(const platform::SavePanelResult&)> completion) override;

private:
    const GtkSession& session_;
    const std::filesystem::path startingFolder_;
};

}  // namespace inkleaf::gtk_host
