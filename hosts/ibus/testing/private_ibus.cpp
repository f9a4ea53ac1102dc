/*
 * Runs a throwaway ibus-daemon for tests and drives it as a client would. PrivateIbusSession makes
 * a numbered scratch folder, points HOME, the XDG folders, IBUS_ADDRESS and the component path
 * into it, spawns the daemon with its output in a log file, and waits until it can connect; stop
 * undoes this in reverse, ending the daemon and then the engines it leaves behind. Readers of
 * /proc find and watch the daemon's child processes. TestInputContext records what an engine sends
 * to one input context, and TestPanel holds the panel name on the bus.
 */
#include "private_ibus.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <system_error>

// Passed to posix_spawnp so the daemon inherits the variables that setEnv has just changed.
extern char** environ;

namespace inkleaf::ibus_testing {
namespace {

// The whole file as bytes; nullopt only when it cannot be opened, so an empty file gives an empty
// string.
std::optional<std::string> readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

// Fields of /proc/PID/stat after the command name: state is the first, ppid the second.
std::optional<std::pair<char, pid_t>> stateAndParent(pid_t pid, std::string* name = nullptr) {
    std::optional<std::string> stat = readFile("/proc/" + std::to_string(pid) + "/stat");
    if (!stat) return std::nullopt;
    // The command name may itself hold spaces or parentheses, so it runs from the first '(' to the
    // last ')'. For "123 (ibus-daemon) S 1 ..." the name is ibus-daemon, the state 'S' and the
    // parent 1.
    const std::size_t open = stat->find('(');
    const std::size_t close = stat->rfind(')');
    // At least four characters past ')' leave room for the space, the state and something after
    // them.
    if (open == std::string::npos || close == std::string::npos || close + 4 > stat->size()) return std::nullopt;
    if (name != nullptr) *name = stat->substr(open + 1, close - open - 1);
    // close + 2 skips the ')' and the space that follows it.
    std::istringstream rest(stat->substr(close + 2));
    char state = '?';
    pid_t parent = 0;
    rest >> state >> parent;
    return std::make_pair(state, parent);
}

// One scratch folder per process, removed when the process ends; each session has a
// folder of its own in it. GLib reads the XDG folders once per process, so a later
// session's libibus may still write under an earlier session's folder: that too goes
// when the process ends.
std::optional<std::filesystem::path> processScratchFolder() {
    // A function-local static: the folder is made once, on first use, and a failure is remembered,
    // so every later session fails the same way.
    static const std::optional<std::filesystem::path> folder = []() -> std::optional<std::filesystem::path> {
        char pattern[] = "/tmp/inkleaf-ibus-XXXXXX";
        if (mkdtemp(pattern) == nullptr) return std::nullopt;
        // Static so that the atexit callback, which cannot capture, can still reach the path.
        static std::filesystem::path created;
        created = pattern;
        std::atexit([] {
            std::error_code error;
            std::filesystem::remove_all(created, error);
        });
        return created;
    }();
    return folder;
}

}  // namespace

void drainFor(std::chrono::milliseconds duration) {
    // The condition never holds, so the wait always lasts the full duration.
    pollUntil([] { return false; }, duration);
}

std::vector<pid_t> childProcesses(pid_t parent, std::string_view name) {
    std::vector<pid_t> children;
    std::error_code error;
    // The error_code form keeps an unreadable /proc from throwing; the loop then sees no entries.
    for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
        const std::string file = entry.path().filename().string();
        // Only all-digit entries of /proc are processes; names such as "self" are skipped.
        if (file.empty() || file.find_first_not_of("0123456789") != std::string::npos) continue;
        const pid_t pid = static_cast<pid_t>(std::stol(file));
        std::string command;
        const auto info = stateAndParent(pid, &command);
        // Zombies are left out since they have already ended; an empty name matches any command.
        if (info && info->second == parent && info->first != 'Z' && (name.empty() || command == name)) {
            children.push_back(pid);
        }
    }
    return children;
}

bool processAlive(pid_t pid) {
    const auto info = stateAndParent(pid);
    // 'Z' (zombie) and 'X' (dead) count as gone, as does a missing /proc entry.
    return info.has_value() && info->first != 'Z' && info->first != 'X';
}

bool processReaped(pid_t pid) {
    // Unlike processAlive, a zombie still counts here until it is waited for, because its /proc
    // entry remains.
    return !std::filesystem::exists("/proc/" + std::to_string(pid));
}

std::optional<long> residentKiB(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        // A line such as "VmRSS:    1234 kB" gives 1234: std::stol skips the leading spaces and
        // stops at the space before "kB". No such line gives nullopt.
        if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    }
    return std::nullopt;
}

PrivateIbusSession::PrivateIbusSession(const std::vector<std::filesystem::path>& componentDirs,
                                       SessionDisplay display) {
    // Engines outlive the daemon for a moment when it stops; as their subreaper this
    // process can wait for them by pid.
    prctl(PR_SET_CHILD_SUBREAPER, 1);
    // Each session of the process takes the next number as its folder, so sessions 1, 2, ... never
    // share one; the count rises only when the scratch folder exists.
    static int sessions = 0;
    const std::optional<std::filesystem::path> scratch = processScratchFolder();
    std::error_code error;
    if (!scratch || !std::filesystem::create_directory(*scratch / std::to_string(++sessions), error)) {
        failure_ = "cannot make a scratch folder";
        return;
    }
    root_ = *scratch / std::to_string(sessions);
    start(componentDirs, display);
}

// The previous value, or its absence, is saved before overwriting so that stop can put it back.
void PrivateIbusSession::setEnv(const char* name, const std::string& value) {
    const char* old = getenv(name);
    savedEnv_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
    setenv(name, value.c_str(), 1);
}

void PrivateIbusSession::start(const std::vector<std::filesystem::path>& componentDirs, SessionDisplay display) {
    const std::filesystem::path home = root_ / "home";
    const std::filesystem::path runtime = root_ / "run";
    std::filesystem::create_directories(home / ".config");
    std::filesystem::create_directories(home / ".local" / "share");
    std::filesystem::create_directories(home / ".cache");
    std::filesystem::create_directories(runtime);
    // Owner-only access (0700), as the XDG base directory rules require of XDG_RUNTIME_DIR.
    std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
    std::string componentPath;
    // Joins the folders with ':', so {"/a", "/b"} becomes "/a:/b".
    for (const auto& dir : componentDirs) componentPath += (componentPath.empty() ? "" : ":") + dir.string();
    const std::string address = "unix:path=" + (root_ / "ibus.sock").string();

    setEnv("HOME", home.string());
    setEnv("XDG_CONFIG_HOME", (home / ".config").string());
    setEnv("XDG_DATA_HOME", dataHome().string());
    setEnv("XDG_CACHE_HOME", (home / ".cache").string());
    setEnv("XDG_RUNTIME_DIR", runtime.string());
    setEnv("IBUS_COMPONENT_PATH", componentPath);
    // The daemon listens on this socket, and ibus_bus_new in this process and in the engines reads
    // IBUS_ADDRESS to find it.
    setEnv("IBUS_ADDRESS", address);
    // Nothing of the session may reach a real desktop or its message bus.
    const bool withDisplay = display == SessionDisplay::inheritedPrivateServer;
    // Each removed variable is saved first, so stop restores it; DISPLAY stays when the session is
    // to use the inherited private X server.
    for (const char* name : {"DBUS_SESSION_BUS_ADDRESS", "DISPLAY", "WAYLAND_DISPLAY"}) {
        if (withDisplay && std::string_view(name) == "DISPLAY") continue;
        const char* old = getenv(name);
        savedEnv_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
        unsetenv(name);
    }
    // With a display but no address, D-Bus would start a session bus of its own for the
    // engine's windows: one that no one stops.
    if (withDisplay) setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 1);

    const std::string log = (root_ / "daemon.log").string();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Standard output is appended to daemon.log and standard error is duplicated onto it, so
    // daemonLog shows both in the order written.
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    const std::string addressArgument = "--address=" + address;
    // --verbose: only then does the daemon hand the engines it starts its own standard
    // output and error (else /dev/null), so the log shows what an engine reported.
    std::vector<std::string> argv = {"ibus-daemon",      "--panel=disable", "--emoji-extension=disable",
                                     "--config=disable", "--cache=none",    addressArgument,
                                     "--verbose"};
    std::vector<char*> args;
    // data() yields the non-const char* that the spawn call needs; the strings in argv outlive the
    // call.
    for (std::string& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    // posix_spawnp searches PATH and returns an error number rather than setting errno, hence
    // strerror(spawned).
    const int spawned = posix_spawnp(&daemonPid_, "ibus-daemon", &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        daemonPid_ = 0;
        failure_ = "cannot start ibus-daemon: " + std::string(strerror(spawned));
        return;
    }

    const std::filesystem::path socket = root_ / "ibus.sock";
    // The wait ends early if the daemon dies; the second processAlive check then turns that early
    // end into a failure.
    if (!pollUntil([&] { return std::filesystem::exists(socket) || !processAlive(daemonPid_); }, 20s) ||
        !processAlive(daemonPid_)) {
        failure_ = "ibus-daemon did not open its socket\n" + daemonLog();
        return;
    }
    IBusBus* bus = ibus_bus_new();
    // On failure bus_ stays null, so stop has no bus to destroy.
    if (!pollUntil([&] { return ibus_bus_is_connected(bus); }, 10s)) {
        g_object_unref(bus);
        failure_ = "cannot connect to the private ibus-daemon\n" + daemonLog();
        return;
    }
    bus_ = bus;
}

std::string PrivateIbusSession::daemonLog() const {
    return readFile(root_ / "daemon.log").value_or("");
}

std::vector<pid_t> PrivateIbusSession::engineProcesses(std::string_view program) const {
    // No daemon means no engines to list.
    if (daemonPid_ == 0) return {};
    return childProcesses(daemonPid_, program);
}

void PrivateIbusSession::stopProcess(pid_t pid, bool ourChild) {
    // For a child, waitpid both detects and reaps the exit; ECHILD means it was already reaped,
    // which counts as gone too. Other processes are gone once processAlive is false.
    auto gone = [pid, ourChild] {
        if (!ourChild) return !processAlive(pid);
        int status = 0;
        const pid_t waited = waitpid(pid, &status, WNOHANG);
        return waited == pid || (waited < 0 && errno == ECHILD);
    };
    // SIGTERM gets up to 5 s; only then SIGKILL, with another 5 s whose outcome is not checked.
    kill(pid, SIGTERM);
    if (pollUntil(gone, 5s)) return;
    kill(pid, SIGKILL);
    pollUntil(gone, 5s);
}

PrivateIbusSession::~PrivateIbusSession() {
    stop();
    // root_ is empty when no scratch folder could be made, so nothing is removed then.
    if (!root_.empty()) {
        std::error_code error;
        std::filesystem::remove_all(root_, error);
    }
}

void PrivateIbusSession::stop() {
    // Listed before the daemon ends, since afterwards they are no longer its children and this
    // listing would miss them.
    const std::vector<pid_t> engines = daemonPid_ != 0 ? childProcesses(daemonPid_, "") : std::vector<pid_t>{};
    if (bus_ != nullptr) {
        ibus_object_destroy(IBUS_OBJECT(bus_));
        g_object_unref(bus_);
        bus_ = nullptr;
    }
    if (daemonPid_ != 0) stopProcess(daemonPid_, true);
    // Zeroing it makes a second stop, such as the destructor's after an explicit call, skip the
    // process steps.
    daemonPid_ = 0;
    // The daemon's children are this process's now (it is their subreaper).
    for (pid_t engine : engines) stopProcess(engine, true);
    // Restored newest first, so a name saved twice ends with the value it had before the session
    // began.
    for (auto it = savedEnv_.rbegin(); it != savedEnv_.rend(); ++it) {
        if (it->second) setenv(it->first.c_str(), it->second->c_str(), 1);
        else unsetenv(it->first.c_str());
    }
    savedEnv_.clear();
}

// ---------------------------------------------------------------------------

std::optional<std::pair<guint, guint>> usKey(char c) {
    // Maps an unshifted US character to its keysym (for these printable characters, the
    // character's code) and a key code: row start plus column, so 'e' at column 2 of the second
    // row gives 16 + 2 = 18.
    static const std::string_view rows[] = {"1234567890-=", "qwertyuiop[]", "asdfghjkl;'", "zxcvbnm,./"};
    static const guint firstCode[] = {2, 16, 30, 44};
    for (std::size_t row = 0; row < 4; ++row) {
        const std::size_t column = rows[row].find(c);
        if (column != std::string_view::npos) {
            return std::make_pair(static_cast<guint>(static_cast<unsigned char>(c)),
                                  firstCode[row] + static_cast<guint>(column));
        }
    }
    // Space and '`' are not in the rows; any other character, capitals included, gives nullopt.
    if (c == ' ') return std::make_pair(guint{IBUS_KEY_space}, guint{57});
    if (c == '`') return std::make_pair(guint{IBUS_KEY_grave}, guint{41});
    return std::nullopt;
}

TestInputContext::TestInputContext(IBusBus* bus, const std::string& clientName) {
    context_ = ibus_bus_create_input_context(bus, clientName.c_str());
    if (context_ == nullptr) return;
    // These capabilities declare what this client shows itself, so preedit, lookup table and
    // properties arrive as the signals connected below.
    ibus_input_context_set_capabilities(
        context_, IBUS_CAP_PREEDIT_TEXT | IBUS_CAP_LOOKUP_TABLE | IBUS_CAP_PROPERTY | IBUS_CAP_FOCUS);
    g_signal_connect(context_, "commit-text", G_CALLBACK(onCommit), this);
    g_signal_connect(context_, "update-preedit-text", G_CALLBACK(onUpdatePreedit), this);
    g_signal_connect(context_, "show-preedit-text", G_CALLBACK(onShowPreedit), this);
    g_signal_connect(context_, "hide-preedit-text", G_CALLBACK(onHidePreedit), this);
    g_signal_connect(context_, "update-lookup-table", G_CALLBACK(onUpdateTable), this);
    g_signal_connect(context_, "show-lookup-table", G_CALLBACK(onShowTable), this);
    g_signal_connect(context_, "hide-lookup-table", G_CALLBACK(onHideTable), this);
    g_signal_connect(context_, "register-properties", G_CALLBACK(onRegisterProperties), this);
    g_signal_connect(context_, "update-property", G_CALLBACK(onUpdateProperty), this);
}

TestInputContext::~TestInputContext() {
    if (context_ == nullptr) return;
    // Disconnecting first keeps any late signal from reaching a destroyed self.
    g_signal_handlers_disconnect_by_data(context_, this);
    ibus_proxy_destroy(IBUS_PROXY(context_));
    g_object_unref(context_);
}

bool TestInputContext::setEngine(const std::string& name, std::chrono::milliseconds timeout) {
    struct Reply {
        bool done = false;
        bool ok = false;
    } reply;
    g_dbus_proxy_call(
        G_DBUS_PROXY(context_), "SetEngine", g_variant_new("(s)", name.c_str()), G_DBUS_CALL_FLAGS_NONE,
        static_cast<int>(timeout.count()), nullptr,
        [](GObject* proxy, GAsyncResult* result, gpointer data) {
            auto* r = static_cast<Reply*>(data);
            GError* error = nullptr;
            GVariant* value = g_dbus_proxy_call_finish(G_DBUS_PROXY(proxy), result, &error);
            r->ok = value != nullptr;
            if (value != nullptr) g_variant_unref(value);
            if (error != nullptr) g_error_free(error);
            r->done = true;
        },
        &reply);
    // The reply always comes (at the latest as a timeout error), so the poll's own bound
    // only guards against a broken bus.
    pollUntil([&] { return reply.done; }, timeout + 5s);
    // Success needs a reply without error and the context then naming that very engine; an unknown
    // name fails.
    return reply.done && reply.ok && engineName() == name;
}

std::string TestInputContext::engineName() const {
    IBusEngineDesc* desc = ibus_input_context_get_engine(context_);
    if (desc == nullptr) return "";
    std::string name = ibus_engine_desc_get_name(desc);
    g_object_unref(desc);
    return name;
}

std::optional<bool> TestInputContext::sendKey(guint keyval, guint keycode, guint state,
                                              std::chrono::milliseconds timeout) {
    struct Reply {
        bool done = false;
        bool consumed = false;
        bool failed = false;
    };
    // The callback may come after a wait that timed out: it shares the reply.
    auto held = std::make_shared<Reply>();
    ibus_input_context_process_key_event_async(
        context_, keyval, keycode, state, static_cast<gint>(timeout.count()), nullptr,
        [](GObject* context, GAsyncResult* result, gpointer data) {
            std::unique_ptr<std::shared_ptr<Reply>> shared(static_cast<std::shared_ptr<Reply>*>(data));
            GError* error = nullptr;
            (*shared)->consumed =
                ibus_input_context_process_key_event_async_finish(IBUS_INPUT_CONTEXT(context), result, &error);
            (*shared)->failed = error != nullptr;
            if (error != nullptr) g_error_free(error);
            (*shared)->done = true;
        },
        new std::shared_ptr<Reply>(held));
    // nullopt when no reply arrives within timeout + 1 s or the reply is an error; otherwise
    // whether the engine consumed the key.
    if (!pollUntil([&] { return held->done; }, timeout + 1s) || held->failed) return std::nullopt;
    return held->consumed;
}

std::optional<bool> TestInputContext::tapKey(guint keyval, guint keycode, guint state) {
    std::optional<bool> pressed = sendKey(keyval, keycode, state);
    // The release is sent even when the press failed; its result only feeds the count of consumed
    // releases, and the press's result is returned.
    std::optional<bool> released = sendKey(keyval, keycode, state | IBUS_RELEASE_MASK);
    if (released.value_or(false)) ++releasesConsumed;
    return pressed;
}

std::optional<bool> TestInputContext::tap(char c) {
    const auto key = usKey(c);
    if (!key) return std::nullopt;
    return tapKey(key->first, key->second);
}

bool TestInputContext::type(std::string_view text) {
    for (char c : text) {
        // Stops at the first character that is unknown, failed, or passed through unconsumed
        // (false), returning false.
        if (tap(c) != true) return false;
    }
    return true;
}

void TestInputContext::clearCommits() {
    committed.clear();
    commits.clear();
}

void TestInputContext::onCommit(IBusInputContext*, IBusText* text, TestInputContext* self) {
    // commits keeps each commit apart while committed joins them: "a" then "b" gives committed
    // "ab".
    self->commits.emplace_back(ibus_text_get_text(text));
    self->committed += self->commits.back();
}

void TestInputContext::onUpdatePreedit(IBusInputContext*, IBusText* text, guint cursor, gboolean visible,
                                       TestInputContext* self) {
    self->preedit = ibus_text_get_text(text);
    self->preeditCursor = cursor;
    self->preeditVisible = visible;
    // Reset per update, then set only when one underline spans the whole text, from index 0 to its
    // length.
    self->preeditUnderlined = false;
    ++self->preeditUpdates;
    if (IBusAttrList* attributes = ibus_text_get_attributes(text)) {
        // ibus_attr_list_get returns null past the last attribute, which ends the loop.
        for (guint i = 0; IBusAttribute* attribute = ibus_attr_list_get(attributes, i); ++i) {
            if (ibus_attribute_get_attr_type(attribute) == IBUS_ATTR_TYPE_UNDERLINE &&
                ibus_attribute_get_start_index(attribute) == 0 &&
                ibus_attribute_get_end_index(attribute) == ibus_text_get_length(text)) {
                self->preeditUnderlined = true;
            }
        }
    }
}

void TestInputContext::onShowPreedit(IBusInputContext*, TestInputContext* self) { self->preeditVisible = true; }
void TestInputContext::onHidePreedit(IBusInputContext*, TestInputContext* self) { self->preeditVisible = false; }

void TestInputContext::onUpdateTable(IBusInputContext*, IBusLookupTable* table, gboolean visible,
                                     TestInputContext* self) {
    self->candidates.clear();
    self->labels.clear();
    const guint count = ibus_lookup_table_get_number_of_candidates(table);
    for (guint i = 0; i < count; ++i) {
        self->candidates.emplace_back(ibus_text_get_text(ibus_lookup_table_get_candidate(table, i)));
        IBusText* label = ibus_lookup_table_get_label(table, i);
        // A missing label is stored as "", keeping labels index-aligned with candidates.
        self->labels.emplace_back(label ? ibus_text_get_text(label) : "");
    }
    self->tableOrientation = static_cast<IBusOrientation>(ibus_lookup_table_get_orientation(table));
    self->tableVisible = visible;
    ++self->tableUpdates;
}

void TestInputContext::onShowTable(IBusInputContext*, TestInputContext* self) { self->tableVisible = true; }
void TestInputContext::onHideTable(IBusInputContext*, TestInputContext* self) { self->tableVisible = false; }

void TestInputContext::onRegisterProperties(IBusInputContext*, IBusPropList* list, TestInputContext* self) {
    // A registration replaces the whole list; updates only change the state of keys already
    // recorded, and an update for an unknown key is dropped.
    self->properties.clear();
    for (guint i = 0; IBusProperty* property = ibus_prop_list_get(list, i); ++i) {
        IBusText* label = ibus_property_get_label(property);
        self->properties.push_back(RecordedProperty{ibus_property_get_key(property),
                                                    ibus_property_get_prop_type(property),
                                                    label ? ibus_text_get_text(label) : "",
                                                    ibus_property_get_state(property)});
    }
    ++self->propertyRegistrations;
}

void TestInputContext::onUpdateProperty(IBusInputContext*, IBusProperty* property, TestInputContext* self) {
    for (RecordedProperty& recorded : self->properties) {
        if (recorded.key == ibus_property_get_key(property)) recorded.state = ibus_property_get_state(property);
    }
}

TestPanel::TestPanel(IBusBus* bus) : bus_(bus) {
    panel_ = ibus_panel_service_new(ibus_bus_get_connection(bus));
    if (g_object_is_floating(panel_)) g_object_ref_sink(panel_);
    const guint reply = ibus_bus_request_name(bus, IBUS_SERVICE_PANEL, IBUS_BUS_NAME_FLAG_DO_NOT_QUEUE);
    // ALREADY_OWNER also counts as failure here; panel_ is then null and the destructor does
    // nothing.
    if (reply != IBUS_BUS_REQUEST_NAME_REPLY_PRIMARY_OWNER) {
        ibus_object_destroy(IBUS_OBJECT(panel_));
        g_object_unref(panel_);
        panel_ = nullptr;
    }
}

TestPanel::~TestPanel() {
    if (panel_ == nullptr) return;
    // Releasing the name lets another panel take it on the same daemon.
    ibus_bus_release_name(bus_, IBUS_SERVICE_PANEL);
    ibus_object_destroy(IBUS_OBJECT(panel_));
    g_object_unref(panel_);
}

}  // namespace inkleaf::ibus_testing
