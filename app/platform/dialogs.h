// Modal alerts and the save panel.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace inkleaf::platform {

class AlertPresenter {
public:
    virtual ~AlertPresenter() = default;
    // Shows a modal alert whose message text is `message`, with the single default
    // button, and returns when the user has dismissed it. A host that cannot show
    // one (no display) returns at once.
    virtual void runModalAlert(const std::string& message) = 0;
};

enum class ModalResponse : int { cancel = 0, ok = 1 };

struct SavePanelResult {
    ModalResponse response = ModalResponse::cancel;
    std::optional<std::filesystem::path> path;  // the chosen file when the response is ok
};

class SavePanelService {
public:
    virtual ~SavePanelService() = default;
    // Starts a new save panel proposing `proposedFileName` and returns at once; not a
    // sheet and not modal. `completion` runs later, on the main thread, exactly once
    // (with `cancel` when the panel cannot be shown).
    virtual void beginSavePanel(const std::string& proposedFileName,
                                std::function<void(const SavePanelResult&)> completion) = 0;
};

}  // namespace inkleaf::platform
