// Writes a file so that its path holds either the old content or the complete new
// content, never a partial file: the bytes go to a hidden temporary file beside the
// target, which is synced and renamed over the target only when the writer finishes.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <variant>

namespace ime_core {

// An I/O failure. `code` holds the operating system's error, or is empty for the
// writer's own misuse errors ("atomic file already closed"). Callers map it to
// their own error kind.
struct IoError {
    std::error_code code;
    std::string message;

    // The current errno-style error `err` with a short description of the step.
    static IoError from_errno(int err, std::string_view what);
};

template <class T>
class [[nodiscard]] IoResult {
public:
    IoResult(T value) : state_(std::in_place_index<0>, std::move(value)) {}  // NOLINT: implicit by design
    IoResult(IoError error) : state_(std::in_place_index<1>, std::move(error)) {}  // NOLINT

    bool ok() const noexcept { return state_.index() == 0; }
    explicit operator bool() const noexcept { return ok(); }
    T& value() & { return std::get<0>(state_); }
    T&& value() && { return std::get<0>(std::move(state_)); }
    T& operator*() & { return value(); }
    T* operator->() { return &value(); }
    const IoError& error() const { return std::get<1>(state_); }

private:
    std::variant<T, IoError> state_;
};

template <>
class [[nodiscard]] IoResult<void> {
public:
    IoResult() = default;
    IoResult(IoError error) : error_(std::move(error)) {}  // NOLINT: implicit by design

    bool ok() const noexcept { return !error_.has_value(); }
    explicit operator bool() const noexcept { return ok(); }
    const IoError& error() const { return *error_; }

private:
    std::optional<IoError> error_;
};

using IoStatus = IoResult<void>;

// A lexical reading of a path, without touching the file system. Repeated and
// trailing slashes are ignored and "." components dropped (a leading "./" is kept),
// so "dir/", "dir/." and "dir" all name the final component "dir" with the empty
// parent (the current directory).
struct PathParts {
    // The containing directory; none for a root or an empty path, empty for a bare
    // name (the current directory).
    std::optional<std::string> parent;
    // The final component; none when the path is empty, a root, or ends in "." or "..".
    std::optional<std::string> file_name;
};
PathParts split_path(std::string_view path);

// Creates the path's parent directory and every missing ancestor, each with mode
// 0700 (less the umask); existing directories are left as they are. A path
// without a parent or with an empty one needs nothing. Fails when a component
// exists but is no directory, or a directory cannot be made.
IoStatus create_parent_directories(std::string_view path);

// The hidden sibling ".<name>.<pid>.<nanoseconds>.<kind>" in the target's directory
// ("." when the target has none). "ink_leaf" stands in for a final component that is
// missing or not valid UTF-8.
std::string unique_sibling_path(std::string_view target, std::string_view kind);

// Renames from over to in one step (an existing file at `to` is replaced).
IoStatus replace_file(const std::string& from, const std::string& to);

class AtomicFile {
public:
    // Creates the target's missing parent directories (create_parent_directories)
    // and the temporary file, with exclusive creation: an existing file of that name
    // is an error, never reused. The temporary file gets new_file_mode less the
    // umask; finish gives it the mode of the file it replaces, if there is one.
    static IoResult<AtomicFile> create(const std::string& target, mode_t new_file_mode = 0666);

    // Writes all of bytes; returns bytes.size().
    IoResult<std::size_t> write(std::string_view bytes);

    // Syncs and closes the temporary file, renames it over the target and syncs the
    // directory so the replacement survives a power loss. Consumes the writer: on
    // failure it is dropped unfinished and the temporary file is removed.
    static IoStatus finish(AtomicFile writer);

    AtomicFile(AtomicFile&& other) noexcept;
    AtomicFile& operator=(AtomicFile&& other) noexcept;
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;
    // Removes the temporary file unless the writer was committed.
    ~AtomicFile();

    const std::string& target() const noexcept { return target_; }
    const std::string& temp() const noexcept { return temp_; }

private:
    AtomicFile(std::string target, std::string temp, std::string directory, int fd) noexcept;
    void release() noexcept;

    std::string target_;
    std::string temp_;
    std::string directory_;  // the directory holding temp and target, synced after the rename
    int fd_ = -1;            // open on temp from create until finish takes it
    bool committed_ = false;
};

}  // namespace ime_core
