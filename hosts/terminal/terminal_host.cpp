#include "terminal_host.h"

#include <stdlib.h>
#include <unistd.h>

#include <charconv>
#include <filesystem>
#include <system_error>
#include <utility>
#include <vector>

namespace inkleaf::terminal {
namespace {

namespace ModifierFlag = platform::ModifierFlag;
namespace VirtualKey = platform::VirtualKey;

constexpr std::string_view kClearFromLineStart = "\r\x1b[J";
constexpr std::string_view kBanner =
    "Inkleaf 墨笺: type pinyin.  Ctrl-T Shift tap (中/英)  Ctrl-O menu  Ctrl-C quit";

bool hasSystemModifier(const platform::KeyEvent& event) {
    return (event.modifierFlags & (ModifierFlag::control | ModifierFlag::option | ModifierFlag::command)) != 0;
}

// Text a document can show: not a control character and not one of the desktop's
// private-use function-key characters (U+F700..U+F8FF: the arrows, the page keys).
bool isPrintable(std::string_view characters) {
    if (characters.empty()) return false;
    const auto first = static_cast<unsigned char>(characters[0]);
    if (first < 0x20 || first == 0x7f) return false;
    const bool functionKey = characters.size() == 3 && first == 0xEF &&
                             static_cast<unsigned char>(characters[1]) >= 0x9C &&
                             static_cast<unsigned char>(characters[1]) <= 0xA3;
    return !functionKey;
}

// Terminal output needs "\r\n" in raw mode; messages may hold bare line feeds.
std::string withCarriageReturns(std::string_view text) {
    std::string out;
    for (char c : text) {
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

// The path a user typed at the save prompt, made absolute as a save panel gives it:
// "~/" stands for the home folder, a relative path is taken from the current folder.
std::filesystem::path chosenPath(const std::string& typed) {
    std::filesystem::path path = typed;
    if (typed == "~" || typed.starts_with("~/")) {
        if (const char* home = getenv("HOME"); home != nullptr && home[0] == '/') {
            path = std::filesystem::path(home) / typed.substr(typed.size() > 1 ? 2 : 1);
        }
    }
    std::error_code error;
    std::filesystem::path absolute = std::filesystem::absolute(path, error);
    return error ? path : absolute;
}

bool isBlank(std::string_view text) { return text.find_first_not_of(" \t") == std::string_view::npos; }

}  // namespace

// The main loop is the terminal's key loop; the main queue runs between keys.
class TerminalHost::Application : public platform::Application {
public:
    explicit Application(TerminalHost& host) : host_(host) {}
    bool setActivationPolicy(platform::ActivationPolicy) override { return true; }  // nothing to show or hide
    void activate(bool) override {}  // the terminal is in front while the user types in it
    void dispatchAsyncOnMain(std::function<void()> block) override { host_.mainQueue_.push_back(std::move(block)); }
    void run() override { host_.run(); }

private:
    TerminalHost& host_;
};

class TerminalHost::Alerts : public platform::AlertPresenter {
public:
    explicit Alerts(TerminalHost& host) : host_(host) {}
    void runModalAlert(const std::string& message) override { host_.alert(message); }

private:
    TerminalHost& host_;
};

// The save panel is a prompt; it is asked from the main loop, after the action that
// began it has returned, as a panel's answer comes later.
class TerminalHost::SavePanels : public platform::SavePanelService {
public:
    explicit SavePanels(TerminalHost& host) : host_(host) {}
    void beginSavePanel(const std::string& proposedFileName,
                        std::function<void(const platform::SavePanelResult&)> completion) override {
        host_.application_->dispatchAsyncOnMain(
            [host = &host_, proposedFileName, completion = std::move(completion)] {
                completion(host->askSavePath(proposedFileName));
            });
    }

private:
    TerminalHost& host_;
};

// Nothing is launched from a terminal: the host shows where the file is instead. No
// shell is involved anywhere.
class TerminalHost::Workspace : public platform::Workspace {
public:
    explicit Workspace(TerminalHost& host) : host_(host) {}
    bool openFile(const std::filesystem::path& file) override {
        host_.notice("Open this file in your editor: " + file.string());
        return false;
    }
    bool openSettingsPane(platform::SettingsPane) override { return false; }

private:
    TerminalHost& host_;
};

class TerminalHost::Windows : public platform::WindowPresenter {
public:
    explicit Windows(TerminalHost& host) : host_(host) {}
    void showPreferences() override {
        host_.notice("The preferences window needs the desktop. Here, use the menu (Ctrl-O) or edit the settings file.");
    }
    void showOnboarding() override { host_.notice("The setup window needs the desktop."); }

private:
    TerminalHost& host_;
};

TerminalHost::TerminalHost(int inputFd, int outputFd, int messageFd)
    : inputFd_(inputFd),
      outputFd_(outputFd),
      messageFd_(messageFd),
      interactive_(isatty(inputFd) == 1),
      reader_(inputFd, interactive_),
      document_([this](const std::string& line) { lineFinished(line); }),
      settings_(locations_),
      application_(std::make_unique<Application>(*this)),
      alerts_(std::make_unique<Alerts>(*this)),
      savePanels_(std::make_unique<SavePanels>(*this)),
      workspace_(std::make_unique<Workspace>(*this)),
      windows_(std::make_unique<Windows>(*this)),
      services_(std::make_unique<ControllerServices>(ControllerServices{
          settings_, EngineLibrary::linked(), notifications_, *application_, *alerts_, *savePanels_, *workspace_,
          *windows_, clock_})) {}

TerminalHost::~TerminalHost() = default;

platform::Application& TerminalHost::application() { return *application_; }
platform::WindowPresenter& TerminalHost::windows() { return *windows_; }

std::unique_ptr<platform::InputMethodServer> TerminalHost::makeInputMethodServer(std::string_view,
                                                                                 std::string_view) {
    auto server = std::make_unique<TerminalServer>();
    server_ = server.get();
    return server;
}

void TerminalHost::run() {
    if (server_ == nullptr) return;  // start-up made no server: there is nothing to type into
    if (interactive_) {
        rawMode_ = RawMode::enter(inputFd_);
        writeAll(outputFd_, std::string(kBanner) + "\r\n");
    }
    std::shared_ptr<InkleafInputController> controller =
        InkleafInputController::create(*services_, *server_, &document_);
    controller_ = controller.get();
    controller->activateServer();
    while (!quit_) {
        runQueuedBlocks();
        if (quit_) break;
        redraw();
        TerminalInput input;
        if (reader_.next(input) != InputReader::Status::input) break;
        handle(input);
    }
    close();
    controller_ = nullptr;
    controller.reset();
    runQueuedBlocks();  // a panel begun while closing still gets its one answer
    if (interactive_) {
        const TerminalSize size = terminalSize(outputFd_);
        writeAll(outputFd_, renderFrame(document_, {}, size.columns, size.rows) + "\r\n");
    } else if (!document_.committed().empty()) {
        lineFinished(document_.committed());
    }
    rawMode_.reset();
}

void TerminalHost::runQueuedBlocks() {
    while (!mainQueue_.empty()) {
        std::function<void()> block = std::move(mainQueue_.front());
        mainQueue_.pop_front();
        block();
    }
}

// The client goes away: what is being composed is committed, not lost, then the session
// ends as the framework ends one.
void TerminalHost::close() {
    controller_->commitComposition();
    controller_->deactivateServer();
    controller_->inputControllerWillClose();
}

void TerminalHost::handle(const TerminalInput& input) {
    switch (input.kind) {
        case TerminalInput::Kind::key: handleKey(input.event); break;
        case TerminalInput::Kind::shiftTap: tapShift(); break;
        case TerminalInput::Kind::menu: showMenu(); break;
        case TerminalInput::Kind::quit: quit_ = true; break;
    }
}

void TerminalHost::handleKey(platform::KeyEvent event) {
    event.timestamp = clock_.secondsSinceStartup();
    if (!controller_->handleEvent(&event)) applyToDocument(event);
}

// A terminal reports no modifier changes, so the reserved key stands for Shift going
// down and coming up again with nothing between: the desktop's two flags-changed events.
void TerminalHost::tapShift() {
    platform::KeyEvent shift;
    shift.type = platform::KeyEventType::flagsChanged;
    shift.keyCode = VirtualKey::shift;
    shift.modifierFlags = ModifierFlag::shift;
    shift.timestamp = clock_.secondsSinceStartup();
    controller_->handleEvent(&shift);
    shift.modifierFlags = 0;
    shift.timestamp = clock_.secondsSinceStartup();
    controller_->handleEvent(&shift);  // modifier changes mean nothing to the document
}

// The host as the client application: what a one-line text field does with a key.
void TerminalHost::applyToDocument(const platform::KeyEvent& event) {
    if (hasSystemModifier(event)) return;
    if (event.keyCode == VirtualKey::returnKey) {
        document_.endLine();
    } else if (event.keyCode == VirtualKey::deleteBackward) {
        document_.deleteBackward();
    } else if (event.charactersIgnoringModifiers && isPrintable(*event.charactersIgnoringModifiers)) {
        document_.type(*event.charactersIgnoringModifiers);
    }
}

void TerminalHost::showMenu() {
    const platform::Menu menu = controller_->menu();
    std::string listing = menu.title + "\n";
    std::vector<const platform::MenuItem*> choices;
    for (const platform::MenuItem& item : menu.items) {
        if (item.kind == platform::MenuItem::Kind::separator) {
            listing += "   ----\n";
            continue;
        }
        choices.push_back(&item);
        const char* mark = item.state == platform::MenuItem::State::on    ? "[x] "
                           : item.state == platform::MenuItem::State::off ? "[ ] "
                                                                          : "";
        listing += "  " + std::to_string(choices.size()) + ". " + mark + item.title + "\n";
    }
    listing.pop_back();
    notice(listing);
    const std::optional<std::string> answer =
        ask("Choose 1-" + std::to_string(choices.size()) + " (Enter closes the menu): ");
    if (!answer || isBlank(*answer)) return;
    std::size_t number = 0;
    const auto [end, error] = std::from_chars(answer->data(), answer->data() + answer->size(), number);
    if (error != std::errc{} || end != answer->data() + answer->size() || number < 1 || number > choices.size()) {
        notice("There is no item \"" + *answer + "\" in the menu.");
        return;
    }
    controller_->performMenuAction(choices[number - 1]->action);
}

void TerminalHost::redraw() {
    if (!interactive_) return;
    const TerminalSize size = terminalSize(outputFd_);
    writeAll(outputFd_, renderFrame(document_, server_->visibleCandidates(), size.columns, size.rows));
}

void TerminalHost::lineFinished(const std::string& line) {
    if (interactive_) {
        // The finished line stays on the screen; the next one starts under it.
        writeAll(outputFd_, std::string(kClearFromLineStart) + std::string(kDocumentPrompt) + line + "\r\n");
    } else {
        writeAll(outputFd_, line + "\n");
    }
}

// A message of its own, above the document line on a terminal.
void TerminalHost::notice(std::string_view text) {
    if (interactive_) {
        writeAll(outputFd_, std::string(kClearFromLineStart) + withCarriageReturns(text) + "\r\n");
    } else {
        writeAll(messageFd_, std::string(text) + "\n");
    }
}

// On a terminal the user answers with the terminal's own line editing.
std::optional<std::string> TerminalHost::ask(std::string_view question) {
    if (!interactive_) {
        writeAll(messageFd_, std::string(question) + "\n");
        return reader_.readLine();
    }
    writeAll(outputFd_, std::string(kClearFromLineStart) + withCarriageReturns(question));
    if (rawMode_) rawMode_->suspend();
    std::optional<std::string> answer = reader_.readLine();
    if (rawMode_) rawMode_->resume();
    if (!answer) writeAll(outputFd_, "\r\n");  // the line was not ended by Enter
    return answer;
}

// Without a terminal nobody can press Enter: the sentence is shown and the host goes on.
void TerminalHost::alert(const std::string& message) {
    notice(message);
    if (interactive_) ask("Press Enter to continue.");
}

platform::SavePanelResult TerminalHost::askSavePath(const std::string& proposedFileName) {
    const platform::SavePanelResult cancelled{platform::ModalResponse::cancel, std::nullopt};
    const std::optional<std::string> typed =
        ask("Export to which file? (suggested name: " + proposedFileName + "; empty cancels) ");
    if (!typed || isBlank(*typed)) return cancelled;
    const std::filesystem::path path = chosenPath(*typed);
    std::error_code error;
    if (std::filesystem::exists(path, error)) {
        // As a save panel does: an existing file is replaced only when the user says so.
        const std::optional<std::string> replace = ask(path.string() + " exists. Replace it? [y/N] ");
        if (!replace || (*replace != "y" && *replace != "Y" && *replace != "yes")) return cancelled;
    }
    return platform::SavePanelResult{platform::ModalResponse::ok, path};
}

}  // namespace inkleaf::terminal
