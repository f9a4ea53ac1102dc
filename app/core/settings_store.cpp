#include "settings_store.h"

#include <nlohmann/json.hpp>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace inkleaf {
namespace {

namespace fs = std::filesystem;

constexpr const char* kSupportFolderName = "Inkleaf";
constexpr const char* kSettingsFileName = "settings.json";
constexpr const char* kTemporaryFileName = "settings.json.tmp";
constexpr const char* kUserLexiconFileName = "user_lexicon.sqlite";

// A settings document is a few hundred bytes. Anything far larger is not one, and
// reading it whole could exhaust the memory of the process every client types into.
// The engine refuses the same files.
constexpr std::size_t kMaxDocumentBytes = std::size_t{1} << 20;
// Copying and writing a JSON value recurse once per level of nesting, so a document
// nested a hundred thousand deep would overflow the stack. The engine refuses any
// document nested deeper than this, so nothing the engine could read is lost.
constexpr int kMaxNesting = 128;

// The support folder holds the typing history (the user lexicon): no other account
// may look in.
constexpr mode_t kFolderMode = 0700;
// A new settings file names the user lexicon's path: it is the owner's alone.
constexpr mode_t kNewFileMode = 0600;

class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;

    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }

private:
    int fd_;
};

int openAt(int folder, const char* path, int flags, mode_t mode = 0) {
    int fd;
    do {
        fd = ::openat(folder, path, flags, mode);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

bool isDirectory(const fs::path& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Creates `folder` and every missing folder above it, each with kFolderMode. A folder
// that already exists keeps its mode: it may be shared on purpose (~/.local/share).
bool createPrivateFolders(const fs::path& folder) {
    if (folder.empty() || !folder.is_absolute()) return false;
    if (isDirectory(folder)) return true;
    fs::path partial;
    for (const fs::path& name : folder) {
        if (name.empty()) continue;  // a trailing separator
        partial /= name;
        if (isDirectory(partial)) continue;
        if (::mkdir(partial.c_str(), kFolderMode) == 0) continue;
        // Another process may have made it meanwhile; anything else in the way (a plain
        // file, a dangling link) is a failure.
        if (errno != EEXIST || !isDirectory(partial)) return false;
    }
    return true;
}

// The whole content of a regular file of at most kMaxDocumentBytes; nullopt for
// anything else. The file is opened without blocking, so that a FIFO put in its place
// cannot hang the caller; only a regular file is read at all.
std::optional<std::string> readSmallRegularFile(const fs::path& path) {
    FileDescriptor file(openAt(AT_FDCWD, path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!file.valid()) return std::nullopt;
    struct stat info {};
    if (::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
    if (static_cast<std::uintmax_t>(info.st_size) > kMaxDocumentBytes) return std::nullopt;
    std::string bytes;
    char buffer[16384];
    for (;;) {
        const ssize_t n = ::read(file.get(), buffer, sizeof buffer);
        if (n == 0) return bytes;
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::nullopt;
        }
        // The file may grow while it is read.
        if (bytes.size() + static_cast<std::size_t>(n) > kMaxDocumentBytes) return std::nullopt;
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
}

// The JSON object in `bytes`; nullopt when they hold anything else. Never throws on
// content: the parse reports failure as a discarded value.
std::optional<SettingsObject> parseObject(const std::string& bytes) {
    bool tooDeep = false;
    const SettingsObject::parser_callback_t limitNesting =
        [&tooDeep](int depth, SettingsObject::parse_event_t event, SettingsObject&) {
            const bool opens = event == SettingsObject::parse_event_t::object_start ||
                               event == SettingsObject::parse_event_t::array_start;
            if (!opens || depth < kMaxNesting) return true;
            tooDeep = true;
            return false;  // drop it rather than build it
        };
    SettingsObject value = SettingsObject::parse(bytes, limitNesting, /*allow_exceptions=*/false);
    if (tooDeep || !value.is_object()) return std::nullopt;
    return value;
}

std::optional<SettingsObject> readObjectFile(const fs::path& path) {
    std::optional<std::string> bytes = readSmallRegularFile(path);
    if (!bytes) return std::nullopt;
    return parseObject(*bytes);
}

bool writeAll(int fd, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;  // no progress is a failure, never a spin
        done += static_cast<std::size_t>(n);
    }
    return true;
}

bool sync(int fd) {
    while (::fsync(fd) != 0) {
        if (errno != EINTR) return false;
    }
    return true;
}

// The replaced file's permissions carry over (the user may have chosen them); a new
// file is the owner's alone.
mode_t modeForNewFile(int folder) {
    struct stat info {};
    if (::fstatat(folder, kSettingsFileName, &info, 0) == 0 && S_ISREG(info.st_mode)) return info.st_mode & 0777;
    return kNewFileMode;
}

// Writes `text` to a fresh "settings.json.tmp" in `folder` and syncs it. Whatever is at
// that name (a leftover of a crash, or a link planted to redirect the write) is
// removed first, and the file is created exclusively without following links, so the
// bytes land only in a new file of ours. On failure no temporary file is left.
bool writeTemporaryFile(int folder, const std::string& text) {
    const mode_t mode = modeForNewFile(folder);
    if (::unlinkat(folder, kTemporaryFileName, 0) != 0 && errno != ENOENT) return false;
    FileDescriptor file(
        openAt(folder, kTemporaryFileName, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
    if (!file.valid()) return false;
    // fchmod because the umask may have taken bits away from the mode asked for.
    if (::fchmod(file.get(), mode) != 0 || !writeAll(file.get(), text) || !sync(file.get())) {
        ::unlinkat(folder, kTemporaryFileName, 0);
        return false;
    }
    return true;
}

// Swaps the synced temporary file in with one rename, then syncs the folder: only then
// is the new entry itself on disk. A crash at any point leaves the old document or the
// new one, never a torn one.
bool replaceSettingsFile(int folder, const std::string& text) {
    if (!writeTemporaryFile(folder, text)) return false;
    if (::renameat(folder, kTemporaryFileName, folder, kSettingsFileName) != 0) {
        ::unlinkat(folder, kTemporaryFileName, 0);
        return false;
    }
    // From here on the new document is the one every reader sees, and nothing can take
    // the rename back: the write has happened. Reporting it as failed would have the
    // caller act as if the old settings held (the menu would not reopen the engine while
    // the file says otherwise). A failed folder sync only means the rename may not
    // survive a power loss; it is logged. Some file systems cannot sync a folder at all.
    if (!sync(folder) && errno != EINVAL) {
        ::syslog(LOG_USER | LOG_WARNING, "inkleaf: settings.json was replaced, but its folder could not be synced: %s",
                 std::strerror(errno));
    }
    return true;
}

}  // namespace

fs::path InkleafSettingsStore::supportDirectory() const {
    const fs::path data = locations_.userDataFolder();
    // A relative folder would put the typing history wherever the process was started.
    if (data.empty() || !data.is_absolute()) return {};
    return data / kSupportFolderName;
}

fs::path InkleafSettingsStore::settingsURL() const {
    const fs::path folder = supportDirectory();
    return folder.empty() ? fs::path() : folder / kSettingsFileName;
}

fs::path InkleafSettingsStore::userLexiconURL() const {
    const fs::path folder = supportDirectory();
    return folder.empty() ? fs::path() : folder / kUserLexiconFileName;
}

std::optional<std::string> InkleafSettingsStore::ensureSettingsFile() const {
    if (!createPrivateFolders(supportDirectory())) return std::nullopt;
    const fs::path file = settingsURL();
    // Whatever is there already (even a file that does not parse) is the user's and
    // stays as it is.
    struct stat info {};
    if (::lstat(file.c_str(), &info) != 0) {
        if (errno != ENOENT || !write(defaultSettings())) return std::nullopt;
    }
    return file.string();
}

SettingsObject InkleafSettingsStore::settingsSnapshot() const { return readSettings(); }

bool InkleafSettingsStore::updateSettings(const std::function<void(SettingsObject&)>& change) const {
    SettingsObject settings = readSettings();
    change(settings);
    return write(settings);
}

bool InkleafSettingsStore::isStrictPrivacyModeEnabled() const {
    const SettingsObject settings = readSettings();
    const auto found = settings.find("strict_privacy_mode");
    return found != settings.end() && found->is_boolean() && found->get<bool>();
}

bool InkleafSettingsStore::setStrictPrivacyMode(bool enabled) const {
    return updateSettings([enabled](SettingsObject& settings) {
        settings["strict_privacy_mode"] = enabled;
        // Turning privacy off does not turn learning back on: the user decides that.
        if (enabled) settings["enable_user_learning"] = false;
    });
}

SettingsObject InkleafSettingsStore::readSettings() const {
    // The document as it stands: missing keys are not filled in and wrong types are not
    // corrected; the engine does its own normalising when it reads the file.
    if (std::optional<SettingsObject> settings = readObjectFile(settingsURL())) return std::move(*settings);
    return defaultSettings();
}

bool InkleafSettingsStore::write(const SettingsObject& settings) const {
    if (!settings.is_object()) return false;  // nothing could read it back
    const fs::path folder = supportDirectory();
    if (!createPrivateFolders(folder)) return false;
    std::string text;
    try {
        // Keys come out sorted (the object is an ordered map), one member per line. A
        // string that is not UTF-8 cannot be written, and nothing is.
        text = settings.dump(2);
    } catch (const SettingsObject::exception&) {
        return false;
    }
    text.push_back('\n');
    FileDescriptor directory(openAt(AT_FDCWD, folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!directory.valid()) return false;
    // More than one host of the same account may write at once; the fixed temporary
    // name must not be shared between them. Released when the descriptor closes.
    int locked;
    do {
        locked = ::flock(directory.get(), LOCK_EX);
    } while (locked != 0 && errno == EINTR);
    if (locked != 0) return false;
    return replaceSettingsFile(directory.get(), text);
}

SettingsObject InkleafSettingsStore::defaultSettings() const {
    SettingsObject settings;
    if (std::optional<SettingsObject> bundled = bundledDefaultSettings()) {
        settings = std::move(*bundled);
    } else {
        settings = SettingsObject::object();
        settings["enable_prediction"] = true;
        settings["enable_user_learning"] = true;
        settings["strict_privacy_mode"] = false;
    }
    // Always this account's own lexicon, whatever a template says.
    settings["user_lexicon_path"] = userLexiconURL().string();
    return settings;
}

std::optional<SettingsObject> InkleafSettingsStore::bundledDefaultSettings() const {
    for (const fs::path& location : defaultSettingsTemplateURLs()) {
        if (std::optional<SettingsObject> settings = readObjectFile(location)) return settings;
    }
    return std::nullopt;
}

std::vector<fs::path> InkleafSettingsStore::defaultSettingsTemplateURLs() const {
    std::vector<fs::path> locations;
    if (std::optional<fs::path> installed = locations_.resource("default_settings", "json")) {
        locations.push_back(std::move(*installed));
    }
    if (std::optional<fs::path> sourceTree = locations_.sourceTreeTemplate()) {
        locations.push_back(std::move(*sourceTree));
    }
    return locations;
}

}  // namespace inkleaf
