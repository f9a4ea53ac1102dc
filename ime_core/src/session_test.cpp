/*
 * Tests InputSession by typing key tokens into fresh sessions and comparing one-line summaries of
 * the last output against expected strings. The small dictionary below and the embedded predictor
 * are both built once and shared, so every scenario reads the same candidate lists. Table-driven
 * scenarios cover empty, composing, predicting and mode behaviour; the separate tests cover the
 * raw-input limit, history, learning, privacy settings, the merge of user and dictionary lookups,
 * and user-lexicon failure. The user-lexicon tests work on an SQLite file in a scratch directory,
 * sometimes changing it through a second connection.
 */
#include "session.h"

#include <gtest/gtest.h>

#include <map>
#include <sstream>

#include "lexicon.h"
#include "logger.h"
#include "predictor.h"
#include "test_support.h"
#include "user_lexicon.h"
#include "utf8.h"

#include <sqlite3.h>

namespace ime_core {
namespace {

// A small dictionary whose lists are easy to read in the scenarios below:
// "ni" gives 你 泥 尼 拟 逆 | 倪 你好 (two pages of five), "xian" gives 先 西安 现在 想.
constexpr std::string_view kFixtureLexicon =
    "phrase\tpinyin\tfrequency\n"
    "今天\tjin tian\t5000\n"
    "你\tni\t1000\n"
    "你好\tni hao\t900\n"
    "先\txian\t800\n"
    "西安\txi an\t700\n"
    "现在\txian zai\t650\n"
    "想\txiang\t600\n"
    "泥\tni\t500\n"
    "尼\tni\t400\n"
    "拟\tni\t300\n"
    "逆\tni\t200\n"
    "倪\tni\t100\n";

// A function-local static, so the table is parsed once and the same instance is shared by every
// session in every test; value() is taken directly because the fixture text is expected to parse.
std::shared_ptr<const Lexicon> fixture_lexicon() {
    static const auto lexicon = std::make_shared<const Lexicon>(Lexicon::from_tsv(kFixtureLexicon).value());
    return lexicon;
}

// The predictions seen below, such as 天气|晚上|下午 after 今天 and 世界 after 你好, come from this embedded
// model rather than from the fixture dictionary.
std::shared_ptr<const Predictor> builtin_predictor() {
    static const auto predictor = std::make_shared<const Predictor>(Predictor::load_embedded().value());
    return predictor;
}

// One key of a scenario: a single character is typed as that character; <name> is a
// named key; a leading ^ holds Control and a leading @ holds Command.
KeyEvent key(std::string token) {
    // The size check keeps a lone "^" or "@" as a typed character; with "^<shift>", Control is set
    // and the token becomes "<shift>".
    Modifiers modifiers;
    while (token.size() > 1 && (token[0] == '^' || token[0] == '@')) {
        (token[0] == '^' ? modifiers.ctrl : modifiers.meta) = true;
        token.erase(0, 1);
    }
    // Tokens missing from this table are typed as a character, so "a", "A", ";" and "ü" all reach
    // the else branch.
    static const std::map<std::string, KeyCode> named = {
        {"<sp>", KeyCode::Space},     {"<cr>", KeyCode::Enter},      {"<bs>", KeyCode::Backspace},
        {"<esc>", KeyCode::Escape},   {"<shift>", KeyCode::Shift},   {"<cs>", KeyCode::CtrlSpace},
        {"<caps>", KeyCode::CapsLock}, {"<pu>", KeyCode::PageUp},    {"<pd>", KeyCode::PageDown},
        {"<up>", KeyCode::ArrowUp},   {"<dn>", KeyCode::ArrowDown},  {"<other>", KeyCode::Other},
    };
    KeyEvent event;
    if (auto it = named.find(token); it != named.end()) {
        event = KeyEvent(it->second);
    } else {
        // Only the first UTF-8 code point is decoded, so the two-byte "ü" becomes one character
        // event and any later characters in the token are ignored.
        std::size_t pos = 0;
        event = KeyEvent::from_char(utf8::decode_next(token, pos));
    }
    // Set after either branch, because both constructions start from an event with no modifiers.
    event.modifiers = modifiers;
    return event;
}

using testing::candidate_texts;

// The fields of an output in one line: preedit / commit / candidates / flags / mode.
std::string describe(const api::ImeOutput& out) {
    // The flags are printed as three digits in this order: update preedit, commit, show
    // candidates; "flags=101", for example, means the preedit changes and candidates show, with no
    // commit.
    std::ostringstream s;
    s << "preedit=" << out.preedit << " commit=" << out.commit_text << " cands=" << candidate_texts(out.candidates)
      << " flags=" << out.should_update_preedit << out.should_commit << out.should_show_candidates
      << " mode=" << (out.mode == ImeMode::Chinese ? "zh" : "en");
    return s.str();
}

// Tokens are split on whitespace and only the output of the last key is kept; an empty key string
// gives the idle output for the session's current mode.
api::ImeOutput type(InputSession& session, const std::string& keys) {
    api::ImeOutput last = api::ImeOutput::idle(session.mode());
    std::istringstream in(keys);
    for (std::string token; in >> token;) last = session.feed_key(key(token));
    return last;
}

// By default there is no user lexicon, so the session neither learns nor shows user candidates.
InputSession make_session(ImeSettings settings = {}, std::shared_ptr<UserLexicon> user = nullptr) {
    return InputSession(fixture_lexicon(), builtin_predictor(), std::move(user), std::move(settings));
}

// The defaults, a page of five and Shift as the toggle, apply unless a scenario lists a page size
// or toggle key after its expected text.
struct Scenario {
    const char* name;
    const char* keys;
    const char* expected;  // describe() of the last output
    std::uint64_t page_size = 5;
    ToggleKey toggle = ToggleKey::Shift;
};

// Each scenario gets a new session, so history, mode and candidates never carry over from one
// scenario to the next; a failure message names the scenario and its keys.
void run(const std::vector<Scenario>& scenarios) {
    for (const auto& s : scenarios) {
        ImeSettings settings;
        settings.candidate_page_size = s.page_size;
        settings.toggle_key = s.toggle;
        InputSession session = make_session(settings);
        EXPECT_EQ(describe(type(session, s.keys)), s.expected) << s.name << ": " << s.keys;
    }
}

// A space with nothing composed commits a single space, which is why the expected text shows two
// spaces after "commit=".
TEST(InputSessionTest, EmptyState) {
    run({
        {"letter starts a composition", "n", "preedit=n commit= cands=你|你好|泥|尼|拟 flags=101 mode=zh"},
        {"digit 1-9 is idle", "3", "preedit= commit= cands= flags=000 mode=zh"},
        {"digit 0 is idle", "0", "preedit= commit= cands= flags=000 mode=zh"},
        {"space commits a space", "<sp>", "preedit= commit=  cands= flags=110 mode=zh"},
        {"enter is idle", "<cr>", "preedit= commit= cands= flags=000 mode=zh"},
        {"backspace clears", "<bs>", "preedit= commit= cands= flags=100 mode=zh"},
        {"escape clears", "<esc>", "preedit= commit= cands= flags=100 mode=zh"},
        {"semicolon commits itself", ";", "preedit= commit=; cands= flags=110 mode=zh"},
        {"comma commits itself", ",", "preedit= commit=, cands= flags=110 mode=zh"},
        {"apostrophe commits itself", "'", "preedit= commit=' cands= flags=110 mode=zh"},
        {"paging is idle", "<pd>", "preedit= commit= cands= flags=000 mode=zh"},
        {"other keys are idle", "<other>", "preedit= commit= cands= flags=000 mode=zh"},
        {"non-toggle shift is idle", "<shift>", "preedit= commit= cands= flags=000 mode=zh", 5, ToggleKey::CapsLock},
    });
}

// Paging is page-relative: after "n i <pd>" the page starts at list position 5, so digit 1 commits
// 倪, the sixth candidate. A page size of 0 shows one candidate per page, so one page down shows 泥.
// With UINT64_MAX all seven candidates fit on one page, digit 7 commits 你好, and the predictor then
// offers 世界. "jin" has a single candidate, so digit 3 designates nothing.
TEST(InputSessionTest, ComposingState) {
    run({
        {"preedit is the raw input", "n i", "preedit=ni commit= cands=你|泥|尼|拟|逆 flags=101 mode=zh"},
        {"upper-case letters are lowered", "N I", "preedit=ni commit= cands=你|泥|尼|拟|逆 flags=101 mode=zh"},
        {"apostrophe is kept in the preedit", "x i ' a n", "preedit=xi'an commit= cands=西安|先|现在|想 flags=101 mode=zh"},
        {"space commits the first candidate", "n i <sp>", "preedit= commit=你 cands= flags=110 mode=zh"},
        {"space without candidates commits the letters", "a b c <sp>", "preedit= commit=abc cands= flags=110 mode=zh"},
        {"enter commits the letters as typed", "x i ' a n <cr>", "preedit= commit=xi'an cands= flags=110 mode=zh"},
        {"digit commits on the page", "n i 2", "preedit= commit=泥 cands= flags=110 mode=zh"},
        {"digit beyond the page changes nothing", "j i n 3", "preedit=jin commit= cands=今天 flags=001 mode=zh"},
        {"digit 0 never commits", "n i 0", "preedit=ni commit= cands=你|泥|尼|拟|逆 flags=001 mode=zh"},
        {"page down", "n i <pd>", "preedit=ni commit= cands=倪|你好 flags=001 mode=zh"},
        {"page down stays on the last page", "n i <dn> <pd> <pd>", "preedit=ni commit= cands=倪|你好 flags=001 mode=zh"},
        {"page up stays on the first page", "n i <pu> <up>", "preedit=ni commit= cands=你|泥|尼|拟|逆 flags=001 mode=zh"},
        {"page up goes back", "n i <pd> <up>", "preedit=ni commit= cands=你|泥|尼|拟|逆 flags=001 mode=zh"},
        {"digit 1 on page two commits the sixth", "n i <pd> 1", "preedit= commit=倪 cands= flags=110 mode=zh"},
        {"comma on page two commits the sixth", "n i <pd> ,", "preedit= commit=倪, cands= flags=110 mode=zh"},
        {"punctuation without candidates", "a b c .", "preedit= commit=abc. cands= flags=110 mode=zh"},
        {"paging without candidates", "a b c <pd>", "preedit=abc commit= cands= flags=000 mode=zh"},
        {"backspace edits", "n i <bs>", "preedit=n commit= cands=你|你好|泥|尼|拟 flags=101 mode=zh"},
        {"backspace on the last letter", "n <bs>", "preedit= commit= cands= flags=100 mode=zh"},
        {"escape cancels", "n i <esc>", "preedit= commit= cands= flags=100 mode=zh"},
        {"other keys show the view", "n i <other>", "preedit=ni commit= cands=你|泥|尼|拟|逆 flags=001 mode=zh"},
        {"non-letter char is a default key", "n i ü", "preedit=ni commit= cands=你|泥|尼|拟|逆 flags=001 mode=zh"},
        {"command-letter passes through", "n i @a", "preedit= commit= cands= flags=000 mode=zh"},
        {"composition survives a pass-through", "n i @a <sp>", "preedit= commit=你 cands= flags=110 mode=zh"},
        {"page size 0 shows one per page", "n i <pd>", "preedit=ni commit= cands=泥 flags=001 mode=zh", 0},
        {"huge page size", "n i <pd> 7", "preedit= commit=你好 cands=世界 flags=111 mode=zh", UINT64_MAX},
    });
}

// With a page size of 2, the predictions 天气|晚上|下午 split into 天气|晚上 and 下午, so one page down shows
// 下午 alone. A commit made through punctuation offers no predictions, unlike a space commit.
TEST(InputSessionTest, PredictingState) {
    run({
        {"commit offers predictions", "j i n t i a n <sp>", "preedit= commit=今天 cands=天气|晚上|下午 flags=111 mode=zh"},
        {"digit commits a prediction", "j i n t i a n <sp> 2", "preedit= commit=晚上 cands= flags=110 mode=zh"},
        {"digit 0 shows the predictions", "j i n t i a n <sp> 0", "preedit= commit= cands=天气|晚上|下午 flags=001 mode=zh"},
        {"space drops predictions", "j i n t i a n <sp> <sp>", "preedit= commit=  cands= flags=110 mode=zh"},
        {"enter leaves predictions", "j i n t i a n <sp> <cr> <dn>", "preedit= commit= cands=天气|晚上|下午 flags=001 mode=zh"},
        {"enter is idle", "j i n t i a n <sp> <cr>", "preedit= commit= cands= flags=000 mode=zh"},
        {"backspace clears predictions", "j i n t i a n <sp> <bs>", "preedit= commit= cands= flags=100 mode=zh"},
        {"escape clears predictions", "j i n t i a n <sp> <esc> <dn>", "preedit= commit= cands= flags=000 mode=zh"},
        {"semicolon drops predictions", "j i n t i a n <sp> ;", "preedit= commit=; cands= flags=110 mode=zh"},
        {"letter replaces predictions", "j i n t i a n <sp> n", "preedit=n commit= cands=你|你好|泥|尼|拟 flags=101 mode=zh"},
        {"paging predictions", "j i n t i a n <sp> <pd>", "preedit= commit= cands=下午 flags=001 mode=zh", 2},
        {"punctuation commit offers no predictions", "j i n t i a n ,", "preedit= commit=今天, cands= flags=110 mode=zh"},
    });
}

// "^<shift>" toggles although Control is held, so the toggle check takes precedence over the
// pass-through of modified keys.
TEST(InputSessionTest, ModesAndToggleKeys) {
    run({
        {"shift toggles to English", "n i <shift>", "preedit= commit= cands= flags=100 mode=en"},
        {"shift toggles even with control", "^<shift>", "preedit= commit= cands= flags=100 mode=en"},
        {"English commits the key text", "<shift> A", "preedit= commit=A cands= flags=010 mode=en"},
        {"English space", "<shift> <sp>", "preedit= commit=  cands= flags=010 mode=en"},
        {"English enter", "<shift> <cr>", "preedit= commit=\n cands= flags=010 mode=en"},
        {"English key without text", "<shift> <bs>", "preedit= commit= cands= flags=010 mode=en"},
        {"English pass-through", "<shift> ^a", "preedit= commit= cands= flags=000 mode=en"},
        {"back to Chinese", "<shift> <shift> n i", "preedit=ni commit= cands=你|泥|尼|拟|逆 flags=101 mode=zh"},
        {"caps lock toggle", "n <caps>", "preedit= commit= cands= flags=100 mode=en", 5, ToggleKey::CapsLock},
        {"ctrl-space toggle", "<cs>", "preedit= commit= cands= flags=100 mode=en", 5, ToggleKey::CtrlSpace},
        {"shift is no toggle under caps lock", "n <shift>", "preedit=n commit= cands=你|你好|泥|尼|拟 flags=001 mode=zh", 5, ToggleKey::CapsLock},
    });
}

TEST(InputSessionTest, RawInputLimitIsSixtyFourCharacters) {
    InputSession session = make_session();
    const std::string letters(64, 'a');
    // Exactly kMaxRawInputChars letters are accepted, filling the raw input to its limit.
    for (char c : letters) session.feed_key(KeyEvent::from_char(c));
    ASSERT_EQ(session.raw_input(), letters);
    // A 65th letter is refused: the raw input is unchanged, the output still carries the 64
    // letters as preedit, and it neither updates the preedit nor commits.
    const api::ImeOutput more = session.feed_key(KeyEvent::from_char('b'));
    EXPECT_EQ(session.raw_input(), letters);
    EXPECT_EQ(more.preedit, letters);
    EXPECT_FALSE(more.should_update_preedit);
    EXPECT_FALSE(more.should_commit);
    // An apostrophe counts toward the same limit, so it is refused as well and does not turn into
    // punctuation.
    const api::ImeOutput apostrophe = session.feed_key(KeyEvent::from_char('\''));
    EXPECT_EQ(session.raw_input(), letters);
    EXPECT_EQ(apostrophe.preedit, letters);
}

TEST(InputSessionTest, HistoryResetAndCommitIndexes) {
    InputSession session = make_session();
    type(session, "n i h a o <sp>");
    EXPECT_EQ(session.history(), std::vector<std::string>{"你好"});
    EXPECT_EQ(candidate_texts(session.candidates()), "世界");
    // A commit index past the page designates nothing.
    EXPECT_EQ(describe(session.commit_candidate(5)), "preedit= commit= cands=世界 flags=001 mode=zh");
    EXPECT_EQ(describe(session.commit_candidate(0)), "preedit= commit=世界 cands= flags=110 mode=zh");
    // Predictions follow the last commit alone, and that is all the session keeps,
    // however long it types without a reset.
    EXPECT_EQ(session.history(), std::vector<std::string>{"世界"});
    // A thousand more commits still leave one entry in history, the latest one, 你.
    for (int i = 0; i < 1000; ++i) type(session, "n i <sp>");
    EXPECT_EQ(session.history(), std::vector<std::string>{"你"});
    // Toggling twice drops the composition "ni" but keeps the last commit in history.
    type(session, "n i <shift> <shift>");
    EXPECT_EQ(session.history().size(), 1u);  // only reset forgets the last commit
    EXPECT_EQ(describe(session.reset()), "preedit= commit= cands= flags=100 mode=zh");
    EXPECT_TRUE(session.history().empty());
}

TEST(InputSessionTest, PredictionCanBeSwitchedOff) {
    ImeSettings settings;
    settings.enable_prediction = false;
    InputSession session = make_session(settings);
    // With prediction off, a space commit ends with no candidates and the show flag cleared.
    EXPECT_EQ(describe(type(session, "j i n t i a n <sp>")), "preedit= commit=今天 cands= flags=110 mode=zh");
}

TEST(InputSessionTest, LearningRanksCommittedWordsFirst) {
    testing::ScratchDir dir;
    auto user = UserLexicon::open(dir.file("user.sqlite"));
    ASSERT_TRUE(user.ok());
    InputSession session = make_session({}, *user);
    // Digit 3 commits the third candidate on the page, 尼, which is recorded with its reading ni.
    type(session, "n i 3");  // 尼
    type(session, "j i n t i a n <sp> 1");  // 今天, then the prediction 天气
    type(session, "x i a n ,");  // 先 by punctuation

    const api::ImeOutput out = type(session, "n i");
    ASSERT_FALSE(out.candidates.empty());
    // The recorded word now ranks first and is marked as coming from the user lexicon.
    EXPECT_EQ(out.candidates[0].text, "尼");
    EXPECT_EQ(out.candidates[0].source, CandidateSource::User);
    // 尼 appears once, and the page of five ends at 逆 because 倪 is pushed onto page two.
    EXPECT_EQ(candidate_texts(out.candidates), "尼|你|泥|拟|逆");  // the user row replaces the dictionary row
    type(session, "<esc>");
    // Predictions are never recorded (they have no pinyin); the punctuation commit is.
    auto exported = (*user)->export_tsv(dir.file("export.tsv"));
    ASSERT_TRUE(exported.ok());
    // Three rows are exported: 尼, 今天 and 先; the prediction 天气 adds none.
    EXPECT_EQ(*exported, 3u);
}

TEST(InputSessionTest, StrictPrivacyAndLearningOffRecordNothingButStillConsult) {
    testing::ScratchDir dir;
    auto user = UserLexicon::open(dir.file("user.sqlite"));
    ASSERT_TRUE(user.ok());
    // The one pre-recorded row, 逆 read as ni, lets each variant show that the user lexicon is
    // still consulted.
    ASSERT_TRUE((*user)->record_selection("逆", "ni").ok());
    for (int variant = 0; variant < 2; ++variant) {
        ImeSettings settings;
        if (variant == 0) settings.strict_privacy_mode = true;  // the session honours it even unnormalised
        if (variant == 1) settings.enable_user_learning = false;
        InputSession session = make_session(settings, *user);
        const api::ImeOutput shown = type(session, "n i");
        ASSERT_FALSE(shown.candidates.empty());
        // Both variants still rank the user row 逆 first, even though they may not record.
        EXPECT_EQ(shown.candidates[0].text, "逆");
        // Digit 3 commits a candidate, which the session may not learn in either variant.
        type(session, "3 <sp>");
    }
    auto exported = (*user)->export_tsv(dir.file("export.tsv"));
    ASSERT_TRUE(exported.ok());
    // The count stays at the single pre-recorded row, so neither variant recorded its commit.
    EXPECT_EQ(*exported, 1u);
}

// Fills a user lexicon with many rows behind the store's back, in one transaction.
void learn_many(const std::string& db_path, const std::vector<std::pair<std::string, std::string>>& rows) {
    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open(db_path.c_str(), &raw), SQLITE_OK);
    // All rows go in one transaction, so the few hundred inserts are committed together.
    ASSERT_EQ(sqlite3_exec(raw, "BEGIN", nullptr, nullptr, nullptr), SQLITE_OK);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        // The values follow the table's column order: phrase, reading, reading with spaces removed
        // (for example "ni hao" becomes "nihao"), 1 + i % 17, then i. INSERT OR IGNORE skips any
        // row that conflicts with an existing one instead of failing.
        const std::string sql = "INSERT OR IGNORE INTO user_phrases VALUES ('" + rows[i].first + "', '" + rows[i].second +
                                "', replace('" + rows[i].second + "', ' ', ''), " + std::to_string(1 + i % 17) + ", " +
                                std::to_string(i) + ")";
        ASSERT_EQ(sqlite3_exec(raw, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sql;
    }
    ASSERT_EQ(sqlite3_exec(raw, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(raw);
}

// The session leaves out of its lookups what cannot reach the list (prefix rows
// below a full list of exact matches, dictionary prefix rows below a full list of
// user rows); its list must still be the merge of both sources' whole answers.
TEST(InputSessionTest, CandidatesAreTheMergeOfBothWholeLookups) {
    testing::ScratchDir dir;
    auto user = UserLexicon::open(dir.file("user.sqlite"));
    ASSERT_TRUE(user.ok());
    std::vector<std::pair<std::string, std::string>> rows;
    const char* const readings[] = {"ni", "ni hao", "nin", "shi", "shi jian", "shuo", "xi an", "xian", "a"};
    // The 300 rows cycle through nine readings: the first three get 34 rows each and the other six
    // get 33, enough to fill the candidate list for each reading.
    for (int i = 0; i < 300; ++i) rows.emplace_back("词" + std::to_string(i), readings[i % std::size(readings)]);
    // These two duplicate entries of the embedded dictionary, so the merge must handle one word
    // coming from both sources.
    rows.emplace_back("你", "ni");       // also a dictionary row
    rows.emplace_back("你好", "ni hao");
    learn_many(dir.file("user.sqlite"), rows);

    const auto embedded = std::make_shared<const Lexicon>(Lexicon::load_embedded().value());
    // A prefix row frequent enough to outrank user prefix rows.
    const auto heavy = std::make_shared<const Lexicon>(
        Lexicon::from_tsv("你\tni\t5\n腻子\tni zi\t300000000\n是\tshi\t9\n").value());
    for (const auto& lexicon : {embedded, heavy}) {
        for (const bool with_user : {true, false}) {
            InputSession session(lexicon, builtin_predictor(), with_user ? *user : nullptr, ImeSettings{});
            // The inputs mix single letters, partial and full syllables, an apostrophe split, and
            // "q", which has few or no matches.
            for (const char* letters : {"n", "ni", "nih", "s", "sh", "shi", "x", "xian", "xi'an", "a", "q"}) {
                const std::string raw = letters;
                SCOPED_TRACE(raw + (with_user ? " with" : " without") + " the user lexicon");
                // Reset clears the previous input and the last commit, so each input starts from
                // an empty composition.
                session.reset();
                std::string keys;
                // Each letter becomes its own token followed by a space, for example "nih" becomes
                // "n i h ".
                for (const char c : raw) keys.append(1, c).append(" ");
                type(session, keys);
                const std::vector<PinyinParse> parses = PinyinParser::parse(raw);
                std::vector<Candidate> user_whole;
                if (with_user) user_whole = (*user)->lookup(raw, parses).value();
                // The expected list is computed from both sources' unrestricted answers,
                // independently of the session.
                EXPECT_EQ(session.candidates(), merge_user_and_base_candidates(user_whole, lexicon->lookup(raw, parses)));
            }
        }
    }
}

TEST(InputSessionTest, UserLexiconFailureIsLoggedAndTheKeyCompletes) {
    testing::ScratchDir dir;
    const std::string db = dir.file("user.sqlite");
    auto user = UserLexicon::open(db);
    ASSERT_TRUE(user.ok());
    // Another connection drops the table: every later lookup and recording fails.
    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open(db.c_str(), &raw), SQLITE_OK);
    // With the table gone, the store opened above can no longer read or write its rows.
    ASSERT_EQ(sqlite3_exec(raw, "DROP TABLE user_phrases", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(raw);

    std::vector<std::string> lines;
    // The sink captures lines by reference, so it is replaced before lines goes out of scope.
    auto sink = std::make_shared<const LogSink>([&lines](std::string line) { lines.push_back(std::move(line)); });
    // set_log_sink returns the sink it replaces, and that sink is reinstated once the keys have
    // been typed.
    auto previous = set_log_sink(sink);
    InputSession session = make_session({}, *user);
    const api::ImeOutput shown = type(session, "n i");
    const api::ImeOutput committed = type(session, "<sp>");
    set_log_sink(previous);

    // The dictionary candidates still appear although the user lookups failed.
    EXPECT_EQ(candidate_texts(shown.candidates), "你|泥|尼|拟|逆");
    EXPECT_EQ(committed.commit_text, "你");
    // The two keys of "n i" and the space commit each produce one error line.
    EXPECT_EQ(lines, (std::vector<std::string>{"error code=USER_LEXICON_DATABASE",
                                               "error code=USER_LEXICON_DATABASE",
                                               "error code=USER_LEXICON_DATABASE"}));
}

}  // namespace
}  // namespace ime_core
