// File locations on a Linux desktop, following the XDG base-directory rules.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

#include "file_locations.h"

namespace inkleaf::linux_host {

class LinuxFileLocations : public platform::FileLocations {
public:
    // `useSourceTreeTemplate` false switches the build-time template location off.
    explicit LinuxFileLocations(bool useSourceTreeTemplate = true) : useSourceTreeTemplate_(useSourceTreeTemplate) {}

    // $XDG_DATA_HOME when it is an absolute path, else the home folder ($HOME, else the
    // password database) plus ".local/share"; empty when there is no home folder.
    std::filesystem::path userDataFolder() const override;
    // PREFIX/share/inkleaf/NAME.EXT beside the installed program (PREFIX/bin/...).
    std::optional<std::filesystem::path> resource(std::string_view name, std::string_view extension) const override;
    // config/default_settings.json of the tree this program was built from.
    std::optional<std::filesystem::path> sourceTreeTemplate() const override;

private:
    bool useSourceTreeTemplate_;
};

// The folder that holds the running program, or empty when it cannot be found.
std::filesystem::path executableFolder();

}  // namespace inkleaf::linux_host
