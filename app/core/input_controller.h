// The input controller: one per client input session. Key events from the host meet
// the engine here, and the engine's outputs reach the client and the candidate panel.
// The input method's menu and its actions belong to the controller as well.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "application.h"
#include "candidate_panel.h"
#include "clock.h"
#include "dialogs.h"
#include "engine_bridge.h"
#include "input_method_server.h"
#include "key_event.h"
#include "menu.h"
#include "notification_center.h"
#include "settings_store.h"
#include "text_client.h"
#include "window_presenter.h"
#include "workspace.h"

namespace inkleaf {

// The process-wide services every controller uses; all must outlive the controllers.
struct ControllerServices {
    const InkleafSettingsStore& settings;
    const EngineLibrary& engine;
    platform::NotificationCenter& notifications;
    platform::Application& application;
    platform::AlertPresenter& alerts;
    platform::SavePanelService& savePanels;
    platform::Workspace& workspace;
    platform::WindowPresenter& windows;
    platform::Clock& clock;
};

// The menu's action selectors, as the host hands them back.
namespace MenuAction {
inline constexpr std::string_view openPreferences = "openPreferences:";
inline constexpr std::string_view toggleStrictPrivacyMode = "toggleStrictPrivacyMode:";
inline constexpr std::string_view clearUserLexicon = "clearUserLexicon:";
inline constexpr std::string_view exportUserLexicon = "exportUserLexicon:";
inline constexpr std::string_view openSettingsFile = "openSettingsFile:";
}  // namespace MenuAction

class InkleafInputController : public std::enable_shared_from_this<InkleafInputController> {
public:
    // Opens an engine bridge (a controller without one leaves every key to the client
    // for its whole life), makes its candidate panel through `server`, and observes the
    // settings-changed notification. `client` may be null (nothing is inserted then);
    // `server` and `client` must outlive the controller.
    static std::shared_ptr<InkleafInputController> create(const ControllerServices& services,
                                                         platform::InputMethodServer& server,
                                                         platform::TextClient* client);
    ~InkleafInputController();
    InkleafInputController(const InkleafInputController&) = delete;
    InkleafInputController& operator=(const InkleafInputController&) = delete;

    // True when the event was consumed (the client must not see it).
    bool handleEvent(const platform::KeyEvent* event);
    // The event kinds the controller wants: key down and flags changed.
    static constexpr std::uint64_t recognizedEvents() { return 0x1400; }
    // The marked text the client shows; "" when there is none.
    std::string composedString() const { return currentPreedit_; }
    // The texts of the current candidate page, in order.
    std::vector<std::string> candidates() const;
    // The user chose `text` in the candidate panel (nullopt: nothing given).
    void candidateSelected(const std::optional<std::string>& text);
    // The framework asks for the composition to be committed (e.g. the client is
    // about to change focus or reset).
    void commitComposition();
    void activateServer();
    void deactivateServer();
    void inputControllerWillClose();

    // A new menu on every call; the strict-privacy check mark is read from the
    // settings file now.
    platform::Menu menu() const;
    // Runs the menu action with this selector; false when there is no such action.
    bool performMenuAction(std::string_view selector);

private:
    InkleafInputController(const ControllerServices& services, platform::TextClient* client,
                           std::unique_ptr<PinyinCoreBridge> core);

    bool handleKeyDown(const platform::KeyEvent& event);
    bool handleFlagsChanged(const platform::KeyEvent& event);
    // Something is being composed or chosen: the last output left a preedit or
    // candidates (predictions with an empty preedit count).
    bool hasActiveInput() const { return !currentPreedit_.empty() || !currentCandidates_.empty(); }
    bool shouldHandle(const MappedKey& key) const;
    void apply(PinyinOutput output);
    void commitText(const std::string& text);
    void updateComposition();
    void clearMarkedText();
    void updateCandidatePanel(bool visible);
    void resetComposition();
    void settingsChanged();

    void openPreferences();
    void toggleStrictPrivacyMode();
    void clearUserLexicon();
    void exportUserLexicon();
    void openSettingsFile();
    void showSettingsAlert(const std::string& message);

    const ControllerServices services_;
    const std::unique_ptr<PinyinCoreBridge> core_;
    std::unique_ptr<platform::CandidatePanel> candidatePanel_;
    platform::TextClient* const client_;
    std::string currentPreedit_;
    std::vector<PinyinCandidate> currentCandidates_;
    bool pendingShiftToggle_ = false;
};

}  // namespace inkleaf
