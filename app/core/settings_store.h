// The settings store: the application's only writer of "settings.json".
//
// The store keeps no state: every operation derives the locations anew and goes to
// the disk, and the defaults (with the template) are looked up again each time. The
// document is one JSON object held whole; the store interprets four keys and keeps
// every other key with its value and type through a read and a rewrite.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "file_locations.h"

namespace inkleaf {

// The in-process notification that announces changed settings. Posted by the
// preferences window (and the menu's strict-privacy switch); every input
// controller observes it for any sender.
inline constexpr std::string_view kInkleafSettingsChanged = "InkleafSettingsChanged";

// The settings document in memory: always a JSON object. Declared only here; code that
// reads or changes one includes <nlohmann/json.hpp> itself.
using SettingsObject = nlohmann::json;

class InkleafSettingsStore {
public:
    // `locations` must outlive the store.
    explicit InkleafSettingsStore(const platform::FileLocations& locations) : locations_(locations) {}

    // The support folder: the user data folder plus "Inkleaf". Nothing is created.
    // Empty when the user data folder is empty or relative: then every write fails
    // and reads give the defaults.
    std::filesystem::path supportDirectory() const;
    std::filesystem::path settingsURL() const;      // support folder + "settings.json"
    std::filesystem::path userLexiconURL() const;   // support folder + "user_lexicon.sqlite"

    // Makes sure the support folder and the settings file exist, writing the defaults
    // when there is no file. Every folder it creates (the support folder and any
    // missing one above it) gets mode 0700; existing folders keep theirs. An existing
    // file is left as it is, whatever it holds. Gives the file's path, or nullopt when
    // the folder or the file cannot be made.
    std::optional<std::string> ensureSettingsFile() const;

    // The document as it reads now; the defaults (not written) when the file is
    // missing, not a regular file, larger than 1 MiB, not JSON, nested deeper than 128
    // levels or not an object. Never throws on any file content.
    SettingsObject settingsSnapshot() const;

    // Reads the document (or the defaults), lets `change` alter it and writes the whole
    // object back. True once the new document is in place as settings.json (a failed
    // sync of the folder after that is logged, not reported); false when the folder
    // cannot be made, the object cannot be serialised (not an object, a string that is
    // not UTF-8) or any step before the new file is in place fails, and the old file is
    // then intact.
    bool updateSettings(const std::function<void(SettingsObject&)>& change) const;

    // Whether "strict_privacy_mode" holds true (false when missing or not a boolean).
    bool isStrictPrivacyModeEnabled() const;
    // Writes "strict_privacy_mode"; turning it on also turns "enable_user_learning"
    // off. True when written.
    bool setStrictPrivacyMode(bool enabled) const;

private:
    SettingsObject readSettings() const;
    // Replaces the settings file with `settings`: written and synced to a fresh
    // "settings.json.tmp" (mode of the replaced file, else 0600), swapped in with one
    // rename, the folder synced, all under an exclusive lock on the folder. Gives false
    // when any step up to the rename fails, leaving no temporary file and the settings
    // file unchanged. Once renamed the new file is in place and the result is true,
    // even when the folder sync after it fails (then logged; the rename may not be
    // durable).
    bool write(const SettingsObject& settings) const;
    SettingsObject defaultSettings() const;
    std::optional<SettingsObject> bundledDefaultSettings() const;
    std::vector<std::filesystem::path> defaultSettingsTemplateURLs() const;

    const platform::FileLocations& locations_;
};

}  // namespace inkleaf
