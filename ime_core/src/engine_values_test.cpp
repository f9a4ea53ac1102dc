/*
 * Table and example tests pin down the engine's small value rules: how from_char classifies each
 * character, how a candidate id is joined, the weights score_match adds by match kind and source,
 * and the sort order Ranker gives, including ties and floating-point edge cases. The helpers
 * ranked and ids build candidates with a chosen rank and render them so that equal ids stay
 * distinguishable.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "candidate.h"
#include "key_event.h"
#include "ranker.h"

namespace ime_core {
namespace {

// One expected event: the kind, ch, digit and UTF-8 text that from_char should yield for the
// input.
struct FromCharCase {
    char32_t input;
    KeyCode code;
    char32_t ch;
    std::uint8_t digit;
    const char* text;
};

TEST(KeyEventTest, FromCharClassifiesInTestOrder) {
    const FromCharCase cases[] = {
        {U'a', KeyCode::Char, U'a', 0, "a"},
        {U'A', KeyCode::Char, U'a', 0, "A"},  // lower-cased kind, original text
        {U'Z', KeyCode::Char, U'z', 0, "Z"},
        {U'0', KeyCode::Digit, 0, 0, "0"},
        {U'7', KeyCode::Digit, 0, 7, "7"},
        {U'\n', KeyCode::Enter, 0, 0, "\n"},
        {U'\r', KeyCode::Enter, 0, 0, "\r"},
        {U' ', KeyCode::Space, 0, 0, " "},
        {U'\'', KeyCode::Apostrophe, 0, 0, "'"},
        {U',', KeyCode::Comma, 0, 0, ","},
        {U'-', KeyCode::Minus, 0, 0, "-"},
        {U'.', KeyCode::Period, 0, 0, "."},
        {U';', KeyCode::Semicolon, 0, 0, ";"},
        {U'=', KeyCode::Equal, 0, 0, "="},
        {U'!', KeyCode::Other, 0, 0, "!"},
        {U'\t', KeyCode::Other, 0, 0, "\t"},
        {U'ü', KeyCode::Other, 0, 0, "ü"},
        {U'，', KeyCode::Other, 0, 0, "，"},
        {U'Ａ', KeyCode::Other, 0, 0, "Ａ"},  // full-width letters are not ASCII letters
    };
    for (const auto& c : cases) {
        // Failures report which case broke through its text.
        SCOPED_TRACE(c.text);
        const KeyEvent event = KeyEvent::from_char(c.input);
        EXPECT_EQ(event.code, c.code);
        EXPECT_EQ(event.ch, c.ch);
        EXPECT_EQ(event.digit, c.digit);
        EXPECT_EQ(event.text, c.text);
        // from_char sets no modifiers, repeat flag or timestamp.
        EXPECT_EQ(event.modifiers, Modifiers{});
        EXPECT_FALSE(event.is_repeat);
        EXPECT_EQ(event.timestamp_ms, 0);
    }
}

TEST(CandidateTest, IdJoinsSourcePinyinAndText) {
    EXPECT_EQ(Candidate("你好", "ni hao", CandidateSource::Base).id, "base:ni hao:你好");
    EXPECT_EQ(Candidate("天气", "", CandidateSource::Prediction).id, "prediction::天气");
    EXPECT_EQ(Candidate("x", "y", CandidateSource::User).id, "user:y:x");
}

TEST(RankerTest, ScoreMatchWeights) {
    // The largest 32-bit frequency converts to double exactly.
    EXPECT_EQ(Ranker::score(4294967295u), 4294967295.0);
    // Exact matches weigh 2e10 and prefixes 1e10 above the frequency; a user row adds 1e8, so 3
    // becomes 2e10 + 1e8 + 3.
    EXPECT_EQ(Ranker::score_match(100, false, CandidateSource::Base), 2e10 + 100);
    EXPECT_EQ(Ranker::score_match(100, true, CandidateSource::Base), 1e10 + 100);
    EXPECT_EQ(Ranker::score_match(3, false, CandidateSource::User), 2e10 + 1e8 + 3);
    // The largest user prefix score still sorts below the smallest exact dictionary score.
    EXPECT_LT(Ranker::score_match(4294967295u, true, CandidateSource::User),
              Ranker::score_match(0, false, CandidateSource::Base));
}

Candidate ranked(const char* text, const char* pinyin, double rank) {
    // with_score(0) then with_rank_score sets score 0 and the chosen rank, in the order the
    // setters need.
    return Candidate(text, pinyin, CandidateSource::Base).with_score(0).with_rank_score(rank);
}

std::vector<std::string> ids(const std::vector<Candidate>& list) {
    std::vector<std::string> out;
    // to_string prints six decimals, so a score of 9 renders as 9.000000 and tells two equal ids
    // apart.
    for (const auto& c : list) out.push_back(c.id + "@" + std::to_string(c.score));
    return out;
}

// Rank goes high to low, then text and pinyin ascending by bytes: c at 5.0 leads, then a/x before
// a/y, ab, b, é and 中.
TEST(RankerTest, SortsByRankThenTextThenPinyinStably) {
    std::vector<Candidate> list = {
        ranked("b", "x", 1.0),
        ranked("a", "y", 1.0),
        ranked("a", "x", 1.0),
        ranked("c", "z", 5.0),
        ranked("ab", "x", 1.0),
        ranked("中", "x", 1.0),   // non-ASCII bytes sort after ASCII as unsigned bytes
        ranked("é", "x", 1.0),
    };
    // Two candidates equal in every key keep their input order (told apart by score).
    list.push_back(Candidate("a", "x", CandidateSource::Base).with_score(9).with_rank_score(1.0));
    Ranker::sort_candidates(list);
    EXPECT_EQ(ids(list), (std::vector<std::string>{
                             "base:z:c@0.000000", "base:x:a@0.000000", "base:x:a@9.000000",
                             "base:y:a@0.000000", "base:x:ab@0.000000", "base:x:b@0.000000",
                             "base:x:é@0.000000", "base:x:中@0.000000"}));
}

TEST(RankerTest, RankScoreUsesTotalOrder) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // Each value is a distinct point of the total order, including both zero signs and both NaN
    // signs, so only one order passes.
    std::vector<Candidate> list = {ranked("a", "", -1.0), ranked("b", "", -nan), ranked("c", "", 0.0),
                                   ranked("d", "", -0.0), ranked("e", "", inf),  ranked("f", "", nan)};
    Ranker::sort_candidates(list);
    std::string order;
    for (const auto& c : list) order += c.text;
    // +NaN > +inf > ... > +0 > -0 > -1 > -NaN
    EXPECT_EQ(order, "fecdab");
}

}  // namespace
}  // namespace ime_core
