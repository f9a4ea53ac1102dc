#include "input_controller.h"

#include <algorithm>
#include <utility>

#include "key_mapper.h"
#include "utf8_text.h"

namespace inkleaf {

std::shared_ptr<InkleafInputController> InkleafInputController::create(const ControllerServices& services,
                                                                       platform::InputMethodServer& server,
                                                                       platform::TextClient* client) {
    // The bridge comes first: it makes sure the settings file exists before anything
    // else of the controller is set up. A controller that cannot open one keeps none.
    std::unique_ptr<PinyinCoreBridge> core = PinyinCoreBridge::open(services.settings, services.engine);
    std::shared_ptr<InkleafInputController> controller(
        new InkleafInputController(services, client, std::move(core)));
    controller->candidatePanel_ = server.makeCandidatePanel(platform::kSingleColumnPanel);
    if (controller->candidatePanel_) controller->candidatePanel_->setDismissesAutomatically(true);
    // Observed for any sender: the preferences window posts it, and so does the menu of
    // any other controller.
    InkleafInputController* self = controller.get();
    services.notifications.addObserver(self, std::string(kInkleafSettingsChanged), nullptr,
                                       [self](const platform::Notification& notification) {
                                           // The menu's own post: this controller has reopened already.
                                           if (notification.sender == self) return;
                                           self->settingsChanged();
                                       });
    return controller;
}

InkleafInputController::InkleafInputController(const ControllerServices& services, platform::TextClient* client,
                                               std::unique_ptr<PinyinCoreBridge> core)
    : services_(services), core_(std::move(core)), client_(client) {}

InkleafInputController::~InkleafInputController() {
    // The composition is not reset and the panel not hidden here: the host has already
    // closed the session (inputControllerWillClose) when it tears a controller down.
    services_.notifications.removeObserver(this);
}

bool InkleafInputController::handleEvent(const platform::KeyEvent* event) {
    if (event == nullptr) return false;
    switch (event->type) {
    case platform::KeyEventType::keyDown:
        return handleKeyDown(*event);
    case platform::KeyEventType::flagsChanged:
        return handleFlagsChanged(*event);
    }
    return false;
}

std::vector<std::string> InkleafInputController::candidates() const {
    std::vector<std::string> texts;
    texts.reserve(currentCandidates_.size());
    for (const PinyinCandidate& candidate : currentCandidates_) texts.push_back(candidate.text);
    return texts;
}

bool InkleafInputController::handleKeyDown(const platform::KeyEvent& event) {
    // Any key pressed while Shift is down makes that Shift press part of a chord, not a tap.
    if (MacKeyMapper::isShiftDown(event)) pendingShiftToggle_ = false;
    std::optional<MappedKey> key = MacKeyMapper::mapKeyDown(event);
    if (!key || !shouldHandle(*key) || !core_) return false;
    std::optional<PinyinOutput> output = core_->feed(*key);
    if (!output) return false;
    apply(std::move(*output));
    return true;
}

bool InkleafInputController::handleFlagsChanged(const platform::KeyEvent& event) {
    if (!MacKeyMapper::isShiftKey(event) || MacKeyMapper::hasSystemModifier(event)) {
        pendingShiftToggle_ = false;
        return false;
    }
    if (MacKeyMapper::isShiftDown(event)) {
        pendingShiftToggle_ = true;
        return false;
    }
    if (!pendingShiftToggle_) return false;
    pendingShiftToggle_ = false;
    if (!core_) return false;
    std::optional<PinyinOutput> output = core_->feed(MacKeyMapper::shiftToggleEvent(event.timestamp));
    if (!output) return false;
    apply(std::move(*output));
    return true;
}

bool InkleafInputController::shouldHandle(const MappedKey& key) const {
    if (key.ctrl || key.alt || key.meta) return false;
    switch (key.keyCode) {
    case ImeKeyCodeValue::enter:
    case ImeKeyCodeValue::backspace:
    case ImeKeyCodeValue::escape:
    case ImeKeyCodeValue::pageUp:
    case ImeKeyCodeValue::pageDown:
    case ImeKeyCodeValue::arrowUp:
    case ImeKeyCodeValue::arrowDown:
    case ImeKeyCodeValue::digit:
        // Editing and selection keys belong to the client unless there is input to edit.
        return hasActiveInput();
    default:
        return true;
    }
}

void InkleafInputController::apply(PinyinOutput output) {
    // The order matters: the marked text is read back through composedString(), so the
    // current values are stored before the client is told anything.
    currentPreedit_ = std::move(output.preedit);
    currentCandidates_ = std::move(output.candidates);
    if (output.shouldCommit && !output.commitText.empty()) commitText(output.commitText);
    if (output.shouldUpdatePreedit) {
        if (!currentPreedit_.empty()) {
            updateComposition();
        } else {
            clearMarkedText();
        }
    }
    updateCandidatePanel(output.shouldShowCandidates && !currentCandidates_.empty());
}

void InkleafInputController::commitText(const std::string& text) {
    if (text.empty() || client_ == nullptr) return;
    client_->insertText(text, platform::TextRange{platform::kNotFound, 0});
}

void InkleafInputController::updateComposition() {
    // The marked text is the current preedit, with the caret at its end.
    if (client_ == nullptr) return;
    client_->setMarkedText(currentPreedit_,
                           platform::TextRange{static_cast<std::int64_t>(characterCount(currentPreedit_)), 0},
                           platform::TextRange{platform::kNotFound, 0});
}

void InkleafInputController::clearMarkedText() {
    if (client_ == nullptr) return;
    client_->setMarkedText("", platform::TextRange{0, 0}, platform::TextRange{platform::kNotFound, 0});
}

void InkleafInputController::updateCandidatePanel(bool visible) {
    if (!candidatePanel_) return;
    if (!visible) {
        candidatePanel_->hide();
        return;
    }
    candidatePanel_->setCandidateData(candidates());
    candidatePanel_->updateCandidates();
    candidatePanel_->show(platform::kPanelBelowInsertionPoint);
}

void InkleafInputController::candidateSelected(const std::optional<std::string>& chosen) {
    const std::string text = chosen.value_or("");
    // The first equal text wins: a page may list the same text from two sources.
    auto it = std::find_if(currentCandidates_.begin(), currentCandidates_.end(),
                           [&text](const PinyinCandidate& c) { return c.text == text; });
    if (it != currentCandidates_.end() && core_) {
        std::optional<PinyinOutput> output = core_->commitCandidate(it - currentCandidates_.begin());
        if (output) {
            apply(std::move(*output));
            return;
        }
    }
    commitText(text);
    resetComposition();
}

void InkleafInputController::commitComposition() {
    if (hasActiveInput() && core_) {
        // A synthetic Enter commits the typed letters as they stand; it is stamped with
        // the wall clock since it comes from no key event.
        const MappedKey enter{ImeKeyCodeValue::enter, "\n", false, false, false, false, false,
                              MacKeyMapper::millisecondsFromSeconds(services_.clock.secondsSince1970())};
        std::optional<PinyinOutput> output = core_->feed(enter);
        if (output) {
            apply(std::move(*output));
            return;
        }
    }
    resetComposition();
}

void InkleafInputController::resetComposition() {
    if (core_) core_->resetSession();  // its output is dropped: nothing is committed
    currentPreedit_.clear();
    currentCandidates_.clear();
    pendingShiftToggle_ = false;
    if (candidatePanel_) candidatePanel_->hide();
    clearMarkedText();
}

void InkleafInputController::activateServer() { pendingShiftToggle_ = false; }

void InkleafInputController::deactivateServer() { resetComposition(); }

void InkleafInputController::inputControllerWillClose() { resetComposition(); }

void InkleafInputController::settingsChanged() {
    resetComposition();
    if (core_) core_->reload();
}

}  // namespace inkleaf
