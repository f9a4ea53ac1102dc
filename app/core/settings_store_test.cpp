/*
 * Drives InkleafSettingsStore through a scratch account and checks the disk afterwards: modes,
 * exact bytes, what a read gives for each kind of bad file, and that the temporary file never
 * lingers. A program-wide fsync hook reads one static SyncProbe, which a test fills in to record
 * each sync's path together with the round settings.json held then, or to make one path's sync
 * fail; TearDown empties it again. SettingsStoreTest pins the umask so that every mode seen is the
 * store's own. WholeDocumentTest adds two documents of known, different sizes and forked writers
 * that rewrite the file while the parent keeps checking its size, so that a torn document would be
 * noticed.
 */
#include "settings_store.h"

#include <nlohmann/json.hpp>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "fakes.h"

namespace {

namespace fs = std::filesystem;
using inkleaf::InkleafSettingsStore;
using inkleaf::SettingsObject;

// Every fsync of the test program, the store's included, passes through here: a
// definition in the program takes the place of the C library's. A test can record what
// was synced and what settings.json held at that moment, or make one sync fail.
struct SyncProbe {
    // Only while this is true does the hook record or fail anything; otherwise every call goes
    // straight to the kernel.
    bool recording = false;
    fs::path settingsFile;                 // whose "round" each record notes
    std::vector<std::string> records;      // "PATH round=N" (N of settings.json then)
    // Compared with the path resolved through /proc/self/fd, so it must be a resolved path too,
    // which is why the tests build it from fs::canonical.
    std::string failingPath;               // an fsync of this path fails with EIO
};
// A function-local static is built on first use, so the hook can reach the probe however early its
// first call comes.
SyncProbe& syncProbe() {
    static SyncProbe probe;
    return probe;
}

// The whole file as bytes; a missing file gives an empty string, since the unopened stream yields
// nothing.
std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// Removing first means fs::permissions sets the mode on a fresh file, so even 0400 is exact and
// does not depend on the umask.
void writeFile(const fs::path& path, const std::string& text, mode_t mode = 0600) {
    fs::remove(path);  // it may be read-only
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
    fs::permissions(path, static_cast<fs::perms>(mode));
}

// Never throws: missing or broken content comes back as a discarded value, not an exception, so a
// bad file fails a comparison instead of aborting the test.
SettingsObject parseFile(const fs::path& path) {
    return SettingsObject::parse(readFile(path), nullptr, /*allow_exceptions=*/false);
}

// The entry's own bits (lstat, not its link target), setuid, setgid and sticky included; 0 when
// there is no entry, which no expected mode here equals.
mode_t modeOf(const fs::path& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) return 0;
    return info.st_mode & 07777;
}

// lstat, so a dangling link still counts as an entry.
bool entryExists(const fs::path& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0;
}

// An array nested `levels` deep: nested(2) is "[[]]". Inside {"deep": ...} the object sits at
// parse depth 0, so the innermost '[' of nested(127) is at depth 127, the deepest the store keeps,
// while nested(128) reaches 128 and is refused.
std::string nested(int levels) { return std::string(levels, '[') + std::string(levels, ']'); }

}  // namespace

extern "C" int fsync(int fd) {
    SyncProbe& probe = syncProbe();
    if (probe.recording) {
        std::error_code ignored;
        // The link target of a descriptor is its absolute, resolved path; on error the path is
        // empty and matches no failing path.
        const std::string path = fs::read_symlink("/proc/self/fd/" + std::to_string(fd), ignored).string();
        const SettingsObject onDisk = parseFile(probe.settingsFile);
        // Records what settings.json held before this sync: in the update from round 1 to 2 the
        // temporary file's sync notes round=1, because the rename has not happened yet.
        probe.records.push_back(path + " round=" + (onDisk.contains("round") ? onDisk["round"].dump() : "-"));
        if (path == probe.failingPath) {
            errno = EIO;
            return -1;
        }
    }
    // The system call directly: calling ::fsync here would land in this function again.
    return static_cast<int>(::syscall(SYS_fsync, fd));
}

namespace {

// A scratch account per test, with a fixed umask so that every mode seen is the one
// the store chose.
class SettingsStoreTest : public ::testing::Test {
protected:
    // 022 is a known baseline; the store calls fchmod anyway, and TheReplacedFileKeepsItsMode
    // tightens the mask to 077 to show that.
    void SetUp() override { previousUmask_ = ::umask(022); }
    void TearDown() override {
        ::umask(previousUmask_);
        // A test that stops early on a failed ASSERT may leave the probe recording or failing;
        // starting afresh keeps that out of the next test.
        syncProbe() = SyncProbe{};
    }

    // These rebuild the store's paths by hand instead of asking it, so a changed folder or file
    // name in the store shows up as a failure here.
    fs::path dataFolder() const { return locations.userDataFolder(); }
    fs::path supportFolder() const { return dataFolder() / "Inkleaf"; }
    fs::path settingsFile() const { return supportFolder() / "settings.json"; }
    fs::path temporaryFile() const { return supportFolder() / "settings.json.tmp"; }
    std::string lexiconPath() const { return (supportFolder() / "user_lexicon.sqlite").string(); }

    // The built-in defaults of this account.
    SettingsObject builtInDefaults() const {
        // What defaultSettings gives when no template reads as an object; the tests that compare
        // with this rely on the fixture's locations giving no template.
        return {{"enable_prediction", true},
                {"enable_user_learning", true},
                {"strict_privacy_mode", false},
                {"user_lexicon_path", lexiconPath()}};
    }
    // create_directories takes its mode from the umask (0755 under 022), not the store's 0700.
    void writeSettings(const std::string& text, mode_t mode = 0600) {
        fs::create_directories(supportFolder());
        writeFile(settingsFile(), text, mode);
    }

    inkleaf::testing::ScratchFileLocations locations;
    // Declared after `locations`, which it holds by reference: members are built in order, so
    // `locations` exists first and is destroyed last.
    InkleafSettingsStore store{locations};

private:
    mode_t previousUmask_ = 0;
};

TEST_F(SettingsStoreTest, FreshAccountGetsPrivateFoldersAndTheFourDefaults) {
    struct Case {
        const char* name;
        std::optional<mode_t> existingDataFolder;  // its mode, when it is already there
        mode_t expectedDataFolderMode;
    };
    // A data folder that already exists keeps 0755, because createPrivateFolders sets modes only
    // on folders it makes; Inkleaf beneath it is new and gets 0700.
    const Case cases[] = {
        {"every folder missing", std::nullopt, 0700},
        {"data folder already shared", 0755, 0755},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        inkleaf::testing::ScratchFileLocations account;
        InkleafSettingsStore fresh(account);
        const fs::path data = account.userDataFolder();
        if (c.existingDataFolder) {
            fs::create_directory(data);
            fs::permissions(data, static_cast<fs::perms>(*c.existingDataFolder));
        }
        const fs::path settings = data / "Inkleaf" / "settings.json";

        EXPECT_EQ(fresh.ensureSettingsFile(), settings.string());
        EXPECT_EQ(modeOf(data), c.expectedDataFolderMode);
        EXPECT_EQ(modeOf(data / "Inkleaf"), 0700u);
        EXPECT_EQ(modeOf(settings), 0600u);
        // Exact bytes: sorted keys, two-space indent, one member per line, then the trailing
        // newline that write() appends.
        EXPECT_EQ(readFile(settings), "{\n"
                                      "  \"enable_prediction\": true,\n"
                                      "  \"enable_user_learning\": true,\n"
                                      "  \"strict_privacy_mode\": false,\n"
                                      "  \"user_lexicon_path\": \"" +
                                          (data / "Inkleaf" / "user_lexicon.sqlite").string() +
                                          "\"\n"
                                          "}\n");
        EXPECT_FALSE(entryExists(settings.string() + ".tmp"));
    }
}

TEST_F(SettingsStoreTest, DefaultsComeFromTheFirstTemplateThatHoldsAnObject) {
    // The third case compares with this file, so it must be there and hold something.
    const std::string repositoryTemplate = readFile(INKLEAF_REPOSITORY_TEMPLATE);
    ASSERT_FALSE(repositoryTemplate.empty());
    struct Case {
        const char* name;
        std::optional<std::string> resource;    // the installed template, when there is one
        bool sourceTreeSet;                     // the source-tree place is switched on
        std::optional<std::string> sourceTree;  // its content, when the file exists
        SettingsObject expected;                // without "user_lexicon_path"
    };
    // In the first case the template's own "/x" lexicon path is overwritten, so `expected` lists
    // no such key and gets the account's path added below.
    const Case cases[] = {
        {"installed resource first", R"({"theme":"dark","enable_prediction":false,"user_lexicon_path":"/x"})", true,
         R"({"theme":"light"})", {{"theme", "dark"}, {"enable_prediction", false}}},
        {"array resource passed over", "[1]", true, R"({"theme":"light"})", {{"theme", "light"}}},
        {"the repository's template", std::nullopt, true, repositoryTemplate, SettingsObject::parse(repositoryTemplate)},
        {"neither holds an object", "{broken", true, "[]",
         {{"enable_prediction", true}, {"enable_user_learning", true}, {"strict_privacy_mode", false}}},
        {"source-tree place set, no file there", std::nullopt, true, std::nullopt,
         {{"enable_prediction", true}, {"enable_user_learning", true}, {"strict_privacy_mode", false}}},
        {"source-tree place switched off", std::nullopt, false, std::nullopt,
         {{"enable_prediction", true}, {"enable_user_learning", true}, {"strict_privacy_mode", false}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        inkleaf::testing::ScratchFileLocations account;
        InkleafSettingsStore fresh(account);
        const fs::path templates = account.root() / "templates";
        fs::create_directories(templates / "share");
        if (c.resource) writeFile(templates / "share" / "default_settings.json", *c.resource);
        account.resourceFolder = templates / "share";
        if (c.sourceTreeSet) account.sourceTemplate = templates / "config" / "default_settings.json";
        if (c.sourceTree) {
            fs::create_directories(templates / "config");
            writeFile(*account.sourceTemplate, *c.sourceTree);
        }
        SettingsObject expected = c.expected;
        expected["user_lexicon_path"] = fresh.userLexiconURL().string();

        // Read before ensureSettingsFile: the defaults a read gives are never written by the read
        // itself.
        EXPECT_EQ(fresh.settingsSnapshot(), expected);  // the defaults, not written
        EXPECT_FALSE(entryExists(fresh.settingsURL()));
        ASSERT_TRUE(fresh.ensureSettingsFile());
        EXPECT_EQ(parseFile(fresh.settingsURL()), expected);
    }
}

TEST_F(SettingsStoreTest, ObjectsReadAsWrittenAndEverythingElseAsTheDefaults) {
    // nearCap is 12 + (1048576 - 20) + 2 = 1048570 bytes, under the 1048576 cap; overCap is 12 +
    // 1048576 + 2 = 1048590, over it.
    const std::string nearCap = R"({"padding":")" + std::string((1 << 20) - 20, 'p') + R"("})";
    const std::string overCap = R"({"padding":")" + std::string(1 << 20, 'p') + R"("})";
    struct Case {
        const char* name;
        std::string content;
        bool readsAsWritten;
    };
    const Case cases[] = {
        {"empty object", "{}", true},
        {"nested as deep as the engine reads", R"({"deep":)" + nested(127) + "}", true},
        {"just under 1 MiB", nearCap, true},
        {"array", "[]", false},
        {"bare string", R"("text")", false},
        {"broken JSON", R"({"enable_prediction": tru)", false},
        {"empty file", "", false},
        {"text after the object", "{} x", false},
        {"not UTF-8", "{\"theme\": \"\xff\"}", false},
        {"number out of range", R"({"size": 1e400})", false},
        {"nested deeper than the engine reads", R"({"deep":)" + nested(128) + "}", false},
        {"over 1 MiB", overCap, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeSettings(c.content);
        const SettingsObject expected = c.readsAsWritten ? SettingsObject::parse(c.content) : builtInDefaults();
        EXPECT_EQ(store.settingsSnapshot(), expected);
        // No content here holds a JSON true for the switch, and the defaults hold false, so this
        // is false in every case.
        EXPECT_FALSE(store.isStrictPrivacyModeEnabled());
        // Creating the file leaves an existing one alone, whatever it holds.
        EXPECT_EQ(store.ensureSettingsFile(), settingsFile().string());
        // Byte for byte: ensureSettingsFile writes only when lstat finds no entry at all.
        EXPECT_EQ(readFile(settingsFile()), c.content);

        // The update starts from what the read gave, the parsed object or the defaults, and for
        // unreadable content the rewrite replaces the file with those defaults plus the change.
        ASSERT_TRUE(store.updateSettings([](SettingsObject& s) { s["theme"] = "dark"; }));
        SettingsObject changed = expected;
        changed["theme"] = "dark";
        EXPECT_EQ(parseFile(settingsFile()), changed);
    }
}

TEST_F(SettingsStoreTest, NoRegularFileReadsAsTheDefaultsWithoutBlocking) {
    fs::create_directories(supportFolder());
    // Read-only and without O_NONBLOCK, an open of a FIFO would wait for a writer that never
    // comes; the store opens it without blocking and then refuses it as not a regular file.
    ASSERT_EQ(::mkfifo(settingsFile().c_str(), 0600), 0);
    // In a child, so that a read that blocks on the FIFO fails the test instead of hanging it.
    int answer[2];
    ASSERT_EQ(::pipe2(answer, O_CLOEXEC), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The child does only the read and a one-byte answer; _exit skips the destructors and
        // gtest state it shares with the parent.
        const char result = store.settingsSnapshot() == builtInDefaults() ? 'y' : 'n';
        _exit(::write(answer[1], &result, 1) == 1 ? 0 : 1);
    }
    ::close(answer[1]);
    pollfd ready{answer[0], POLLIN, 0};
    // Twenty seconds of patience; no answer by then, or a lost one, means the child is still
    // blocked, so it is killed and `result` stays 0.
    const int polled = ::poll(&ready, 1, /*timeout ms=*/20000);
    char result = 0;
    if (polled != 1 || ::read(answer[0], &result, 1) != 1) ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    ::close(answer[0]);
    EXPECT_EQ(result, 'y') << "the read of a FIFO did not come back";
}

TEST_F(SettingsStoreTest, UnknownKeysKeepTheirValuesAndTypes) {
    // "largest" is 2^64 - 1, which fits only an unsigned 64-bit integer; "enable_prediction":
    // "yes" is a wrong type that must come back unchanged.
    writeSettings(R"({
        "candidate_page_size": 7, "largest": 18446744073709551615, "negative": -3,
        "tenth": 0.1, "tiny": 1e-300, "third": 0.3333333333333333,
        "nested": {"list": [1, 2.5, "x", null, true, {}], "deeper": {"z": "å"}},
        "theme": "dark", "user_lexicon_path": "/chosen/by/user.sqlite", "enable_prediction": "yes"
    })");
    const SettingsObject before = store.settingsSnapshot();

    ASSERT_TRUE(store.setStrictPrivacyMode(true));

    const std::string text = readFile(settingsFile());
    SettingsObject after = parseFile(settingsFile());
    // Checked in the text as well, so that it was not written as a float with a rounded exponent.
    EXPECT_NE(text.find("18446744073709551615"), std::string::npos);
    EXPECT_TRUE(after["largest"].is_number_unsigned());
    EXPECT_TRUE(after["candidate_page_size"].is_number_integer());
    EXPECT_FALSE(after["candidate_page_size"].is_number_float());
    EXPECT_TRUE(after["tenth"].is_number_float());
    // Exact equality holds because the dump writes each double with enough digits to read back the
    // same value.
    EXPECT_EQ(after["tenth"].get<double>(), 0.1);
    EXPECT_EQ(after["third"].get<double>(), 0.3333333333333333);
    EXPECT_EQ(after["tiny"].get<double>(), 1e-300);
    EXPECT_EQ(after["strict_privacy_mode"], true);
    EXPECT_EQ(after["enable_user_learning"], false);
    after.erase("strict_privacy_mode");
    after.erase("enable_user_learning");
    EXPECT_EQ(after, before);  // everything else exactly as it was, wrong types included
}

TEST_F(SettingsStoreTest, StrictPrivacyFollowsItsRules) {
    struct Case {
        const char* name;
        std::string before;
        bool enable;
        std::string after;
    };
    const Case cases[] = {
        {"on turns learning off", R"({"enable_user_learning":true,"strict_privacy_mode":false})", true,
         R"({"enable_user_learning":false,"strict_privacy_mode":true})"},
        {"off leaves learning off", R"({"enable_user_learning":false,"strict_privacy_mode":true})", false,
         R"({"enable_user_learning":false,"strict_privacy_mode":false})"},
        {"off leaves learning on", R"({"enable_user_learning":true,"strict_privacy_mode":true})", false,
         R"({"enable_user_learning":true,"strict_privacy_mode":false})"},
        {"off on an empty object writes the switch alone", "{}", false, R"({"strict_privacy_mode":false})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeSettings(c.before);
        ASSERT_TRUE(store.setStrictPrivacyMode(c.enable));
        EXPECT_EQ(parseFile(settingsFile()), SettingsObject::parse(c.after));
        EXPECT_EQ(store.isStrictPrivacyModeEnabled(), c.enable);
    }

    struct Reading {
        const char* content;
        bool enabled;
    };
    // Only a JSON true counts: a string, a number, null, an array or a missing key all read as
    // false.
    const Reading readings[] = {
        {R"({"strict_privacy_mode": true})", true},   {R"({"strict_privacy_mode": "true"})", false},
        {R"({"strict_privacy_mode": 1})", false},     {R"({"strict_privacy_mode": null})", false},
        {R"({"strict_privacy_mode": [true]})", false}, {R"({})", false},
    };
    for (const Reading& r : readings) {
        SCOPED_TRACE(r.content);
        writeSettings(r.content);
        EXPECT_EQ(store.isStrictPrivacyModeEnabled(), r.enabled);
    }
}

TEST_F(SettingsStoreTest, APlainFileWhereAFolderBelongsFailsEveryWrite) {
    struct Case {
        const char* name;
        fs::path plainFile;
    };
    // Both fail in createPrivateFolders: mkdir meets EEXIST and no folder. The read still gives
    // the defaults, since no settings.json can open beneath a plain file.
    const Case cases[] = {
        {"the support folder", supportFolder()},
        {"the data folder above it", dataFolder()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The two cases put their plain file at different levels, so what the previous case made
        // is cleared first.
        fs::remove_all(dataFolder());
        const fs::path& file = c.plainFile;
        fs::create_directories(file.parent_path());
        writeFile(file, "not a folder");

        EXPECT_EQ(store.ensureSettingsFile(), std::nullopt);
        EXPECT_FALSE(store.updateSettings([](SettingsObject& s) { s["theme"] = "dark"; }));
        EXPECT_FALSE(store.setStrictPrivacyMode(true));
        EXPECT_EQ(store.settingsSnapshot(), builtInDefaults());
        EXPECT_EQ(readFile(file), "not a folder");
        fs::remove(file);
    }
}

TEST_F(SettingsStoreTest, WhateverIsAtTheTemporaryNameIsReplacedNotFollowed) {
    const fs::path victim = locations.root() / "victim";
    struct Case {
        const char* name;
        std::function<void(const fs::path& tmp)> plant;
    };
    const Case cases[] = {
        {"stale file of an earlier crash", [](const fs::path& tmp) { writeFile(tmp, "{\"round\": 0", 0644); }},
        {"link to another file", [&](const fs::path& tmp) { fs::create_symlink(victim, tmp); }},
        {"dangling link", [&](const fs::path& tmp) { fs::create_symlink(locations.root() / "nowhere", tmp); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(victim, "untouched");
        writeSettings(R"({"round": 1})");
        c.plant(temporaryFile());

        ASSERT_TRUE(store.updateSettings([](SettingsObject& s) { s["round"] = 2; }));
        EXPECT_EQ(parseFile(settingsFile()), SettingsObject({{"round", 2}}));
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(settingsFile())));
        // 0600 is the mode writeSettings gave settings.json; the stale file's 0644 is not carried
        // over, because the mode comes from the file being replaced.
        EXPECT_EQ(modeOf(settingsFile()), 0600u);
        EXPECT_FALSE(entryExists(temporaryFile()));
        EXPECT_EQ(readFile(victim), "untouched");
        // A dangling link must not be followed into creating its target.
        EXPECT_FALSE(entryExists(locations.root() / "nowhere"));
    }
}

TEST_F(SettingsStoreTest, TheReplacedFileKeepsItsMode) {
    ::umask(077);  // the mode is the old file's, whatever the umask would allow
    // 0400 included: the new file is made and renamed over the old one, so a read-only old file is
    // no obstacle, and fchmod restores its mode despite the 077 mask.
    for (mode_t mode : {0600, 0644, 0640, 0400}) {
        SCOPED_TRACE(mode);
        writeSettings("{}", mode);
        ASSERT_TRUE(store.setStrictPrivacyMode(true));
        EXPECT_EQ(modeOf(settingsFile()), mode);
    }
}

TEST_F(SettingsStoreTest, AWriteCountsOnceTheSyncedFileIsInPlace) {
    writeSettings(R"({"round": 1})");
    SyncProbe& probe = syncProbe();
    probe.settingsFile = settingsFile();
    probe.recording = true;
    ASSERT_TRUE(store.updateSettings([](SettingsObject& s) { s["round"] = 2; }));
    probe.recording = false;
    // The new bytes are synced before the swap, the folder after it.
    const fs::path folder = fs::canonical(supportFolder());
    // Exactly two syncs: the temporary file while settings.json still holds round 1, then the
    // folder, once the rename has made it round 2.
    EXPECT_EQ(probe.records, (std::vector<std::string>{(folder / "settings.json.tmp").string() + " round=1",
                                                        folder.string() + " round=2"}));

    // A new file that never reached the disk is no write; once the rename has put it in
    // place, the folder's sync failing cannot take it back, and the answer must say what
    // the file now holds.
    struct Case {
        fs::path failing;
        bool written;
        int roundAfter;
    };
    // First case: the update to 3 fails at the temporary file's sync, the file stays at 2 and the
    // temporary file is gone. Second: the update to 4 succeeds although the folder sync fails, so
    // the round jumps from 2 to 4.
    const Case cases[] = {{folder / "settings.json.tmp", false, 2}, {folder, true, 4}};
    int round = 2;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.failing);
        probe = SyncProbe{true, settingsFile(), {}, c.failing.string()};
        EXPECT_EQ(store.updateSettings([&](SettingsObject& s) { s["round"] = ++round; }), c.written);
        probe.recording = false;
        EXPECT_EQ(parseFile(settingsFile()), SettingsObject({{"round", c.roundAfter}}));
        EXPECT_FALSE(entryExists(temporaryFile()));
    }
}

TEST_F(SettingsStoreTest, AFailedSwapLeavesTheOldFileAsItWas) {
    struct Case {
        const char* name;
        fs::path folderInTheWay;  // a folder holding a file, where a file belongs
    };
    // A folder at the temporary name: unlinkat without AT_REMOVEDIR cannot remove it, so the write
    // stops before anything changes. A folder at settings.json: the temporary file is written, but
    // renaming a file over a folder that is not empty fails.
    const Case cases[] = {
        {"a folder at the temporary name", temporaryFile()},
        {"a folder at the settings file's name", settingsFile()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeSettings(R"({"round": 1})");
        const std::string before = readFile(settingsFile());
        fs::remove(c.folderInTheWay);
        fs::create_directories(c.folderInTheWay);
        writeFile(c.folderInTheWay / "inside", "kept");

        EXPECT_FALSE(store.updateSettings([](SettingsObject& s) { s["round"] = 2; }));
        EXPECT_EQ(readFile(c.folderInTheWay / "inside"), "kept");
        // With settings.json a folder there is no old file to compare; what is checked instead is
        // that the temporary file went with the failed rename.
        if (c.folderInTheWay != settingsFile()) {
            EXPECT_EQ(readFile(settingsFile()), before);
        } else {
            EXPECT_FALSE(entryExists(temporaryFile()));
        }
        fs::remove_all(c.folderInTheWay);
    }
}

// Starts a child that sets "padding" to each of `paddings` in turn, `writes` times (0:
// until killed), and writes one byte to `report` after each write. It exits 0 when
// every write succeeded.
pid_t startWriter(const InkleafSettingsStore& store, const std::vector<std::string>& paddings, int writes,
                  int report) {
    const pid_t child = ::fork();
    // The forked child holds a copy of the store whose reference still names the same locations,
    // so it writes to the parent's folder.
    if (child != 0) return child;
    for (int round = 0; writes == 0 || round < writes; ++round) {
        // The round modulo the count alternates the paddings: with {short, long}, rounds 0, 1 and
        // 2 write short, long, short.
        const std::string& padding = paddings[static_cast<std::size_t>(round) % paddings.size()];
        // Exit code 2 is a failed update and 3 a lost report; a non-zero status counts as a failed
        // write.
        if (!store.updateSettings([&](SettingsObject& s) { s["padding"] = padding; })) _exit(2);
        const char tick = 'w';
        if (::write(report, &tick, 1) != 1) _exit(3);
    }
    _exit(0);
}

// Two documents of different lengths: a torn or half-written file matches neither.
class WholeDocumentTest : public SettingsStoreTest {
protected:
    void SetUp() override {
        SettingsStoreTest::SetUp();
        // Written through the store itself, so the size on disk is exactly what a whole rewrite
        // produces.
        ASSERT_TRUE(store.updateSettings([&](SettingsObject& s) { s["padding"] = longPadding; }));
        longDocument = store.settingsSnapshot();
        shortDocument = longDocument;
        shortDocument["padding"] = shortPadding;
        longSize = fs::file_size(settingsFile());
        // The short document differs only in its padding: same keys and formatting, 300000 -
        // 100000 = 200000 bytes fewer, and neither padding needs escaping.
        shortSize = longSize - (longPadding.size() - shortPadding.size());
    }
    // Compares parsed content, so a file that is cut short, and so does not parse, matches
    // neither.
    bool holdsAWholeDocument() const {
        const SettingsObject onDisk = parseFile(settingsFile());
        return onDisk == longDocument || onDisk == shortDocument;
    }

    // Counts the writers' reports on `report` until `ticks` have come (0: until every
    // writer is gone, or none comes for 20 s), looking at the settings file all the
    // while, as any reader might: sets `sawTorn` when it ever has the size of neither
    // document.
    int watchWriters(int report, int ticks, bool& sawTorn) const {
        int seen = 0;
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while ((ticks == 0 || seen < ticks) && std::chrono::steady_clock::now() < deadline) {
            pollfd ready{report, POLLIN, 0};
            // Zero timeout: a waiting report is taken at once; otherwise the file gets one stat,
            // so the checking goes on between reports.
            if (::poll(&ready, 1, 0) == 1) {
                char tick;
                if (::read(report, &tick, 1) != 1) break;  // every writer is gone
                ++seen;
                // Each report renews the deadline, so the 20 s limit is on silence, not on the
                // whole watch.
                deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
                continue;
            }
            struct stat info {};
            // A size of neither document means a reader could have seen a partial file; a missing
            // file also counts, because the stat then fails.
            const bool whole = ::stat(settingsFile().c_str(), &info) == 0 &&
                               (static_cast<std::uintmax_t>(info.st_size) == longSize ||
                                static_cast<std::uintmax_t>(info.st_size) == shortSize);
            sawTorn = sawTorn || !whole;
        }
        return seen;
    }

    const std::string longPadding = std::string(300000, 'a');
    const std::string shortPadding = std::string(100000, 'b');
    SettingsObject longDocument;
    SettingsObject shortDocument;
    std::uintmax_t longSize = 0;
    std::uintmax_t shortSize = 0;
};

TEST_F(WholeDocumentTest, AWriterKilledAtAnyPointLeavesOneWholeDocument) {
    // Killed after varied counts of finished writes, so the kill lands at different points of the
    // next write.
    for (int writesBeforeKill : {1, 2, 3, 5, 8, 13}) {
        SCOPED_TRACE(writesBeforeKill);
        int report[2];
        ASSERT_EQ(::pipe2(report, O_CLOEXEC), 0);
        // A count of 0: the writer runs until it is killed.
        const pid_t writer = startWriter(store, {shortPadding, longPadding}, 0, report[1]);
        ASSERT_GE(writer, 0);
        ::close(report[1]);
        bool sawTorn = false;
        const int seen = watchWriters(report[0], writesBeforeKill, sawTorn);
        ::kill(writer, SIGKILL);  // most likely in the middle of the next write
        ::waitpid(writer, nullptr, 0);
        ::close(report[0]);
        // Every report was counted before the kill; SIGKILL runs no cleanup, so a temporary file
        // may be left at its fixed name.
        ASSERT_EQ(seen, writesBeforeKill);
        EXPECT_FALSE(sawTorn);
        EXPECT_TRUE(holdsAWholeDocument());
    }
    // Whatever the last kill left at the temporary name goes with the next write.
    ASSERT_TRUE(store.setStrictPrivacyMode(false));
    EXPECT_FALSE(entryExists(temporaryFile()));
}

TEST_F(WholeDocumentTest, TwoProcessesWritingAtOnceEachWriteWhole) {
    constexpr int kWrites = 30;
    int report[2];
    ASSERT_EQ(::pipe2(report, O_CLOEXEC), 0);
    // Both writers share one pipe; the lock on the folder inside write() keeps them from sharing
    // the fixed temporary name.
    const pid_t writers[] = {startWriter(store, {longPadding}, kWrites, report[1]),
                             startWriter(store, {shortPadding}, kWrites, report[1])};
    ::close(report[1]);
    bool sawTorn = false;
    // A count of 0: the watch ends when both writers have exited and the pipe reads end of file.
    const int seen = watchWriters(report[0], 0, sawTorn);
    ::close(report[0]);
    for (pid_t writer : writers) {
        int status = -1;
        // A writer still running after the watch has ended is killed, and its exit status then
        // fails the check below.
        if (writer > 0 && ::waitpid(writer, &status, WNOHANG) == 0) ::kill(writer, SIGKILL);  // it hangs
        if (writer > 0) ::waitpid(writer, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a write failed";
    }
    // 2 × 30 = 60 reports: every write of both writers reported success.
    EXPECT_EQ(seen, 2 * kWrites);
    EXPECT_FALSE(sawTorn);
    EXPECT_TRUE(holdsAWholeDocument());
}

}  // namespace
