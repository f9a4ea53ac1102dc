// A private IBus session for tests and benchmarks: scratch HOME and XDG folders, an
// ibus-daemon of its own on its own socket, and a client that drives input contexts
// the way a desktop application does. Every wait is a bounded poll of the default
// main context; every process started is stopped by its pid.
#pragma once

#include <ibus.h>
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "main_loop_wait.h"

namespace inkleaf::ibus_testing {

using namespace std::chrono_literals;

// Iterates the default main context until `done` gives true or `timeout` passes;
// gives whether `done` came true. Never sleeps: it blocks only in the main context,
// woken at least every few milliseconds.
inline bool pollUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = 10s) {
    return testing::waitOnMainLoop(done, timeout);
}

// Iterates the default main context for `duration`, handling whatever arrives: for
// checking that something does NOT happen (there is no event to wait for then).
void drainFor(std::chrono::milliseconds duration);

// The pids of the running processes whose parent is `parent` and whose command name
// is `name` (the kernel's 15-character name).
std::vector<pid_t> childProcesses(pid_t parent, std::string_view name);

// Whether `pid` still names a live (not zombie) process.
bool processAlive(pid_t pid);

// Whether `pid` is gone altogether: ended and reaped by its parent.
bool processReaped(pid_t pid);

// Resident memory of a process in KiB (VmRSS), or nullopt.
std::optional<long> residentKiB(pid_t pid);

// Whether the daemon and the engines it starts may open windows: never on a real
// desktop, only on the X server of DISPLAY when the test runs against a private one.
enum class SessionDisplay { none, inheritedPrivateServer };

class PrivateIbusSession {
public:
    // Makes the scratch folders, points this process's HOME, XDG folders and
    // IBUS_ADDRESS at them and starts ibus-daemon with IBUS_COMPONENT_PATH at
    // `componentDirs` (joined with ':'). DISPLAY is unset for the session unless
    // `display` keeps it. Check started().
    explicit PrivateIbusSession(const std::vector<std::filesystem::path>& componentDirs,
                                SessionDisplay display = SessionDisplay::none);
    // stop(), then removes the scratch folders.
    ~PrivateIbusSession();
    PrivateIbusSession(const PrivateIbusSession&) = delete;
    PrivateIbusSession& operator=(const PrivateIbusSession&) = delete;

    bool started() const { return bus_ != nullptr; }
    // Why start-up failed, with the daemon's output.
    std::string failure() const { return failure_; }

    IBusBus* bus() const { return bus_; }
    pid_t daemonPid() const { return daemonPid_; }
    const std::filesystem::path& root() const { return root_; }
    // $XDG_DATA_HOME of the session.
    std::filesystem::path dataHome() const { return root_ / "home" / ".local" / "share"; }
    // What the daemon and the engines it started wrote to stdout and stderr.
    std::string daemonLog() const;

    // Stops the engines the daemon started and the daemon, each by pid, and restores
    // the environment; the scratch folders (and the daemon's log) stay. Idempotent.
    void stop();

    // The processes of `program` the daemon started and that still run.
    std::vector<pid_t> engineProcesses(std::string_view program = "inkleaf") const;

private:
    void start(const std::vector<std::filesystem::path>& componentDirs, SessionDisplay display);
    void stopProcess(pid_t pid, bool ourChild);
    void setEnv(const char* name, const std::string& value);

    std::filesystem::path root_;
    pid_t daemonPid_ = 0;
    IBusBus* bus_ = nullptr;
    std::string failure_;
    std::vector<std::pair<std::string, std::optional<std::string>>> savedEnv_;
};

// One property as the engine registered it.
struct RecordedProperty {
    std::string key;
    IBusPropType type;
    std::string label;
    IBusPropState state;
};

// An input context of a test client, recording everything the engine sends it.
class TestInputContext {
public:
    // Creates the context on `bus` with the preedit, lookup-table, property and focus
    // capabilities, so the engine's output comes to this client and not to a panel.
    TestInputContext(IBusBus* bus, const std::string& clientName);
    ~TestInputContext();
    TestInputContext(const TestInputContext&) = delete;
    TestInputContext& operator=(const TestInputContext&) = delete;

    bool valid() const { return context_ != nullptr; }
    IBusInputContext* get() const { return context_; }

    void focusIn() { ibus_input_context_focus_in(context_); }
    void focusOut() { ibus_input_context_focus_out(context_); }
    void reset() { ibus_input_context_reset(context_); }
    // Selects the engine with SetEngine and waits for the daemon's reply; false when
    // the daemon refused or did not answer in time.
    bool setEngine(const std::string& name, std::chrono::milliseconds timeout = 20s);
    // The engine the daemon has attached to this context, or "".
    std::string engineName() const;

    // Sends one key event and waits for the reply: true consumed, false not, nullopt
    // when no reply came in time.
    std::optional<bool> sendKey(guint keyval, guint keycode, guint state, std::chrono::milliseconds timeout = 5s);
    // Press and release of the key that types the ASCII character `c` on a US layout
    // (letters, digits, space and the punctuation keys). Gives whether the press was
    // consumed (nullopt: no reply); the release's reply is checked to be "not consumed".
    std::optional<bool> tap(char c);
    // Taps each character of `text` in turn; false if any press was not consumed.
    bool type(std::string_view text);
    // Press and release of a key given by keysym and evdev code, with `state` held.
    std::optional<bool> tapKey(guint keyval, guint keycode, guint state = 0);

    // What arrived so far.
    std::string committed;  // every commit, concatenated
    std::vector<std::string> commits;
    std::string preedit;
    guint preeditCursor = 0;
    bool preeditVisible = false;
    bool preeditUnderlined = false;
    int preeditUpdates = 0;  // preedit texts received
    std::vector<std::string> candidates;
    std::vector<std::string> labels;
    bool tableVisible = false;
    int tableUpdates = 0;  // lookup tables received
    IBusOrientation tableOrientation = IBUS_ORIENTATION_SYSTEM;
    std::vector<RecordedProperty> properties;
    int propertyRegistrations = 0;
    int releasesConsumed = 0;

    // Clears what was committed (commits and committed).
    void clearCommits();

private:
    static void onCommit(IBusInputContext*, IBusText* text, TestInputContext* self);
    static void onUpdatePreedit(IBusInputContext*, IBusText* text, guint cursor, gboolean visible,
                                TestInputContext* self);
    static void onShowPreedit(IBusInputContext*, TestInputContext* self);
    static void onHidePreedit(IBusInputContext*, TestInputContext* self);
    static void onUpdateTable(IBusInputContext*, IBusLookupTable* table, gboolean visible, TestInputContext* self);
    static void onShowTable(IBusInputContext*, TestInputContext* self);
    static void onHideTable(IBusInputContext*, TestInputContext* self);
    static void onRegisterProperties(IBusInputContext*, IBusPropList* list, TestInputContext* self);
    static void onUpdateProperty(IBusInputContext*, IBusProperty* property, TestInputContext* self);

    IBusInputContext* context_ = nullptr;
};

// The US-layout key (keysym, evdev code) that types the ASCII character `c` without
// Shift, or nullopt.
std::optional<std::pair<guint, guint>> usKey(char c);

// Serves the panel's bus name on `bus`, so a test can click candidates and page
// buttons as the desktop's panel would.
class TestPanel {
public:
    explicit TestPanel(IBusBus* bus);
    ~TestPanel();
    TestPanel(const TestPanel&) = delete;
    TestPanel& operator=(const TestPanel&) = delete;
    bool valid() const { return panel_ != nullptr; }
    void clickCandidate(guint index) { ibus_panel_service_candidate_clicked(panel_, index, 1, 0); }
    void pageUp() { ibus_panel_service_page_up(panel_); }
    void pageDown() { ibus_panel_service_page_down(panel_); }

private:
    IBusBus* bus_;
    IBusPanelService* panel_ = nullptr;
};

}  // namespace inkleaf::ibus_testing
