// Opening files and desktop settings in other applications. Never through a shell:
// a path is handed over as one argument, whatever characters it holds.
#pragma once

#include <filesystem>

namespace inkleaf::platform {

enum class SettingsPane {
    keyboardInputSources,    // the desktop's keyboard / input-source settings
    inputMethodPreferences,  // the input framework's own preferences
};

class Workspace {
public:
    virtual ~Workspace() = default;
    // Opens the file in the application the desktop associates with it; false when
    // nothing could be launched.
    virtual bool openFile(const std::filesystem::path& file) = 0;
    // Opens a settings pane; false when it could not be launched.
    virtual bool openSettingsPane(SettingsPane pane) = 0;
};

}  // namespace inkleaf::platform
