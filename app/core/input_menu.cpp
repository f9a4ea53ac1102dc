// The input method's menu and its five actions.
#include <memory>
#include <string>

#include "input_controller.h"

namespace inkleaf {
namespace {

constexpr const char* kMenuTitle = "墨笺";
constexpr const char* kExportFileName = "ink-leaf-user-lexicon.tsv";

platform::MenuItem actionItem(const char* title, std::string_view action) {
    return platform::MenuItem{platform::MenuItem::Kind::action, title, std::string(action), "",
                              platform::MenuItem::State::notSet};
}

}  // namespace

platform::Menu InkleafInputController::menu() const {
    platform::Menu menu{kMenuTitle, {}};
    menu.items.push_back(actionItem("偏好设置...", MenuAction::openPreferences));
    menu.items.push_back(platform::MenuItem::separator());
    platform::MenuItem privacy = actionItem("严格隐私模式", MenuAction::toggleStrictPrivacyMode);
    // Read from the file now: the menu is built anew on every request and caches nothing.
    privacy.state = services_.settings.isStrictPrivacyModeEnabled() ? platform::MenuItem::State::on
                                                                    : platform::MenuItem::State::off;
    menu.items.push_back(privacy);
    menu.items.push_back(platform::MenuItem::separator());
    menu.items.push_back(actionItem("清空用户词库", MenuAction::clearUserLexicon));
    menu.items.push_back(actionItem("导出用户词库...", MenuAction::exportUserLexicon));
    menu.items.push_back(actionItem("打开设置文件", MenuAction::openSettingsFile));
    return menu;
}

bool InkleafInputController::performMenuAction(std::string_view selector) {
    if (selector == MenuAction::openPreferences) {
        openPreferences();
    } else if (selector == MenuAction::toggleStrictPrivacyMode) {
        toggleStrictPrivacyMode();
    } else if (selector == MenuAction::clearUserLexicon) {
        clearUserLexicon();
    } else if (selector == MenuAction::exportUserLexicon) {
        exportUserLexicon();
    } else if (selector == MenuAction::openSettingsFile) {
        openSettingsFile();
    } else {
        return false;
    }
    return true;
}

void InkleafInputController::openPreferences() { services_.windows.showPreferences(); }

void InkleafInputController::toggleStrictPrivacyMode() {
    // The new value comes from the file, not from the check mark the user saw.
    const bool enable = !services_.settings.isStrictPrivacyModeEnabled();
    if (!services_.settings.setStrictPrivacyMode(enable)) {
        showSettingsAlert("无法更新设置。");
        return;
    }
    resetComposition();
    const bool reopened = core_ && core_->reload();
    // Every other client reopens its engine too: the switch has just promised the user
    // that learning stops, and an engine keeps the settings it was opened with. This
    // controller already has; it ignores its own post (settingsChanged).
    services_.notifications.post(std::string(kInkleafSettingsChanged), this);
    if (!reopened) {
        showSettingsAlert("无法重新加载墨笺拼音。");
        return;
    }
    showSettingsAlert(enable ? "严格隐私模式已开启。" : "严格隐私模式已关闭。");
}

void InkleafInputController::clearUserLexicon() {
    resetComposition();  // no confirmation is asked
    const bool cleared = core_ && core_->clearUserLexicon();
    showSettingsAlert(cleared ? "用户词库已清空。" : "无法清空用户词库。");
}

void InkleafInputController::exportUserLexicon() {
    services_.application.activate(true);
    // The panel may outlive this controller (its client can close meanwhile): the
    // completion holds it weakly and drops the answer when it is gone.
    std::weak_ptr<InkleafInputController> weakSelf = weak_from_this();
    services_.savePanels.beginSavePanel(kExportFileName, [weakSelf](const platform::SavePanelResult& result) {
        if (result.response != platform::ModalResponse::ok || !result.path) return;
        std::shared_ptr<InkleafInputController> self = weakSelf.lock();
        if (!self) return;
        const bool exported = self->core_ && self->core_->exportUserLexicon(result.path->string());
        self->showSettingsAlert(exported ? "用户词库已导出。" : "无法导出用户词库。");
    });
}

void InkleafInputController::openSettingsFile() {
    if (!services_.settings.ensureSettingsFile()) {
        showSettingsAlert("无法创建设置文件。");
        return;
    }
    // Whether a viewer could be launched is not reported: the file exists either way.
    services_.workspace.openFile(services_.settings.settingsURL());
}

void InkleafInputController::showSettingsAlert(const std::string& message) {
    // The input method runs in the background; without this the alert would open
    // behind the window the user is typing in.
    services_.application.activate(true);
    services_.alerts.runModalAlert(message);
}

}  // namespace inkleaf
