// Inkleaf in a terminal: the platform seam served by a terminal, with the host as the
// client application as well. The terminal's document line is the one client input
// session; the real input controller drives it.
//
// With a terminal on standard input the host draws the document line and the candidate
// column and reads keys in raw mode. Otherwise it reads keys from standard input, draws
// nothing, and writes each finished document line to standard output (the line still
// open when the input ends, too); prompts and messages then go to the message output.
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "in_process_notification_center.h"
#include "input_controller.h"
#include "linux_clock.h"
#include "linux_file_locations.h"
#include "settings_store.h"
#include "startup.h"
#include "terminal_io.h"
#include "terminal_screen.h"

namespace inkleaf::terminal {

class TerminalHost : public StartupPlatform {
public:
    // The three descriptors stay open for the host's life.
    TerminalHost(int inputFd, int outputFd, int messageFd);
    ~TerminalHost() override;
    TerminalHost(const TerminalHost&) = delete;
    TerminalHost& operator=(const TerminalHost&) = delete;

    platform::Application& application() override;
    // Never null: the terminal is always there to serve.
    std::unique_ptr<platform::InputMethodServer> makeInputMethodServer(std::string_view connectionName,
                                                                      std::string_view bundleIdentifier) override;
    platform::WindowPresenter& windows() override;

private:
    class Application;
    class Alerts;
    class SavePanels;
    class Workspace;
    class Windows;

    // The main loop: one controller for the document, keys until quit or the end of input.
    void run();
    void runQueuedBlocks();
    void handle(const TerminalInput& input);
    void handleKey(platform::KeyEvent event);
    void tapShift();
    void applyToDocument(const platform::KeyEvent& event);
    void showMenu();
    void close();

    // The screen and the prompts.
    void redraw();
    void lineFinished(const std::string& line);
    void notice(std::string_view text);
    std::optional<std::string> ask(std::string_view question);
    void alert(const std::string& message);
    platform::SavePanelResult askSavePath(const std::string& proposedFileName);

    const int inputFd_;
    const int outputFd_;
    const int messageFd_;
    const bool interactive_;
    std::unique_ptr<RawMode> rawMode_;
    InputReader reader_;
    Document document_;
    TerminalServer* server_ = nullptr;  // owned by start-up, which outlives the main loop
    InkleafInputController* controller_ = nullptr;
    std::deque<std::function<void()>> mainQueue_;
    bool quit_ = false;

    linux_host::LinuxFileLocations locations_;
    linux_host::LinuxClock clock_;
    InkleafSettingsStore settings_;
    InProcessNotificationCenter notifications_;
    std::unique_ptr<Application> application_;
    std::unique_ptr<Alerts> alerts_;
    std::unique_ptr<SavePanels> savePanels_;
    std::unique_ptr<Workspace> workspace_;
    std::unique_ptr<Windows> windows_;
    std::unique_ptr<ControllerServices> services_;
};

}  // namespace inkleaf::terminal
