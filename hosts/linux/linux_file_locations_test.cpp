// Where the Linux hosts keep the user's data, and the settings store over those real places.
#include "linux_file_locations.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include "fakes.h"
#include "settings_store.h"

namespace {

namespace fs = std::filesystem;
using inkleaf::InkleafSettingsStore;
using inkleaf::SettingsObject;

// Reads the whole file into a string in binary mode, so no newline translation happens.
std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// Sets an environment variable (or unsets it, for nullopt) for one scope.
class ScopedEnvironment {
public:
    // Remembers the earlier value, leaving previous_ empty when the variable was unset, so the
    // destructor can put back either state.
    ScopedEnvironment(const char* name, std::optional<std::string> value) : name_(name) {
        if (const char* old = std::getenv(name)) previous_ = old;
        apply(value);
    }
    // Restores the earlier value, or unsets the variable when it had none.
    ~ScopedEnvironment() { apply(previous_); }
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

private:
    void apply(const std::optional<std::string>& value) {
        if (value) {
            ::setenv(name_, value->c_str(), 1);
        } else {
            ::unsetenv(name_);
        }
    }
    const char* name_;
    std::optional<std::string> previous_;
};

TEST(LinuxFileLocationsTest, DataFolderFollowsTheXdgRules) {
    struct Case {
        std::optional<std::string> xdgDataHome;
        fs::path expected;
    };
    // Only an absolute XDG_DATA_HOME is taken: userDataFolder checks just that the first character
    // is '/', so a relative, an empty and an unset value all fall back to HOME plus .local/share.
    const Case cases[] = {
        {"/scratch/data", "/scratch/data"},
        {"relative/data", "/scratch/home/.local/share"},
        {"", "/scratch/home/.local/share"},
        {std::nullopt, "/scratch/home/.local/share"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.xdgDataHome.value_or("(unset)"));
        // Both variables are set anew for each case and restored at the end of each iteration;
        // data is destroyed first, so XDG_DATA_HOME is restored before HOME.
        ScopedEnvironment home("HOME", "/scratch/home");
        ScopedEnvironment data("XDG_DATA_HOME", c.xdgDataHome);
        EXPECT_EQ(inkleaf::linux_host::LinuxFileLocations().userDataFolder(), c.expected);
    }
}

TEST(LinuxFileLocationsTest, TheStoreUsesTheRealLocations) {
    // HOME and XDG_DATA_HOME point beneath this fresh folder, so the store's real lookups stay
    // inside it.
    inkleaf::testing::ScratchFileLocations scratch;  // only for its folder
    ScopedEnvironment home("HOME", (scratch.root() / "home").string());
    ScopedEnvironment data("XDG_DATA_HOME", (scratch.root() / "xdg").string());
    const inkleaf::linux_host::LinuxFileLocations locations;
    const InkleafSettingsStore store(locations);

    const fs::path settings = scratch.root() / "xdg" / "Inkleaf" / "settings.json";
    // With XDG_DATA_HOME absolute, the settings file goes in an Inkleaf folder under it, and
    // ensureSettingsFile gives that path.
    EXPECT_EQ(store.ensureSettingsFile(), settings.string());
    // The repository's template, with this account's lexicon.
    SettingsObject expected = SettingsObject::parse(readFile(INKLEAF_REPOSITORY_TEMPLATE));
    // The one key expected to differ from the template is the lexicon path, placed beside the
    // settings file.
    expected["user_lexicon_path"] = (scratch.root() / "xdg" / "Inkleaf" / "user_lexicon.sqlite").string();
    EXPECT_EQ(SettingsObject::parse(readFile(settings)), expected);
    // Because XDG_DATA_HOME was absolute, nothing was created under HOME; symlink_status makes
    // even a dangling link count as existing.
    EXPECT_FALSE(fs::exists(fs::symlink_status(scratch.root() / "home")));
}

}  // namespace
