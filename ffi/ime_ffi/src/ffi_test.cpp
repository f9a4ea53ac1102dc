/*
 * Exercises the C interface from C++ through owning wrappers whose deleters call the library's
 * free functions, so every handle and output is released on every path. A fixture builds one
 * default engine and a session on it. Most tests compare a whole output record through one
 * describe() string. They cover key-code decoding, English-mode commits, composing, committing and
 * predictions on one session, outputs that outlive later calls, and a session that outlives its
 * engine. The rest build engines from settings files, learn, export and clear a user lexicon, and
 * check that stored phrases which are not plain text never reach the caller.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <sstream>
#include <string>

#include "ink_leaf_ime.h"
#include "test_support.h"
#include "user_lexicon.h"

namespace {

// Output resets and destructs through ime_output_free, so reset() on a held output frees the
// previous record first.
struct OutputDeleter {
    void operator()(ImeOutput* out) const { ime_output_free(out); }
};
using Output = std::unique_ptr<ImeOutput, OutputDeleter>;

struct EngineDeleter {
    void operator()(ImeEngine* engine) const { ime_engine_free(engine); }
};
struct SessionDeleter {
    void operator()(ImeSession* session) const { ime_session_free(session); }
};
using Engine = std::unique_ptr<ImeEngine, EngineDeleter>;
using Session = std::unique_ptr<ImeSession, SessionDeleter>;

// The value-initialization zeroes shift, alt, meta, is_repeat and timestamp_ms; only ctrl can be
// set here, and it defaults to not pressed.
ImeKeyEvent key(int32_t code, const char* text, int32_t ctrl = 0) {
    ImeKeyEvent event{};
    event.key_code = code;
    event.text = text;
    event.ctrl = ctrl;
    return event;
}

// Flattens a record into one line so a whole case compares in one expectation. The three flags
// print as adjacent digits in the order update, commit, show: "101" means the preedit changed,
// nothing was committed and candidates are shown. Candidates are joined by '|', and mode prints as
// its number.
std::string describe(const ImeOutput* out) {
    if (out == nullptr) return "null";
    std::ostringstream s;
    s << "preedit=" << out->preedit << " commit=" << out->commit_text << " cands=";
    for (int32_t i = 0; i < out->candidate_count; ++i) s << (i ? "|" : "") << out->candidates[i].text;
    s << " flags=" << out->should_update_preedit << out->should_commit << out->should_show_candidates
      << " mode=" << out->mode;
    return s.str();
}

// Each letter goes in as IME_KEY_UNKNOWN with a one-character text, so the text alone decides its
// kind. Each intermediate output is freed by reset() and only the last is returned; an empty
// string returns a null Output.
Output type(ImeSession* session, const std::string& letters) {
    Output last;
    for (char c : letters) {
        const char text[2] = {c, '\0'};
        last.reset(ime_session_feed_key(session, key(IME_KEY_UNKNOWN, text)));
    }
    return last;
}

using ime_core::testing::read_file;
using ime_core::testing::ScratchDir;
using ime_core::testing::write_file;

// Writes a settings document naming a user lexicon in dir; returns its path.
std::string settings_with_user_lexicon(const ScratchDir& dir) {
    write_file(dir.file("settings.json"), R"({"user_lexicon_path": ")" + dir.file("user.sqlite") + "\"}");
    return dir.file("settings.json");
}

class CInterfaceTest : public ::testing::Test {
protected:
    // Members initialize in declaration order, so the engine exists before the session reads it.
    // If the engine fails, session stays null and SetUp stops the test. Destruction runs in
    // reverse, freeing the session before its engine.
    Engine engine{ime_engine_new(nullptr)};
    Session session{engine ? ime_session_new(engine.get()) : nullptr};

    void SetUp() override {
        ASSERT_NE(engine, nullptr);
        ASSERT_NE(session, nullptr);
    }
};

// Each case runs on a fresh session, so no composition or mode change carries over from the
// previous case.
TEST_F(CInterfaceTest, DecodesKeyCodes) {
    struct Case {
        int32_t code;
        const char* text;
        int32_t ctrl;
        const char* expected;
    };
    // The named SEMICOLON code with an empty text still commits ";", because a named code ignores
    // its text. Codes 55, -1 and 1000 are unknown, so their text decides the kind. "A" under
    // IME_KEY_CHARACTER composes a lowercase "a". Shift toggles the mode, reporting only a preedit
    // update.
    const Case cases[] = {
        {IME_KEY_CHARACTER, "A", 0, "preedit=a commit= cands=啊|阿|吖|呵|腌 flags=101 mode=0"},
        {IME_KEY_CHARACTER, "1", 0, "preedit= commit= cands= flags=000 mode=0"},  // not a letter: Other
        {IME_KEY_UNKNOWN, " ", 0, "preedit= commit=  cands= flags=110 mode=0"},  // decided by the text: Space
        {IME_KEY_UNKNOWN, "", 0, "preedit= commit= cands= flags=000 mode=0"},
        {55, "", 0, "preedit= commit= cands= flags=000 mode=0"},
        {-1, "a", 0, "preedit=a commit= cands=啊|阿|吖|呵|腌 flags=101 mode=0"},
        {1000, ";", 0, "preedit= commit=; cands= flags=110 mode=0"},
        {IME_KEY_SEMICOLON, "", 0, "preedit= commit=; cands= flags=110 mode=0"},
        {IME_KEY_DIGIT, "x", 0, "preedit= commit= cands= flags=000 mode=0"},
        {IME_KEY_CHARACTER, "a", 2, "preedit= commit= cands= flags=000 mode=0"},  // any non-zero ctrl passes through
        {IME_KEY_UNKNOWN, nullptr, 0, "preedit= commit= cands= flags=000 mode=0"},
        {IME_KEY_UNKNOWN, "\xFF", 0, "preedit= commit= cands= flags=000 mode=0"},
        {IME_KEY_SHIFT, nullptr, 0, "preedit= commit= cands= flags=100 mode=1"},
    };
    for (const auto& c : cases) {
        Session fresh(ime_session_new(engine.get()));
        Output out(ime_session_feed_key(fresh.get(), key(c.code, c.text, c.ctrl)));
        // The code and text label a failing case; a null text is streamed as "(null)" because
        // streaming a null char pointer is undefined.
        EXPECT_EQ(describe(out.get()), c.expected) << c.code << " " << (c.text ? c.text : "(null)");
    }
}

// In English mode the decoded text is committed as a whole: "a\xFF" becomes "a" followed by
// U+FFFD, encoded EF BF BD. Case is kept, unlike Chinese mode, where "A" composes "a".
TEST_F(CInterfaceTest, EnglishModeCommitsTheDecodedText) {
    Output toggled(ime_session_toggle_mode(session.get()));
    EXPECT_EQ(toggled->mode, IME_MODE_ENGLISH);
    Output invalid(ime_session_feed_key(session.get(), key(IME_KEY_UNKNOWN, "a\xFF")));
    EXPECT_STREQ(invalid->commit_text, "a\xEF\xBF\xBD");  // the whole text, invalid bytes replaced
    Output upper(ime_session_feed_key(session.get(), key(IME_KEY_CHARACTER, "A")));
    EXPECT_STREQ(upper->commit_text, "A");
}

// State carries across calls on one session, so each step depends on the page left by the one
// before.
TEST_F(CInterfaceTest, TypesCommitsAndPredicts) {
    Output composing = type(session.get(), "nihao");
    ASSERT_GT(composing->candidate_count, 0);
    EXPECT_STREQ(composing->preedit, "nihao");
    EXPECT_STREQ(composing->candidates[0].text, "你好");
    EXPECT_STREQ(composing->candidates[0].pinyin, "ni hao");
    EXPECT_STREQ(composing->candidates[0].source, "base");
    EXPECT_GT(composing->candidates[0].score, 0.0);
    // Five is the default page size, since the engine was built with no settings file.
    EXPECT_LE(composing->candidate_count, 5);

    // Space with an empty text still counts as Space because the code is named. It commits the
    // first candidate and, in the same answer, shows the predictions that follow it, so all three
    // flags are set.
    Output committed(ime_session_feed_key(session.get(), key(IME_KEY_SPACE, "")));
    EXPECT_EQ(describe(committed.get()), "preedit= commit=你好 cands=世界 flags=111 mode=0");
    EXPECT_STREQ(committed->candidates[0].pinyin, "");
    EXPECT_STREQ(committed->candidates[0].source, "prediction");
    // Prediction candidates carry an empty pinyin and the source "prediction", unlike dictionary
    // candidates.
    EXPECT_EQ(committed->candidates[0].score, 260000.0);

    // The composing output is dropped; only the session state matters. Committing index 0 selects
    // 今天 and brings up its predictions.
    type(session.get(), "jintian");
    Output by_index(ime_session_commit_candidate(session.get(), 0));
    EXPECT_EQ(describe(by_index.get()), "preedit= commit=今天 cands=天气|晚上|下午 flags=111 mode=0");

    // A negative index returns the idle output without touching the session. The prediction page
    // therefore stays, and index 1 then commits 晚上, its second entry.
    Output negative(ime_session_commit_candidate(session.get(), -1));
    EXPECT_EQ(describe(negative.get()), "preedit= commit= cands= flags=000 mode=0");
    EXPECT_EQ(negative->candidates, nullptr);
    Output after(ime_session_commit_candidate(session.get(), 1));
    EXPECT_STREQ(after->commit_text, "晚上");  // the negative index changed nothing

    // Reset reports a preedit update only, "100", so the caller clears its composition display.
    Output reset(ime_session_reset(session.get()));
    EXPECT_EQ(describe(reset.get()), "preedit= commit= cands= flags=100 mode=0");
}

// Each output holds private copies of its strings. Feeding Escape afterwards must leave the first
// record's texts unchanged, and the candidate text is compared by value, not by pointer.
TEST_F(CInterfaceTest, OutputsOwnTheirTextsAfterLaterCalls) {
    Output first = type(session.get(), "ni");
    ASSERT_GT(first->candidate_count, 0);
    const std::string text = first->candidates[0].text;
    Output second(ime_session_feed_key(session.get(), key(IME_KEY_ESCAPE, "")));
    EXPECT_EQ(first->candidates[0].text, text);
    EXPECT_STREQ(first->preedit, "ni");
}

// An empty settings path takes the defaults. The raw engine handle is freed before any typing, and
// the session still converts.
TEST(CInterfaceLifecycleTest, SessionOutlivesItsEngine) {
    ImeEngine* engine = ime_engine_new("");
    ASSERT_NE(engine, nullptr);
    Session session(ime_session_new(engine));
    ime_engine_free(engine);
    Output out = type(session.get(), "zhongguo");
    ASSERT_GT(out->candidate_count, 0);
    EXPECT_STREQ(out->candidates[0].text, "中国");
}

// Defaults name no user lexicon, so clear and export both answer 0, and export writes no file.
TEST(CInterfaceLifecycleTest, SettingsPathsAndUserLexicon) {
    ScratchDir dir;
    // A missing settings file gives the defaults, which name no user lexicon.
    Engine defaults(ime_engine_new(dir.file("missing.json").c_str()));
    ASSERT_NE(defaults, nullptr);
    EXPECT_EQ(ime_engine_clear_user_lexicon(defaults.get()), 0);
    EXPECT_EQ(ime_engine_export_user_lexicon(defaults.get(), dir.file("none.tsv").c_str()), 0);
    EXPECT_FALSE(std::filesystem::exists(dir.file("none.tsv")));

    // A user lexicon that cannot be opened makes the engine fail.
    std::filesystem::create_directory(dir.file("blocked"));
    write_file(dir.file("bad.json"), R"({"user_lexicon_path": ")" + dir.file("blocked") + "\"}");
    EXPECT_EQ(ime_engine_new(dir.file("bad.json").c_str()), nullptr);

    Engine engine(ime_engine_new(settings_with_user_lexicon(dir).c_str()));
    ASSERT_NE(engine, nullptr);
    Session session(ime_session_new(engine.get()));
    // One Space commit of 你好 records a selection, so the next time "nihao" is typed it ranks first
    // with the source "user".
    type(session.get(), "nihao");
    Output committed(ime_session_feed_key(session.get(), key(IME_KEY_SPACE, "")));
    Output again = type(session.get(), "nihao");
    ASSERT_GT(again->candidate_count, 0);
    EXPECT_STREQ(again->candidates[0].source, "user");

    // Empty and NULL export paths both answer 0 before anything is written.
    EXPECT_EQ(ime_engine_export_user_lexicon(engine.get(), ""), 0);
    EXPECT_EQ(ime_engine_export_user_lexicon(engine.get(), nullptr), 0);
    // The export is a header plus one tab-separated row per phrase. Only the prefix is compared
    // because the last column is a timestamp; the frequency is 1 after the single commit.
    ASSERT_EQ(ime_engine_export_user_lexicon(engine.get(), dir.file("out/words.tsv").c_str()), 1);
    const std::string exported = read_file(dir.file("out/words.tsv"));
    EXPECT_EQ(exported.rfind("phrase\tpinyin\tfrequency\tupdated_at_ms\n你好\tni hao\t1\t", 0), 0u) << exported;

    // After a successful clear, a second export yields the header line alone.
    EXPECT_EQ(ime_engine_clear_user_lexicon(engine.get()), 1);
    ASSERT_EQ(ime_engine_export_user_lexicon(engine.get(), dir.file("out/words.tsv").c_str()), 1);
    EXPECT_EQ(read_file(dir.file("out/words.tsv")), "phrase\tpinyin\tfrequency\tupdated_at_ms\n");
}

// The scoped block closes the store before the engine opens the same file. Each bad phrase is
// recorded three times and 妳好 only once. 妳好 must still come first and the second candidate must
// not be "user", so none of the three bad phrases is offered.
TEST(CInterfaceLifecycleTest, StoredTextThatIsNotPlainNeverReachesTheCaller) {
    ScratchDir dir;
    const std::string settings = settings_with_user_lexicon(dir);
    {
        auto store = ime_core::UserLexicon::open(dir.file("user.sqlite"));
        ASSERT_TRUE(store.ok());
        // The explicit length 7 keeps the embedded NUL between the two 3-byte characters; a
        // C-string constructor would stop at it.
        for (const std::string& phrase : {std::string("你\0好", 7), std::string("\xFF"), std::string("你\n好")}) {
            for (int i = 0; i < 3; ++i) ASSERT_TRUE((*store)->record_selection(phrase, "ni hao").ok());
        }
        ASSERT_TRUE((*store)->record_selection("妳好", "ni hao").ok());
    }
    Engine engine(ime_engine_new(settings.c_str()));
    ASSERT_NE(engine, nullptr);
    Session session(ime_session_new(engine.get()));
    Output out = type(session.get(), "nihao");
    ASSERT_GT(out->candidate_count, 0);
    EXPECT_STREQ(out->candidates[0].source, "user");
    EXPECT_STREQ(out->candidates[0].text, "妳好");
    EXPECT_STRNE(out->candidates[1].source, "user");
}

}  // namespace
