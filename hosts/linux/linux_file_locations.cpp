/*
 * Finds the user's data folder and the program's installed resources on Linux. The data folder
 * comes from an absolute XDG_DATA_HOME or else the home folder, while resources are looked up
 * relative to the running executable's path read from /proc. Each lookup gives an empty path or
 * nullopt instead of throwing when something is missing.
 */
#include "linux_file_locations.h"

#include <pwd.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>
#include <system_error>
#include <vector>

namespace inkleaf::linux_host {
namespace {

std::filesystem::path homeFolder() {
    // An absolute HOME wins; an unset, empty or relative one falls through to the password
    // database.
    if (const char* home = getenv("HOME"); home != nullptr && home[0] == '/') return home;
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf gives -1 when the limit is indeterminate, so 16384 bytes are used then.
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    // An error and a missing entry for this user both give an empty path.
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr) return {};
    if (found->pw_dir == nullptr || found->pw_dir[0] != '/') return {};
    return found->pw_dir;
}

}  // namespace

std::filesystem::path executableFolder() {
    std::error_code error;
    // The error_code overload reports failure instead of throwing.
    std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) return {};
    return exe.parent_path();
}

std::filesystem::path LinuxFileLocations::userDataFolder() const {
    // A relative XDG_DATA_HOME is invalid by the XDG rules and must be ignored: it would
    // put the typing history wherever the process happens to start.
    if (const char* data = getenv("XDG_DATA_HOME"); data != nullptr && data[0] == '/') return data;
    std::filesystem::path home = homeFolder();
    if (home.empty()) return {};
    return home / ".local" / "share";
}

std::optional<std::filesystem::path> LinuxFileLocations::resource(std::string_view name,
                                                                 std::string_view extension) const {
    std::filesystem::path folder = executableFolder();
    if (folder.empty()) return std::nullopt;
    // For a program at /usr/bin/x, name n and extension e, this is /usr/share/inkleaf/n.e.
    std::filesystem::path file =
        folder.parent_path() / "share" / "inkleaf" / (std::string(name) + "." + std::string(extension));
    std::error_code error;
    // A missing file, a folder of that name and a stat error all give nullopt.
    if (!std::filesystem::is_regular_file(file, error)) return std::nullopt;
    return file;
}

std::optional<std::filesystem::path> LinuxFileLocations::sourceTreeTemplate() const {
    // The build-time path is given without checking that it exists.
    if (!useSourceTreeTemplate_) return std::nullopt;
    return std::filesystem::path(INKLEAF_SOURCE_TREE_TEMPLATE);
}

}  // namespace inkleaf::linux_host
