#include "atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <vector>

#include "utf8.h"

namespace ime_core {

namespace {

constexpr std::string_view kClosedMessage = "atomic file already closed";
constexpr std::string_view kMissingLeaf = "ink_leaf";

IoError closed_error() { return IoError{std::error_code{}, std::string(kClosedMessage)}; }

bool holds_nul(std::string_view path) { return path.find('\0') != std::string_view::npos; }

// The OS would silently cut a path at its first NUL byte and act on another file.
IoError nul_error(std::string_view what) { return IoError::from_errno(EINVAL, std::string(what) + ": path holds a NUL byte"); }

std::string join(std::string_view directory, std::string_view leaf) {
    if (directory.empty()) return std::string(leaf);
    std::string out(directory);
    if (out.back() != '/') out.push_back('/');
    out.append(leaf);
    return out;
}

// The directory prefix for a sibling of the target: "." when the target has no
// parent, empty (a bare name, the current directory) when its parent is empty.
std::string sibling_directory(const PathParts& parts) { return parts.parent.value_or("."); }

// The same directory as a path that can be opened.
std::string openable_directory(const PathParts& parts) {
    std::string dir = sibling_directory(parts);
    return dir.empty() ? "." : dir;
}

std::uint64_t nanoseconds_since_epoch() {
    const auto count =
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    return count < 0 ? 0 : static_cast<std::uint64_t>(count);
}

IoStatus sync_fd(int fd, std::string_view what) {
    while (::fsync(fd) != 0) {
        if (errno != EINTR) return IoError::from_errno(errno, what);
    }
    return {};
}

// Makes a finished rename durable: the new directory entry is only on disk once the
// directory itself is synced.
IoStatus sync_directory(const std::string& directory) {
    int fd;
    do {
        fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return IoError::from_errno(errno, "open directory " + directory);
    IoStatus status = sync_fd(fd, "sync directory " + directory);
    ::close(fd);
    // Some file systems cannot sync a directory at all; nothing more can be done there.
    if (!status.ok() && status.error().code == std::error_code(EINVAL, std::generic_category())) return {};
    return status;
}

// Gives the new content the mode of the file it replaces: whoever could read (or
// could not read) the old file is in the same position afterwards.
IoStatus keep_target_mode(int fd, const std::string& target) {
    struct stat info {};
    if (::stat(target.c_str(), &info) != 0) {
        if (errno == ENOENT) return {};  // a new file keeps the mode it was made with
        return IoError::from_errno(errno, "stat " + target);
    }
    if (!S_ISREG(info.st_mode)) return {};  // the rename will refuse a directory
    if (::fchmod(fd, info.st_mode & 07777) != 0) return IoError::from_errno(errno, "chmod for " + target);
    return {};
}

}  // namespace

IoError IoError::from_errno(int err, std::string_view what) {
    const std::error_code code(err, std::generic_category());
    return IoError{code, std::string(what) + ": " + code.message()};
}

PathParts split_path(std::string_view path) {
    const bool absolute = !path.empty() && path.front() == '/';
    std::vector<std::string_view> names;
    std::size_t pos = 0;
    while (pos < path.size()) {
        const std::size_t end = std::min(path.find('/', pos), path.size());
        const std::string_view name = path.substr(pos, end - pos);
        // "." is dropped except as the first component of a relative path ("./x").
        if (!name.empty() && (name != "." || (pos == 0 && !absolute))) names.push_back(name);
        pos = end + 1;
    }

    PathParts parts;
    if (names.empty()) return parts;  // empty path or a root: neither parent nor name
    const std::string_view last = names.back();
    if (last != "." && last != "..") parts.file_name = std::string(last);
    std::string parent = absolute ? "/" : "";
    for (std::size_t i = 0; i + 1 < names.size(); ++i) {
        if (!parent.empty() && parent.back() != '/') parent.push_back('/');
        parent.append(names[i]);
    }
    parts.parent = std::move(parent);
    return parts;
}

IoStatus create_parent_directories(std::string_view path) {
    if (holds_nul(path)) return nul_error("create directories");
    const PathParts parts = split_path(path);
    if (!parts.parent || parts.parent->empty()) return {};
    const std::string& parent = *parts.parent;
    // Each missing ancestor in turn, shallowest first. The folders hold the user's
    // own files (the typing history among them), so only the user may enter them;
    // folders that exist already keep their mode.
    for (std::size_t end = parent.find('/', 1);; end = parent.find('/', end + 1)) {
        const std::string prefix = parent.substr(0, end);
        if (::mkdir(prefix.c_str(), 0700) != 0 && errno != EEXIST) {
            return IoError::from_errno(errno, "create directory " + prefix);
        }
        if (end == std::string::npos) break;
    }
    struct stat info {};
    if (::stat(parent.c_str(), &info) != 0) return IoError::from_errno(errno, "create directories " + parent);
    if (!S_ISDIR(info.st_mode)) return IoError::from_errno(ENOTDIR, "create directories " + parent);
    return {};
}

std::string unique_sibling_path(std::string_view target, std::string_view kind) {
    const PathParts parts = split_path(target);
    const std::string_view leaf =
        parts.file_name && utf8::is_valid(*parts.file_name) ? std::string_view(*parts.file_name) : kMissingLeaf;
    std::string name = ".";
    name.append(leaf)
        .append(".")
        .append(std::to_string(static_cast<std::uint32_t>(::getpid())))
        .append(".")
        .append(std::to_string(nanoseconds_since_epoch()))
        .append(".")
        .append(kind);
    return join(sibling_directory(parts), name);
}

IoStatus replace_file(const std::string& from, const std::string& to) {
    if (holds_nul(from) || holds_nul(to)) return nul_error("rename");
    if (::rename(from.c_str(), to.c_str()) != 0) return IoError::from_errno(errno, "rename " + from + " to " + to);
    return {};
}

AtomicFile::AtomicFile(std::string target, std::string temp, std::string directory, int fd) noexcept
    : target_(std::move(target)), temp_(std::move(temp)), directory_(std::move(directory)), fd_(fd) {}

AtomicFile::AtomicFile(AtomicFile&& other) noexcept
    : target_(std::move(other.target_)),
      temp_(std::exchange(other.temp_, {})),
      directory_(std::move(other.directory_)),
      fd_(std::exchange(other.fd_, -1)),
      committed_(std::exchange(other.committed_, true)) {}

AtomicFile& AtomicFile::operator=(AtomicFile&& other) noexcept {
    if (this != &other) {
        release();
        target_ = std::move(other.target_);
        temp_ = std::exchange(other.temp_, {});
        directory_ = std::move(other.directory_);
        fd_ = std::exchange(other.fd_, -1);
        committed_ = std::exchange(other.committed_, true);
    }
    return *this;
}

AtomicFile::~AtomicFile() { release(); }

void AtomicFile::release() noexcept {
    if (fd_ >= 0) ::close(std::exchange(fd_, -1));
    if (!committed_ && !temp_.empty()) ::unlink(temp_.c_str());  // failure to remove is ignored
    temp_.clear();
    committed_ = true;
}

IoResult<AtomicFile> AtomicFile::create(const std::string& target, mode_t new_file_mode) {
    if (holds_nul(target)) return nul_error("create");
    if (IoStatus made = create_parent_directories(target); !made) return made.error();
    std::string temp = unique_sibling_path(target, "tmp");
    int fd;
    do {
        fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, new_file_mode);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return IoError::from_errno(errno, "create " + temp);
    return AtomicFile(target, std::move(temp), openable_directory(split_path(target)), fd);
}

IoResult<std::size_t> AtomicFile::write(std::string_view bytes) {
    if (fd_ < 0) return closed_error();
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return IoError::from_errno(errno, "write " + temp_);
        }
        if (n == 0) return IoError::from_errno(EIO, "write " + temp_);  // no progress: never spin
        done += static_cast<std::size_t>(n);
    }
    return bytes.size();
}

IoStatus AtomicFile::finish(AtomicFile writer) {
    const int fd = std::exchange(writer.fd_, -1);
    if (fd < 0) return closed_error();
    if (IoStatus kept = keep_target_mode(fd, writer.target_); !kept) {
        ::close(fd);
        return kept;
    }
    if (IoStatus synced = sync_fd(fd, "sync " + writer.temp_); !synced) {
        ::close(fd);
        return synced;
    }
    // After a successful sync a failing close still means the data may be missing
    // (network file systems report late write errors here).
    if (::close(fd) != 0 && errno != EINTR) return IoError::from_errno(errno, "close " + writer.temp_);
    if (IoStatus renamed = replace_file(writer.temp_, writer.target_); !renamed) return renamed;
    writer.committed_ = true;
    return sync_directory(writer.directory_);
}

}  // namespace ime_core
