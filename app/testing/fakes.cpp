/*
 * Implements the recording fakes declared in fakes.h. Each method turns its arguments into one
 * fixed-text entry on the shared CallLog, then returns a configured answer or keeps state that a
 * test reads back. The application fake holds dispatched blocks until run(), and the save-panel
 * fake holds its completion until finish(). The notification fake logs and then forwards to an
 * InProcessNotificationCenter, so handlers still fire. ScratchFileLocations creates a unique
 * temporary folder and deletes it on destruction, first restoring any permissions a test removed.
 */
#include "fakes.h"

#include <stdlib.h>

#include <system_error>
#include <utility>

#include "in_process_notification_center.h"

namespace inkleaf::testing {
namespace {

// Gives "LOC+LEN": {3, 2} gives "3+2", and {kNotFound, 0} gives "NotFound+0".
std::string describeRange(platform::TextRange range) {
    return describeLocation(range.location) + "+" + std::to_string(range.length);
}

// {"a","b"} gives "[a,b]" and an empty list gives "[]"; the texts are joined as they are, without
// escaping.
std::string joined(const std::vector<std::string>& texts) {
    std::string out = "[";
    for (std::size_t i = 0; i < texts.size(); ++i) {
        if (i > 0) out += ",";
        out += texts[i];
    }
    return out + "]";
}

}  // namespace

std::string describeLocation(std::int64_t location) {
    return location == platform::kNotFound ? "NotFound" : std::to_string(location);
}

void FakeTextClient::insertText(const std::string& text, platform::TextRange replacementRange) {
    log_.add("client.insertText(" + text + ", repl=" + describeRange(replacementRange) + ")");
    // Only the text is kept; the replacement range is logged but never applied to inserted_.
    inserted_ += text;
    // Committed text ends the composition, so the marked text is emptied on every insert.
    marked_.clear();
}

void FakeTextClient::setMarkedText(const std::string& text, platform::TextRange selectionRange,
                                   platform::TextRange replacementRange) {
    log_.add("client.setMarkedText(" + text + ", sel=" + describeRange(selectionRange) +
             ", repl=" + describeRange(replacementRange) + ")");
    // The whole marked text is replaced, and "" empties it; the selection and replacement ranges
    // are only logged.
    marked_ = text;
}

void FakeCandidatePanel::setDismissesAutomatically(bool dismisses) {
    log_.add(std::string("panel.setDismissesAutomatically(") + (dismisses ? "true" : "false") + ")");
}
void FakeCandidatePanel::setCandidateData(const std::vector<std::string>& texts) {
    log_.add("panel.setCandidateData(" + joined(texts) + ")");
}
void FakeCandidatePanel::updateCandidates() { log_.add("panel.updateCandidates()"); }
void FakeCandidatePanel::show(int locationHint) { log_.add("panel.show(" + std::to_string(locationHint) + ")"); }
void FakeCandidatePanel::hide() { log_.add("panel.hide()"); }

std::unique_ptr<platform::CandidatePanel> FakeInputMethodServer::makeCandidatePanel(int panelType) {
    log_.add("server.makeCandidatePanel(" + std::to_string(panelType) + ")");
    // The request is logged before the check, so a test sees it even when no panel is given.
    if (!givesPanels) return nullptr;
    return std::make_unique<FakeCandidatePanel>(log_);
}

bool FakeApplication::setActivationPolicy(platform::ActivationPolicy policy) {
    log_.add("app.setActivationPolicy(" + std::to_string(static_cast<int>(policy)) + ")");
    // Always reports success.
    return true;
}
void FakeApplication::activate(bool ignoringOtherApps) {
    log_.add(std::string("app.activate(ignoringOtherApps=") + (ignoringOtherApps ? "true" : "false") + ")");
}
void FakeApplication::dispatchAsyncOnMain(std::function<void()> block) {
    log_.add("app.dispatchAsyncOnMain()");
    // Blocks are only queued here, never run, until run() is called.
    queued_.push_back(std::move(block));
}
void FakeApplication::run() {
    log_.add("app.run()");
    std::vector<std::function<void()>> blocks;
    // Swapping first means a block that dispatches another during this run leaves it queued for
    // the next run().
    blocks.swap(queued_);
    for (auto& block : blocks) {
        log_.add("app.runBlock()");
        block();
    }
    if (onRun) onRun();
}

void FakeAlertPresenter::runModalAlert(const std::string& message) { log_.add("alert(" + message + ")"); }

void FakeSavePanelService::beginSavePanel(const std::string& proposedFileName,
                                          std::function<void(const platform::SavePanelResult&)> completion) {
    log_.add("savePanel.begin(" + proposedFileName + ")");
    // A second begin replaces an unfinished completion without ever calling it.
    pending_ = std::move(completion);
}
void FakeSavePanelService::finish(platform::ModalResponse response, std::optional<std::filesystem::path> path) {
    // pending_ is cleared before the call, so the completion may begin a new panel, and a second
    // finish() does nothing.
    auto completion = std::exchange(pending_, nullptr);
    if (completion) completion(platform::SavePanelResult{response, std::move(path)});
}

bool FakeWorkspace::openFile(const std::filesystem::path& file) {
    log_.add("workspace.openFile(" + file.string() + ")");
    return opensFiles;
}
bool FakeWorkspace::openSettingsPane(platform::SettingsPane pane) {
    const bool keyboard = pane == platform::SettingsPane::keyboardInputSources;
    log_.add(std::string("workspace.openSettingsPane(") +
             (keyboard ? "keyboardInputSources" : "inputMethodPreferences") + ")");
    return keyboard ? opensKeyboardPane : opensInputMethodPreferences;
}

void FakeWindowPresenter::showPreferences() { log_.add("windows.showPreferences()"); }
void FakeWindowPresenter::showOnboarding() { log_.add("windows.showOnboarding()"); }

FakeNotificationCenter::FakeNotificationCenter(CallLog& log)
    : log_(log), delivery_(std::make_unique<InProcessNotificationCenter>()) {}
FakeNotificationCenter::~FakeNotificationCenter() = default;

void FakeNotificationCenter::addObserver(const void* observer, const std::string& name, const void* sender,
                                         Handler handler) {
    log_.add("notifications.addObserver(" + name + ", " + (sender ? "sender" : "any") + ")");
    // observers_ counts calls, not registrations. Adding one observer twice and removing it once
    // leaves a count of 1, even though the delivering centre holds nothing for it.
    ++observers_;
    delivery_->addObserver(observer, name, sender, std::move(handler));
}
void FakeNotificationCenter::removeObserver(const void* observer) {
    log_.add("notifications.removeObserver()");
    if (observers_ > 0) --observers_;
    delivery_->removeObserver(observer);
}
void FakeNotificationCenter::post(const std::string& name, const void* sender) {
    log_.add("notifications.post(" + name + ")");
    delivery_->post(name, sender);
}
std::size_t FakeNotificationCenter::observerCount() const { return observers_; }

ScratchFileLocations::ScratchFileLocations() {
    // mkdtemp rewrites the trailing XXXXXX in place, which is why the pattern is a mutable string.
    // On failure it throws with errno.
    std::string pattern = (std::filesystem::temp_directory_path() / "inkleaf-test-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::system_error(errno, std::generic_category(), "mkdtemp");
    root_ = pattern;
}

ScratchFileLocations::~ScratchFileLocations() {
    std::error_code ignored;
    // Tests take permissions away to make writes fail; give them back so the folder goes.
    std::filesystem::permissions(root_, std::filesystem::perms::owner_all, ignored);
    // Every directory gets owner rwx back before remove_all, so its entries can be listed and
    // deleted. Errors go to `ignored`, so the destructor never throws.
    for (auto it = std::filesystem::recursive_directory_iterator(root_, ignored);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
        if (it->is_directory(ignored)) std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all, ignored);
    }
    std::filesystem::remove_all(root_, ignored);
}

std::optional<std::filesystem::path> ScratchFileLocations::resource(std::string_view name,
                                                                   std::string_view extension) const {
    if (!resourceFolder) return std::nullopt;
    std::filesystem::path file = *resourceFolder / (std::string(name) + "." + std::string(extension));
    std::error_code ignored;
    // A failed existence check counts as a missing file.
    if (!std::filesystem::exists(file, ignored)) return std::nullopt;
    return file;
}

}  // namespace inkleaf::testing
