// Interim: just enough of the store for the engine bridge to open engines on a settings
// file. The full store replaces this file.
#include "settings_store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <system_error>

namespace inkleaf {

std::filesystem::path InkleafSettingsStore::supportDirectory() const {
    return locations_.userDataFolder() / "Inkleaf";
}

std::filesystem::path InkleafSettingsStore::settingsURL() const { return supportDirectory() / "settings.json"; }

std::filesystem::path InkleafSettingsStore::userLexiconURL() const {
    return supportDirectory() / "user_lexicon.sqlite";
}

std::optional<std::string> InkleafSettingsStore::ensureSettingsFile() const {
    const std::filesystem::path folder = supportDirectory();
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error || !std::filesystem::is_directory(folder, error)) return std::nullopt;
    ::chmod(folder.c_str(), 0700);
    const std::filesystem::path file = settingsURL();
    if (std::filesystem::exists(file, error)) return file.string();

    const SettingsObject defaults = {{"enable_prediction", true},
                                     {"enable_user_learning", true},
                                     {"strict_privacy_mode", false},
                                     {"user_lexicon_path", userLexiconURL().string()}};
    const std::string text = defaults.dump(2) + "\n";
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return std::nullopt;
    const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()) && ::fsync(fd) == 0;
    ::close(fd);
    if (!written) {
        std::filesystem::remove(file, error);
        return std::nullopt;
    }
    return file.string();
}

}  // namespace inkleaf
