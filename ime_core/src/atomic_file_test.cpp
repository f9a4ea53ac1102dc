/*
 * Tests the lexical path split, the hidden sibling names and the atomic writer against a real file
 * system. Each writer test runs in a fresh scratch directory that is also the current directory,
 * so bare names land there, and hidden_names then checks that no temporary file is left behind.
 * The writer tests follow the required order (create, then write, then finish) and also cover a
 * writer after it was consumed, a writer dropped unfinished, and one failing at rename or before
 * its temporary file exists.
 */
#include "atomic_file.h"
#include "test_support.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace ime_core {
namespace {

namespace fs = std::filesystem;

using testing::read_file;
using testing::write_file;

// Names in dir that begin with a full stop: the writer's temporary files.
std::vector<std::string> hidden_names(const fs::path& dir) {
    std::vector<std::string> out;
    for (const auto& entry : fs::directory_iterator(dir)) {
        const std::string name = entry.path().filename().string();
        if (!name.empty() && name.front() == '.') out.push_back(name);
    }
    return out;
}

// A fresh directory per test, entered as the current directory and removed afterwards.
class AtomicFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The previous directory is saved before switching because the current directory belongs
        // to the whole process, and TearDown must put it back for later tests.
        previous_cwd_ = fs::current_path();
        fs::current_path(dir_);
    }
    void TearDown() override { fs::current_path(previous_cwd_); }

    testing::ScratchDir scratch_;
    // Initialised from scratch_, which is declared just above and so is built first; swapping the
    // two declarations would read an unbuilt ScratchDir.
    fs::path dir_ = scratch_.path();
    fs::path previous_cwd_;
};

struct SplitCase {
    const char* path;
    std::optional<std::string> parent;
    std::optional<std::string> file_name;
};

TEST(SplitPathTest, ReadsPathsLexically) {
    // Traced example: "a//b///" yields the names a and b, since the empty pieces between slashes
    // are skipped, so the parent is "a". In "./x" the leading "." survives because it is the first
    // component of a relative path, so the parent is ".".
    const SplitCase cases[] = {
        {"", std::nullopt, std::nullopt},
        {"/", std::nullopt, std::nullopt},
        {"//", std::nullopt, std::nullopt},
        {"export.tsv", "", "export.tsv"},
        {"dir/", "", "dir"},            // a trailing slash does not make "dir" the parent
        {"dir/.", "", "dir"},           // nor does a trailing "."
        {"a//b///", "a", "b"},
        {"a/./b", "a", "b"},
        {"./x", ".", "x"},
        {".", "", std::nullopt},
        {"..", "", std::nullopt},
        {"a/..", "a", std::nullopt},
        {"/x", "/", "x"},
        {"/a/b/c.tsv", "/a/b", "c.tsv"},
        {"/./a", "/", "a"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const PathParts parts = split_path(c.path);
        EXPECT_EQ(parts.parent, c.parent);
        EXPECT_EQ(parts.file_name, c.file_name);
    }
}

// "<pid>.<digits>.tmp"
bool is_pid_nanos_tmp(const std::string& rest, const std::string& pid) {
    const std::string head = pid + ".", tail = ".tmp";
    // For pid 1234, the rest "1234.5678.tmp" passes with digits "5678"; the strict size test
    // demands at least one digit between the pid and ".tmp".
    if (rest.size() <= head.size() + tail.size() || rest.rfind(head, 0) != 0) return false;
    if (rest.compare(rest.size() - tail.size(), tail.size(), tail) != 0) return false;
    const std::string digits = rest.substr(head.size(), rest.size() - head.size() - tail.size());
    return std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; });
}

struct SiblingCase {
    std::string target;
    std::string expected_prefix;  // everything before "<pid>.<ns>.tmp"
};

TEST(UniqueSiblingPathTest, BuildsHiddenNameBesideTarget) {
    // Cast the same way the writer casts it, so the expected text matches digit for digit.
    const std::string pid = std::to_string(static_cast<std::uint32_t>(::getpid()));
    // For "/" and "" there is no parent, so the directory falls back to "."; for "a/.." the parent
    // "a" stays but the final component is missing, so ink_leaf stands in.
    const SiblingCase cases[] = {
        {"/Users/a/Desktop/words.tsv", "/Users/a/Desktop/.words.tsv."},
        {"export.tsv", ".export.tsv."},       // bare name: the current directory
        {"sub/dir/", "sub/.dir."},
        {"/", "./.ink_leaf."},                // no final component, no parent
        {"", "./.ink_leaf."},
        {"a/..", "a/.ink_leaf."},
        {std::string("d/\xff\xfe.tsv"), "d/.ink_leaf."},  // final component not UTF-8
        {"d/词库.tsv", "d/.词库.tsv."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.target);
        const std::string path = unique_sibling_path(c.target, "tmp");
        ASSERT_EQ(path.rfind(c.expected_prefix, 0), 0u) << path;
        const std::string rest = path.substr(c.expected_prefix.size());
        EXPECT_TRUE(is_pid_nanos_tmp(rest, pid)) << rest;
    }
}

TEST_F(AtomicFileTest, FinishReplacesTargetAndLeavesNoTemporaryFile) {
    write_file(dir_ / "words.tsv", "old content\n");
    auto writer = AtomicFile::create((dir_ / "words.tsv").string());
    ASSERT_TRUE(writer.ok()) << writer.error().message;
    ASSERT_TRUE(fs::exists(writer->temp()));
    EXPECT_EQ(read_file(dir_ / "words.tsv"), "old content\n");  // untouched until finish
    // Large enough that the writer may need several write calls, which it loops over until every
    // byte is out.
    const std::string big(200000, 'x');
    auto written = writer->write("new\n");
    ASSERT_TRUE(written.ok());
    EXPECT_EQ(*written, 4u);
    ASSERT_TRUE(writer->write(big).ok());
    ASSERT_TRUE(AtomicFile::finish(std::move(*writer)).ok());
    EXPECT_EQ(read_file(dir_ / "words.tsv"), "new\n" + big);
    EXPECT_TRUE(hidden_names(dir_).empty());
    // The writer was consumed: further use is an error without an OS code.
    auto after = writer->write("late");
    ASSERT_FALSE(after.ok());
    EXPECT_EQ(after.error().message, "atomic file already closed");
    EXPECT_FALSE(after.error().code);
    auto again = AtomicFile::finish(std::move(*writer));
    ASSERT_FALSE(again.ok());
    EXPECT_EQ(again.error().message, "atomic file already closed");
}

mode_t mode_of(const fs::path& path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    return info.st_mode & 07777;
}

TEST_F(AtomicFileTest, NewFilesTakeTheGivenModeReplacedOnesKeepTheirs) {
    const struct {
        const char* name;
        std::optional<mode_t> existing;  // the target's mode before, or none when absent
        mode_t new_file_mode;
        mode_t expected;
    } cases[] = {
        {"new file", std::nullopt, 0666, 0644},  // less the umask
        {"new private file", std::nullopt, 0600, 0600},
        {"replaced private file", 0600, 0666, 0600},
        {"replaced shared file", 0644, 0600, 0644},
        {"replaced odd mode", 0460, 0600, 0460},
    };
    // With umask 022, a new file asked for as 0666 ends as 0644, while a replaced file takes the
    // old file's exact mode whatever mode was requested.
    const mode_t old_mask = ::umask(022);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path target = dir_ / "out.tsv";
        // Each case starts without a target, so the cases with no existing mode really create a
        // new file.
        fs::remove(target);
        if (c.existing) {
            write_file(target, "old");
            ASSERT_EQ(::chmod(target.c_str(), *c.existing), 0);
        }
        auto writer = AtomicFile::create(target.string(), c.new_file_mode);
        ASSERT_TRUE(writer.ok());
        ASSERT_TRUE(AtomicFile::finish(std::move(*writer)).ok());
        EXPECT_EQ(mode_of(target), c.expected);
    }
    ::umask(old_mask);
}

TEST_F(AtomicFileTest, DroppingUnfinishedWriterRemovesTemporaryFile) {
    write_file(dir_ / "words.tsv", "old");
    std::string temp;
    {
        // Leaving this scope destroys the writer unfinished, which removes the temporary file
        // while the target keeps its old content.
        auto writer = AtomicFile::create((dir_ / "words.tsv").string());
        ASSERT_TRUE(writer.ok());
        temp = writer->temp();
        ASSERT_TRUE(writer->write("partial").ok());
    }
    EXPECT_FALSE(fs::exists(temp));
    EXPECT_EQ(read_file(dir_ / "words.tsv"), "old");
    EXPECT_TRUE(hidden_names(dir_).empty());
}

TEST_F(AtomicFileTest, CreatesMissingDirectoriesForTheUserAlone) {
    fs::create_directory(dir_ / "a");
    ASSERT_EQ(::chmod((dir_ / "a").c_str(), 0755), 0);
    const fs::path target = dir_ / "a" / "b" / "c" / "d.tsv";
    // The umask is set only around create, where the directories are made; 0700 less 022 stays
    // 0700.
    const mode_t old_mask = ::umask(022);
    auto writer = AtomicFile::create(target.string());
    ::umask(old_mask);
    ASSERT_TRUE(writer.ok()) << writer.error().message;
    ASSERT_TRUE(writer->write("x").ok());
    ASSERT_TRUE(AtomicFile::finish(std::move(*writer)).ok());
    EXPECT_EQ(read_file(target), "x");
    EXPECT_EQ(mode_of(dir_ / "a"), 0755u);  // existing folders keep their mode
    EXPECT_EQ(mode_of(dir_ / "a" / "b"), 0700u);
    EXPECT_EQ(mode_of(dir_ / "a" / "b" / "c"), 0700u);
}

TEST_F(AtomicFileTest, RenameOntoDirectoryFailsAndRemovesTemporaryFile) {
    fs::create_directory(dir_ / "taken");
    write_file(dir_ / "taken" / "inside", "keep");
    // The target names an existing directory, so the rename in finish fails; the writer handed to
    // finish is then destroyed uncommitted, and its temporary file is removed.
    auto writer = AtomicFile::create((dir_ / "taken").string());
    ASSERT_TRUE(writer.ok());
    const std::string temp = writer->temp();
    ASSERT_TRUE(writer->write("data").ok());
    const IoStatus finished = AtomicFile::finish(std::move(*writer));
    ASSERT_FALSE(finished.ok());
    EXPECT_TRUE(finished.error().code);  // carries the OS error
    EXPECT_FALSE(fs::exists(temp));
    EXPECT_TRUE(fs::is_directory(dir_ / "taken"));
    EXPECT_EQ(read_file(dir_ / "taken" / "inside"), "keep");
    EXPECT_TRUE(hidden_names(dir_).empty());
}

TEST_F(AtomicFileTest, FailuresBeforeTheTemporaryFileExist) {
    write_file(dir_ / "file", "plain");
    // A parent that is a regular file, and a path cut short by a NUL byte.
    const std::string targets[] = {(dir_ / "file" / "x.tsv").string(), (dir_ / "x.tsv").string() + std::string(1, '\0') + "y"};
    for (const auto& target : targets) {
        auto writer = AtomicFile::create(target);
        EXPECT_FALSE(writer.ok());
    }
    EXPECT_FALSE(fs::exists(dir_ / "x.tsv"));
    EXPECT_EQ(hidden_names(dir_), std::vector<std::string>{});
}

TEST_F(AtomicFileTest, BareFileNameUsesCurrentDirectory) {
    // A bare name has the empty parent, so the temporary file sits in the current directory, which
    // the fixture made the scratch directory.
    auto writer = AtomicFile::create("export.tsv");
    ASSERT_TRUE(writer.ok()) << writer.error().message;
    EXPECT_EQ(writer->temp().rfind(".export.tsv.", 0), 0u);
    EXPECT_EQ(hidden_names(dir_).size(), 1u);
    ASSERT_TRUE(writer->write("bare").ok());
    ASSERT_TRUE(AtomicFile::finish(std::move(*writer)).ok());
    EXPECT_EQ(read_file(dir_ / "export.tsv"), "bare");
    EXPECT_TRUE(hidden_names(dir_).empty());
}

TEST_F(AtomicFileTest, NonUtf8NameWritesThroughInkLeafTemporary) {
    const std::string name = "\xff\xfe.tsv";
    // Only the temporary name falls back to ink_leaf; the target keeps its raw bytes, as the final
    // read shows.
    auto writer = AtomicFile::create((dir_ / name).string());
    ASSERT_TRUE(writer.ok()) << writer.error().message;
    EXPECT_EQ(fs::path(writer->temp()).filename().string().rfind(".ink_leaf.", 0), 0u);
    ASSERT_TRUE(writer->write("bytes").ok());
    ASSERT_TRUE(AtomicFile::finish(std::move(*writer)).ok());
    EXPECT_EQ(read_file(dir_ / name), "bytes");
}

}  // namespace
}  // namespace ime_core
