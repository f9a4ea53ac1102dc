/*
 * Tests `PinyinCoreBridge` in two ways. `ScriptedBridgeTest` uses a `ScriptedEngineLibrary` that
 * writes every C call into a `CallLog` and counts live handles. `LinkedBridgeTest` runs the real
 * linked library on a scratch support folder. `log.take()` returns the entries so far and clears
 * them, so each expectation covers only the calls since the previous one. `OutputCopyTest` feeds
 * one scripted output record per parameter and checks the copy field by field.
 */
#include "engine_bridge.h"

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <limits>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "call_log.h"
#include "fakes.h"
#include "scripted_engine.h"
#include "settings_store.h"

namespace inkleaf {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testing::CallLog;
using testing::ScratchFileLocations;
using testing::ScriptedEngineLibrary;
using testing::ScriptedOutput;
namespace fs = std::filesystem;

// Sets only the code and text; the other fields keep `MappedKey`'s defaults, which the feedKey log
// shows as zero.
MappedKey letter(char c) { return MappedKey{ImeKeyCodeValue::character, std::string(1, c)}; }
MappedKey space() { return MappedKey{ImeKeyCodeValue::space, " "}; }

// Keeps only candidate texts, so comparisons ignore pinyin, score and source.
std::vector<std::string> texts(const PinyinOutput& output) {
    std::vector<std::string> out;
    for (const PinyinCandidate& c : output.candidates) out.push_back(c.text);
    return out;
}

// Reads in binary mode, so the export's tabs and newlines are compared exactly as written.
std::string readFile(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

// A bridge over the scripted engine and a scratch support folder.
class ScriptedBridgeTest : public ::testing::Test {
protected:
    // Opens through the scripted library, so every engine call lands in log.
    std::unique_ptr<PinyinCoreBridge> open() { return PinyinCoreBridge::open(store, engine); }
    std::string settingsPath() const { return store.settingsURL().string(); }
    // The log entry the scripted engine writes when `engineNew` receives the store's settings
    // path.
    std::string engineNewWithPath() const { return "engine.new(" + settingsPath() + ")"; }
    // A plain file where the support folder belongs: the settings file cannot be made.
    void blockSupportFolder() {
        // The parent folder is made first, so a plain file can take the support directory's place.
        fs::create_directories(locations.userDataFolder());
        std::ofstream(store.supportDirectory()) << "not a folder";
    }
    // An open bridge, with the log of its opening cleared.
    std::unique_ptr<PinyinCoreBridge> openCleanly() {
        auto bridge = open();
        // Clearing here lets each test's expectations start from its own calls.
        log.clear();
        return bridge;
    }

    // Declared before engine, which takes it by reference, so the log is built first and destroyed
    // last.
    CallLog log;
    ScriptedEngineLibrary engine{log};
    ScratchFileLocations locations;
    // Declared after locations, which it is built from, so locations is initialised first.
    InkleafSettingsStore store{locations};
};

TEST_F(ScriptedBridgeTest, OpensOnTheEnsuredSettingsFile) {
    auto bridge = open();
    ASSERT_NE(bridge, nullptr);
    // The store's path goes to `engineNew` before the session is made. The settings file exists
    // afterwards because `open` ensured it.
    EXPECT_THAT(log.take(), ElementsAre(engineNewWithPath(), "session.new"));
    EXPECT_TRUE(fs::is_regular_file(store.settingsURL()));

    bridge.reset();
    // The session was made from the engine, so it goes first.
    EXPECT_THAT(log.take(), ElementsAre("session.free", "engine.free"));
    // Together these show that every handle was freed once and nothing foreign was freed.
    EXPECT_EQ(engine.liveEngines(), 0);
    EXPECT_EQ(engine.liveSessions(), 0);
    EXPECT_EQ(engine.unknownFrees(), 0);
}

TEST_F(ScriptedBridgeTest, RetriesOnceWithoutPathWhenThePathFails) {
    // Only the call with a path fails, so the retry with null succeeds.
    engine.failEngineNewWithPath = true;
    auto bridge = open();
    ASSERT_NE(bridge, nullptr);
    EXPECT_THAT(log.take(), ElementsAre(engineNewWithPath(), "engine.new(null)", "session.new"));

    // Reload repeats the same two-step open from the kept path, including the failing first try.
    EXPECT_TRUE(bridge->reload());
    EXPECT_THAT(log.take(), ElementsAre("session.free", "engine.free", engineNewWithPath(), "engine.new(null)",
                                        "session.new"));

    engine.failEngineNewWithNull = true;
    // Both attempts now fail, so reload returns false and the bridge stays closed.
    EXPECT_FALSE(bridge->reload());
    EXPECT_THAT(log.take(), ElementsAre("session.free", "engine.free", engineNewWithPath(), "engine.new(null)"));
    bridge.reset();
    EXPECT_THAT(log.take(), IsEmpty());  // a closed bridge has nothing to release

    // A fresh open fails the same way and leaves no engine alive.
    EXPECT_EQ(open(), nullptr);
    EXPECT_THAT(log.take(), ElementsAre(engineNewWithPath(), "engine.new(null)"));
    EXPECT_EQ(engine.liveEngines(), 0);
}

TEST_F(ScriptedBridgeTest, WithoutSettingsFileOpensWithNullPathAndNeverRetries) {
    // With the support folder blocked, `ensureSettingsFile` gives no path, so `engineNew` is only
    // ever called with null.
    blockSupportFolder();
    auto bridge = open();
    ASSERT_NE(bridge, nullptr);
    EXPECT_THAT(log.take(), ElementsAre("engine.new(null)", "session.new"));

    // Reloading keeps the null path; the settings file is not ensured again.
    fs::remove(store.supportDirectory());
    EXPECT_TRUE(bridge->reload());
    EXPECT_THAT(log.take(), ElementsAre("session.free", "engine.free", "engine.new(null)", "session.new"));
    // The folder is still absent, so reload did not ensure the settings file again.
    EXPECT_FALSE(fs::exists(store.supportDirectory()));

    engine.failEngineNewWithNull = true;
    EXPECT_FALSE(bridge->reload());
    // With no path there is no retry, so one failed `engineNew` ends the attempt.
    EXPECT_THAT(log.take(), ElementsAre("session.free", "engine.free", "engine.new(null)"));

    blockSupportFolder();
    EXPECT_EQ(open(), nullptr);
    EXPECT_THAT(log.take(), ElementsAre("engine.new(null)"));
}

TEST_F(ScriptedBridgeTest, FailedSessionReleasesItsEngineExactlyOnce) {
    // `engineNew` succeeds but `sessionNew` fails, so the bridge must free the engine it just
    // made.
    engine.failSessionNew = true;
    EXPECT_EQ(open(), nullptr);
    EXPECT_THAT(log.take(), ElementsAre(engineNewWithPath(), "session.new", "engine.free"));

    engine.failSessionNew = false;
    auto bridge = openCleanly();
    ASSERT_NE(bridge, nullptr);
    engine.failSessionNew = true;
    EXPECT_FALSE(bridge->reload());
    // The old pair is freed, and the new engine is made and freed again when its session fails.
    EXPECT_THAT(log.take(), ElementsAre("session.free", "engine.free", engineNewWithPath(), "session.new",
                                        "engine.free"));
    bridge.reset();
    // Reload already freed everything, so the destructor calls nothing.
    EXPECT_THAT(log.take(), IsEmpty());
    EXPECT_EQ(engine.liveEngines(), 0);
    EXPECT_EQ(engine.unknownFrees(), 0);
}

TEST_F(ScriptedBridgeTest, ClosedBridgeCallsNothingUntilReopened) {
    auto bridge = openCleanly();
    ASSERT_NE(bridge, nullptr);
    engine.failSessionNew = true;
    ASSERT_FALSE(bridge->reload());
    log.clear();
    // The queued output is not consumed while the bridge is closed; the feed after reopening
    // returns it.
    engine.queueOutput(ScriptedOutput{.preedit = "n"});

    EXPECT_FALSE(bridge->feed(letter('n')).has_value());
    EXPECT_FALSE(bridge->commitCandidate(0).has_value());
    EXPECT_FALSE(bridge->resetSession().has_value());
    EXPECT_FALSE(bridge->clearUserLexicon());
    EXPECT_FALSE(bridge->exportUserLexicon("/tmp/words.tsv"));
    // None of the five calls reached the engine.
    EXPECT_THAT(log.take(), IsEmpty());

    engine.failSessionNew = false;
    ASSERT_TRUE(bridge->reload());
    log.clear();
    const std::optional<PinyinOutput> output = bridge->feed(letter('n'));
    ASSERT_TRUE(output.has_value());
    EXPECT_EQ(output->preedit, "n");
    EXPECT_TRUE(bridge->clearUserLexicon());
    EXPECT_THAT(log.take(),
                ElementsAre("session.feedKey(code=100,text=\"n\",shift=0,ctrl=0,alt=0,meta=0,repeat=0,ms=0)",
                            "output.free", "engine.clearUserLexicon"));
}

TEST_F(ScriptedBridgeTest, SendsKeysFieldByField) {
    auto bridge = openCleanly();
    ASSERT_NE(bridge, nullptr);
    // The keys vary every flag and the timestamp, including a negative value and the int64
    // maximum, to show each field passes unchanged.
    const MappedKey keys[] = {
        {ImeKeyCodeValue::space, " ", false, false, false, false, false, 123},
        {ImeKeyCodeValue::enter, "\n", true, false, false, false, true, -5},
        // An empty text still travels as a pointer to "", never as null.
        {ImeKeyCodeValue::backspace, "", false, true, true, true, false, std::numeric_limits<std::int64_t>::max()},
    };
    for (const MappedKey& key : keys) EXPECT_FALSE(bridge->feed(key).has_value());  // nothing queued
    EXPECT_THAT(log.take(),
                ElementsAre("session.feedKey(code=1,text=\" \",shift=0,ctrl=0,alt=0,meta=0,repeat=0,ms=123)",
                            "session.feedKey(code=2,text=\"\\n\",shift=1,ctrl=0,alt=0,meta=0,repeat=1,ms=-5)",
                            "session.feedKey(code=3,text=\"\",shift=0,ctrl=1,alt=1,meta=1,repeat=0,"
                            "ms=9223372036854775807)"));
}

TEST_F(ScriptedBridgeTest, CommitsOnlyIndicesThatFitTheEngine) {
    auto bridge = openCleanly();
    ASSERT_NE(bridge, nullptr);
    constexpr std::int64_t kMax32 = std::numeric_limits<std::int32_t>::max();
    constexpr std::int64_t kMin32 = std::numeric_limits<std::int32_t>::min();
    // Narrowing these would wrap onto 0, -1 or some other candidate.
    for (const std::int64_t index : {kMax32 + 1, kMin32 - 1, std::int64_t{1} << 32,
                                     std::numeric_limits<std::int64_t>::max(),
                                     std::numeric_limits<std::int64_t>::min()}) {
        // Streaming the index names the failing value in the message.
        EXPECT_FALSE(bridge->commitCandidate(index).has_value()) << index;
    }
    EXPECT_THAT(log.take(), IsEmpty());

    // The 32-bit boundaries themselves fit, and they reach the engine unchanged.
    for (const std::int64_t index : {std::int64_t{0}, std::int64_t{4}, std::int64_t{-1}, kMax32, kMin32}) {
        bridge->commitCandidate(index);
    }
    EXPECT_THAT(log.take(), ElementsAre("session.commitCandidate(0)", "session.commitCandidate(4)",
                                        "session.commitCandidate(-1)", "session.commitCandidate(2147483647)",
                                        "session.commitCandidate(-2147483648)"));
}

TEST_F(ScriptedBridgeTest, EveryCallTakesAndReleasesItsOutput) {
    auto bridge = openCleanly();
    ASSERT_NE(bridge, nullptr);
    // The four records are consumed one per call, in queue order.
    engine.queueOutput(ScriptedOutput{.preedit = "ni", .shouldUpdatePreedit = 1, .shouldShowCandidates = 1,
                                      .candidates = {"你", "尼"}});
    engine.queueOutput(ScriptedOutput{.commitText = "你", .shouldCommit = 1});
    engine.queueNullOutput();
    engine.queueOutput(ScriptedOutput{});

    const std::optional<PinyinOutput> fed = bridge->feed(letter('i'));
    ASSERT_TRUE(fed.has_value());
    EXPECT_THAT(texts(*fed), ElementsAre("你", "尼"));
    const std::optional<PinyinOutput> committed = bridge->commitCandidate(0);
    ASSERT_TRUE(committed.has_value());
    EXPECT_EQ(committed->commitText, "你");
    EXPECT_FALSE(bridge->resetSession().has_value());  // null output: nothing to release
    EXPECT_TRUE(bridge->resetSession().has_value());   // all-zero output is still an output

    // "output.free" follows each non-null record and is absent after the null one.
    EXPECT_THAT(log.take(), ElementsAre(::testing::StartsWith("session.feedKey("), "output.free",
                                        "session.commitCandidate(0)", "output.free", "session.reset",
                                        "session.reset", "output.free"));
    EXPECT_EQ(engine.liveOutputs(), 0);
    EXPECT_EQ(engine.unknownFrees(), 0);
}

// One parameter holds the scripted record and the fields expected after copying; commitText is
// expected to equal the script's own.
struct OutputCase {
    const char* name;
    ScriptedOutput script;
    std::string preedit;
    std::vector<std::string> candidates;
    bool shouldUpdatePreedit, shouldCommit, shouldShowCandidates;
};

// Lets gtest print a failing case by its name.
void PrintTo(const OutputCase& c, std::ostream* os) { *os << c.name; }

class OutputCopyTest : public ScriptedBridgeTest, public ::testing::WithParamInterface<OutputCase> {};

TEST_P(OutputCopyTest, CopiesTheRecordAndReleasesItOnce) {
    const OutputCase& c = GetParam();
    auto bridge = openCleanly();
    ASSERT_NE(bridge, nullptr);
    engine.queueOutput(c.script);

    const std::optional<PinyinOutput> output = bridge->feed(letter('a'));
    ASSERT_TRUE(output.has_value());
    EXPECT_EQ(output->preedit, c.preedit);
    EXPECT_EQ(output->commitText, c.script.commitText);
    EXPECT_EQ(texts(*output), c.candidates);
    EXPECT_EQ(output->shouldUpdatePreedit, c.shouldUpdatePreedit);
    EXPECT_EQ(output->shouldCommit, c.shouldCommit);
    EXPECT_EQ(output->shouldShowCandidates, c.shouldShowCandidates);
    EXPECT_THAT(log.take(), ElementsAre(::testing::StartsWith("session.feedKey("), "output.free"));
    EXPECT_EQ(engine.liveOutputs(), 0);
    EXPECT_EQ(engine.unknownFrees(), 0);
}

// The three bytes `stringFrom` writes for each ill-formed sequence.
const std::string kReplacement = "\xEF\xBF\xBD";

// Each case's name field becomes its test-name suffix.
INSTANTIATE_TEST_SUITE_P(
    BridgeRecords, OutputCopyTest,
    ::testing::Values(
        OutputCase{"allZero", {}, "", {}, false, false, false},
        OutputCase{"fullRecord",
                   {.preedit = "ni hao", .commitText = "", .shouldUpdatePreedit = 1, .shouldShowCandidates = 1,
                    .candidates = {"你好", "拟好"}},
                   "ni hao", {"你好", "拟好"}, true, false, true},
        OutputCase{"commitWithoutCandidates", {.commitText = "你好", .shouldCommit = 1}, "", {}, false, true, false},
        // Any non-zero flag is true.
        OutputCase{"flagHoldingTwo",
                   {.shouldUpdatePreedit = 2, .shouldCommit = -1, .shouldShowCandidates = 2}, "", {}, true, true, true},
        // The count is believed only with an array; the array only up to a positive count.
        OutputCase{"nullArrayWithCountThree",
                   {.shouldShowCandidates = 1, .candidateCountOverride = 3, .nullCandidateArray = true},
                   "", {}, false, false, true},
        OutputCase{"countZeroWithArray", {.candidates = {"你", "尼"}, .candidateCountOverride = 0}, "", {},
                   false, false, false},
        OutputCase{"negativeCountWithArray", {.candidates = {"你", "尼"}, .candidateCountOverride = -1}, "", {},
                   false, false, false},
        OutputCase{"countShorterThanArray", {.candidates = {"你", "尼"}, .candidateCountOverride = 1}, "", {"你"},
                   false, false, false},
        OutputCase{"nullPreedit", {.shouldUpdatePreedit = 1, .nullPreedit = true}, "", {}, true, false, false},
        OutputCase{"invalidUtf8",
                   {.preedit = "a\xFF" "b", .candidates = {"\xE4\xBD", "\xC0\xAF"}},
                   "a" + kReplacement + "b", {kReplacement, kReplacement + kReplacement}, false, false, false}),
    [](const ::testing::TestParamInfo<OutputCase>& info) { return std::string(info.param.name); });

TEST_F(ScriptedBridgeTest, DecodesTextLenientlyAsUtf8) {
    const std::string r = kReplacement;
    const struct {
        std::string bytes;
        std::string decoded;
    } cases[] = {
        {"你好, ni hao", "你好, ni hao"},
        {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},  // four bytes
        {"\xFF", r},
        {"x\xC3", "x" + r},                             // cut short at the end
        {"\xE4\xBD" "a", r + "a"},                      // cut short before ASCII: one replacement
        {"\xC0\xAF", r + r},                            // overlong
        {"\xED\xA0\x80", r + r + r},                    // a surrogate
        {"\xF4\x90\x80\x80", r + r + r + r},            // above U+10FFFF
        {"\x80\xBF", r + r},                            // stray continuation bytes
    };
    auto bridge = openCleanly();
    ASSERT_NE(bridge, nullptr);
    // Every case goes through commitText, so one path of `stringFrom` decodes all the byte
    // patterns. Each replacement counted in decoded stands for one ill-formed sequence.
    for (const auto& c : cases) {
        engine.queueOutput(ScriptedOutput{.commitText = c.bytes});
        const std::optional<PinyinOutput> output = bridge->resetSession();
        ASSERT_TRUE(output.has_value());
        EXPECT_EQ(output->commitText, c.decoded);
    }
}

// 0 reads as false and 2 as true: any non-zero engine result is success.
TEST_F(ScriptedBridgeTest, UserLexiconCallsReportTheEngineResult) {
    auto bridge = openCleanly();
    ASSERT_NE(bridge, nullptr);
    EXPECT_TRUE(bridge->clearUserLexicon());
    engine.clearResult = 0;
    EXPECT_FALSE(bridge->clearUserLexicon());
    engine.clearResult = 2;
    EXPECT_TRUE(bridge->clearUserLexicon());

    // A non-ASCII path reaches the engine byte for byte, and an empty path still calls it.
    EXPECT_TRUE(bridge->exportUserLexicon("/home/me/我的词库.tsv"));
    engine.exportResult = 0;
    EXPECT_FALSE(bridge->exportUserLexicon(""));
    EXPECT_THAT(log.take(), ElementsAre("engine.clearUserLexicon", "engine.clearUserLexicon",
                                        "engine.clearUserLexicon", "engine.exportUserLexicon(/home/me/我的词库.tsv)",
                                        "engine.exportUserLexicon()"));
}

// The bridge over the engine library itself.
class LinkedBridgeTest : public ::testing::Test {
protected:
    // Types the letters and returns the last output.
    std::optional<PinyinOutput> type(PinyinCoreBridge& bridge, const std::string& letters) {
        // Empty letters feed nothing and return nullopt.
        std::optional<PinyinOutput> output;
        for (const char c : letters) output = bridge.feed(letter(c));
        return output;
    }

    ScratchFileLocations locations;
    InkleafSettingsStore store{locations};
};

TEST_F(LinkedBridgeTest, TypesCommitsAndKeepsTheUserLexicon) {
    // Uses the default linked library, so the real engine runs on the scratch folder.
    auto bridge = PinyinCoreBridge::open(store);
    ASSERT_NE(bridge, nullptr);
    const fs::path lexicon = store.userLexiconURL();
    EXPECT_TRUE(fs::exists(lexicon));

    const std::optional<PinyinOutput> typed = type(*bridge, "nihao");
    ASSERT_TRUE(typed.has_value());
    EXPECT_TRUE(typed->shouldUpdatePreedit);
    EXPECT_TRUE(typed->shouldShowCandidates);
    ASSERT_FALSE(typed->candidates.empty());
    EXPECT_EQ(typed->candidates.front().text, "你好");
    EXPECT_EQ(typed->candidates.front().pinyin, "ni hao");
    EXPECT_EQ(typed->candidates.front().source, "base");
    EXPECT_GT(typed->candidates.front().score, 0.0);

    const std::optional<PinyinOutput> committed = bridge->feed(space());
    ASSERT_TRUE(committed.has_value());
    EXPECT_TRUE(committed->shouldCommit);
    EXPECT_EQ(committed->commitText, "你好");

    const fs::path exported = locations.root() / "words.tsv";
    ASSERT_TRUE(bridge->exportUserLexicon(exported.string()));
    const std::string words = readFile(exported);
    // `rfind` at position 0 checks that the export begins with the header line.
    EXPECT_EQ(words.rfind("phrase\tpinyin\tfrequency\tupdated_at_ms\n", 0), 0u) << words;
    EXPECT_NE(words.find("你好\tni hao\t"), std::string::npos) << words;

    // After clearing, the export holds only the header.
    ASSERT_TRUE(bridge->clearUserLexicon());
    ASSERT_TRUE(bridge->exportUserLexicon(exported.string()));
    EXPECT_EQ(readFile(exported), "phrase\tpinyin\tfrequency\tupdated_at_ms\n");

    // A new engine on the same file opens the same lexicon.
    EXPECT_TRUE(bridge->reload());
    EXPECT_EQ(type(*bridge, "nihao")->candidates.front().text, "你好");
}

TEST_F(LinkedBridgeTest, FallsBackToDefaultsWhenTheLexiconCannotOpen) {
    // A settings file naming a user lexicon below a plain file: the engine cannot be
    // made from it, and the bridge opens one on the defaults instead.
    const fs::path blocker = locations.root() / "blocker";
    // A plain file, so no folder can be made below it for the lexicon.
    std::ofstream(blocker) << "x";
    fs::create_directories(store.supportDirectory());
    // The settings file names a lexicon path inside the blocking file.
    std::ofstream(store.settingsURL()) << R"({"user_lexicon_path": ")" << (blocker / "lexicon.sqlite").string()
                                       << "\"}";

    auto bridge = PinyinCoreBridge::open(store);
    ASSERT_NE(bridge, nullptr);
    EXPECT_EQ(type(*bridge, "nihao")->candidates.front().text, "你好");
    // The fallback engine has no user lexicon, so clearing reports failure.
    EXPECT_FALSE(bridge->clearUserLexicon());  // no user lexicon on the defaults
}

TEST_F(LinkedBridgeTest, OpensWithoutSettingsFileWhenTheFolderCannotBeMade) {
    // The same blocking as `blockSupportFolder`: `open` gets no settings path and uses defaults.
    fs::create_directories(locations.userDataFolder());
    std::ofstream(store.supportDirectory()) << "not a folder";
    auto bridge = PinyinCoreBridge::open(store);
    ASSERT_NE(bridge, nullptr);
    EXPECT_EQ(type(*bridge, "nihao")->candidates.front().text, "你好");
    // With no settings file there is no user lexicon to export.
    EXPECT_FALSE(bridge->exportUserLexicon((locations.root() / "words.tsv").string()));
    EXPECT_TRUE(bridge->reload());
}

}  // namespace
}  // namespace inkleaf
