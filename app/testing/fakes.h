// Recording fakes of every seam interface. Each appends what it was asked to one
// shared CallLog, in a fixed textual form, so a test compares whole call sequences.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "application.h"
#include "call_log.h"
#include "candidate_panel.h"
#include "clock.h"
#include "dialogs.h"
#include "file_locations.h"
#include "input_method_server.h"
#include "notification_center.h"
#include "text_client.h"
#include "window_presenter.h"
#include "workspace.h"

namespace inkleaf::testing {

// "NotFound" for kNotFound, else the number.
std::string describeLocation(std::int64_t location);

// Logs "client.insertText(TEXT, repl=LOC+LEN)" and
// "client.setMarkedText(TEXT, sel=LOC+LEN, repl=LOC+LEN)".
class FakeTextClient : public platform::TextClient {
public:
    explicit FakeTextClient(CallLog& log) : log_(log) {}
    void insertText(const std::string& text, platform::TextRange replacementRange) override;
    void setMarkedText(const std::string& text, platform::TextRange selectionRange,
                       platform::TextRange replacementRange) override;
    // What the client's document holds: every inserted text, in order.
    const std::string& insertedText() const { return inserted_; }
    const std::string& markedText() const { return marked_; }

private:
    CallLog& log_;
    std::string inserted_;
    std::string marked_;
};

// Logs "panel.setDismissesAutomatically(true)", "panel.setCandidateData([a,b])",
// "panel.updateCandidates()", "panel.show(2)", "panel.hide()".
class FakeCandidatePanel : public platform::CandidatePanel {
public:
    explicit FakeCandidatePanel(CallLog& log) : log_(log) {}
    void setDismissesAutomatically(bool dismisses) override;
    void setCandidateData(const std::vector<std::string>& texts) override;
    void updateCandidates() override;
    void show(int locationHint) override;
    void hide() override;

private:
    CallLog& log_;
};

// Logs "server.makeCandidatePanel(TYPE)"; gives FakeCandidatePanels on the same log,
// or null when `givesPanels` is false.
class FakeInputMethodServer : public platform::InputMethodServer {
public:
    explicit FakeInputMethodServer(CallLog& log) : log_(log) {}
    std::unique_ptr<platform::CandidatePanel> makeCandidatePanel(int panelType) override;
    bool givesPanels = true;

private:
    CallLog& log_;
};

// Logs "app.setActivationPolicy(N)", "app.activate(ignoringOtherApps=true)",
// "app.dispatchAsyncOnMain()", "app.run()" and "app.runBlock()" for each queued block
// that run() performs. run() runs the queued blocks, then `onRun` (if set), then returns.
class FakeApplication : public platform::Application {
public:
    explicit FakeApplication(CallLog& log) : log_(log) {}
    bool setActivationPolicy(platform::ActivationPolicy policy) override;
    void activate(bool ignoringOtherApps) override;
    void dispatchAsyncOnMain(std::function<void()> block) override;
    void run() override;
    std::function<void()> onRun;

private:
    CallLog& log_;
    std::vector<std::function<void()>> queued_;
};

// Logs "alert(MESSAGE)".
class FakeAlertPresenter : public platform::AlertPresenter {
public:
    explicit FakeAlertPresenter(CallLog& log) : log_(log) {}
    void runModalAlert(const std::string& message) override;

private:
    CallLog& log_;
};

// Logs "savePanel.begin(NAME)" and keeps the completion; finish() answers the panel
// the way the user would, later.
class FakeSavePanelService : public platform::SavePanelService {
public:
    explicit FakeSavePanelService(CallLog& log) : log_(log) {}
    void beginSavePanel(const std::string& proposedFileName,
                        std::function<void(const platform::SavePanelResult&)> completion) override;
    bool hasOpenPanel() const { return static_cast<bool>(pending_); }
    // Runs the pending completion once.
    void finish(platform::ModalResponse response, std::optional<std::filesystem::path> path);

private:
    CallLog& log_;
    std::function<void(const platform::SavePanelResult&)> pending_;
};

// Logs "workspace.openFile(PATH)" and "workspace.openSettingsPane(keyboardInputSources)"
// (or inputMethodPreferences); answers with the configured results.
class FakeWorkspace : public platform::Workspace {
public:
    explicit FakeWorkspace(CallLog& log) : log_(log) {}
    bool openFile(const std::filesystem::path& file) override;
    bool openSettingsPane(platform::SettingsPane pane) override;
    bool opensFiles = true;
    bool opensKeyboardPane = true;
    bool opensInputMethodPreferences = true;

private:
    CallLog& log_;
};

// Logs "windows.showPreferences()" and "windows.showOnboarding()".
class FakeWindowPresenter : public platform::WindowPresenter {
public:
    explicit FakeWindowPresenter(CallLog& log) : log_(log) {}
    void showPreferences() override;
    void showOnboarding() override;

private:
    CallLog& log_;
};

// A working in-process centre that also logs "notifications.addObserver(NAME, any)",
// "notifications.removeObserver()" and "notifications.post(NAME)".
class FakeNotificationCenter : public platform::NotificationCenter {
public:
    explicit FakeNotificationCenter(CallLog& log);
    ~FakeNotificationCenter() override;
    void addObserver(const void* observer, const std::string& name, const void* sender, Handler handler) override;
    void removeObserver(const void* observer) override;
    void post(const std::string& name, const void* sender) override;
    std::size_t observerCount() const;

private:
    CallLog& log_;
    std::unique_ptr<platform::NotificationCenter> delivery_;
    std::size_t observers_ = 0;
};

// Fixed clocks the test sets.
class FakeClock : public platform::Clock {
public:
    double secondsSinceStartup() const override { return startup; }
    double secondsSince1970() const override { return wallClock; }
    double startup = 100.0;
    double wallClock = 1'700'000'000.5;
};

// A fresh scratch folder, removed at destruction, standing in for the user's data
// folder. No installed resource and no source-tree template unless a test sets them.
class ScratchFileLocations : public platform::FileLocations {
public:
    ScratchFileLocations();
    ~ScratchFileLocations() override;
    ScratchFileLocations(const ScratchFileLocations&) = delete;
    ScratchFileLocations& operator=(const ScratchFileLocations&) = delete;

    const std::filesystem::path& root() const { return root_; }
    std::filesystem::path userDataFolder() const override { return root_ / "data"; }
    // resourceFolder / (name + "." + extension), when the folder is set and the file exists.
    std::optional<std::filesystem::path> resource(std::string_view name, std::string_view extension) const override;
    std::optional<std::filesystem::path> sourceTreeTemplate() const override { return sourceTemplate; }

    std::optional<std::filesystem::path> resourceFolder;
    std::optional<std::filesystem::path> sourceTemplate;

private:
    std::filesystem::path root_;
};

}  // namespace inkleaf::testing
