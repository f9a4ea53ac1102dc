// Where the application's files live. The host supplies them, so tests point every
// location at a scratch folder and never touch the real home folder.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace inkleaf::platform {

class FileLocations {
public:
    virtual ~FileLocations() = default;
    // The per-user folder for application data (on Linux $XDG_DATA_HOME, else
    // ~/.local/share). Empty when the account has no home folder.
    virtual std::filesystem::path userDataFolder() const = 0;
    // An installed resource of the program (e.g. "default_settings", "json"), or
    // nullopt when the installation has none.
    virtual std::optional<std::filesystem::path> resource(std::string_view name,
                                                          std::string_view extension) const = 0;
    // The default-settings template of the source tree the program was built from, or
    // nullopt when that place is switched off. The file need not exist.
    virtual std::optional<std::filesystem::path> sourceTreeTemplate() const = 0;
};

}  // namespace inkleaf::platform
