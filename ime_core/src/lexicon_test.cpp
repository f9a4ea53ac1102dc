/*
 * Tests for the dictionary reader, the compact prefix index, lookups and the merge of user and
 * dictionary candidates, using small inline tables and the embedded dictionary. The read cases run
 * Lexicon::from_tsv and compare either the reported error kind or a rendering of the entries read.
 * A thirteen-row fixture feeds the tests for index order, prefix ranges and lookup. Their expected
 * rank scores are a match weight plus the candidate's own score. Other tests check the cut to
 * kMaxCandidates, ownership of the text across copies and moves, and that an ExactOnly lookup
 * equals the exact head of a full lookup.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <vector>

#include "lexicon.h"
#include "pinyin_parser.h"
#include "ranker.h"
#include "test_support.h"

namespace ime_core {
namespace {

// Candidate scores here equal the row frequency, and a frequency is at most 4294967295. So kPrefix
// plus any score stays below kExact, and a rank_score of kExact or more marks an exact reading.
constexpr double kExact = 2e10;   // rank-score weight of an exact reading
constexpr double kPrefix = 1e10;  // rank-score weight of a prefix match

// Renders entries as "phrase|pinyin|frequency;..." for compact comparisons.
std::string render(std::span<const LexiconEntry> entries) {
    std::string out;
    for (const auto& e : entries) {
        out.append(e.phrase).append("|").append(e.pinyin).append("|").append(std::to_string(e.frequency)).append(";");
    }
    return out;
}

using testing::candidate_texts;

// Feeds lookup the parses of the same raw text, which is the pairing Lexicon::lookup requires.
std::vector<Candidate> lookup(const Lexicon& lexicon, std::string_view raw) {
    return lexicon.lookup(raw, PinyinParser::parse(raw));
}

// One table text, with either the error kind from_tsv must report or the rendered entries it must
// produce; entries is checked only when error is nullopt.
struct ReadCase {
    const char* name;
    std::string text;
    std::optional<ImeError::Kind> error;  // nullopt: reads, giving `entries`
    std::string entries;
};
// Makes gtest name a failing case by its name instead of dumping the struct's bytes.
void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.name; }

class LexiconReadTest : public ::testing::TestWithParam<ReadCase> {};

TEST_P(LexiconReadTest, ReadsRowsOrReportsTheFirstFault) {
    const ReadCase& c = GetParam();
    const Result<Lexicon> lexicon = Lexicon::from_tsv(c.text);
    if (c.error) {
        // gtest evaluates a streamed message only when the assertion fails, so entries() is read
        // only from a result that does hold a Lexicon; likewise error() below is read only from a
        // failed result.
        ASSERT_FALSE(lexicon.ok()) << render(lexicon->entries());
        EXPECT_EQ(lexicon.error(), *c.error) << lexicon.error().code();
    } else {
        ASSERT_TRUE(lexicon.ok()) << lexicon.error().code();
        EXPECT_EQ(render(lexicon->entries()), c.entries);
    }
}

// Byte for byte the same as kLexiconHeader. The header cases below change it by one blank line,
// space or capital letter and expect it to be read as an ordinary row.
const std::string kHeader = "phrase\tpinyin\tfrequency";

INSTANTIATE_TEST_SUITE_P(
    Cases, LexiconReadTest,
    ::testing::Values(
        // Lines and the header.
        ReadCase{"Empty", "", std::nullopt, ""},
        ReadCase{"HeaderOnly", kHeader + "\n", std::nullopt, ""},
        ReadCase{"HeaderAndRow", kHeader + "\n你\tni\t5\n", std::nullopt, "你|ni|5;"},
        ReadCase{"NoFinalLineFeed", "你\tni\t5\n好\thao\t6", std::nullopt, "你|ni|5;好|hao|6;"},
        ReadCase{"CrLfLines", kHeader + "\r\n你\tni\t5\r\n", std::nullopt, "你|ni|5;"},
        ReadCase{"BlankLineBeforeHeader", "\n" + kHeader + "\n你\tni\t5\n", ImeError::InvalidLexiconFrequency, ""},
        ReadCase{"HeaderWithTrailingSpace", kHeader + " \n你\tni\t5\n", ImeError::InvalidLexiconFrequency, ""},
        ReadCase{"HeaderInOtherCase", "Phrase\tpinyin\tfrequency\n", ImeError::InvalidLexiconFrequency, ""},
        ReadCase{"HeaderOnLaterLine", "你\tni\t5\n" + kHeader + "\n", ImeError::InvalidLexiconFrequency, ""},
        ReadCase{"BigramHeader", "left\tright\tfrequency\n", ImeError::InvalidLexiconFrequency, ""},
        ReadCase{"CrNotBeforeLfStays", "你\tni\t5\r", ImeError::InvalidLexiconFrequency, ""},
        ReadCase{"WhiteSpaceLinesSkipped", kHeader + "\n  \n\t\r\n你\tni\t5\n\xE3\x80\x80\xC2\xA0\n\n好\thao\t6\n \t",
                 std::nullopt, "你|ni|5;好|hao|6;"},
        // Fields are never trimmed; duplicates are kept in text order.
        ReadCase{"FieldsNotTrimmed", " 你\tni \t5\n", std::nullopt, " 你|ni |5;"},
        ReadCase{"DuplicatesKept", "你\tni\t5\n你\tni\t5\n", std::nullopt, "你|ni|5;你|ni|5;"},
        // Missing texts come first.
        ReadCase{"OneField", "你\n", ImeError::MissingLexiconField, ""},
        ReadCase{"TwoFields", "你\tni\n", ImeError::MissingLexiconField, ""},
        ReadCase{"EmptyPhrase", "\tni\t5\n", ImeError::MissingLexiconField, ""},
        ReadCase{"EmptyPinyin", "你\t\t5\n", ImeError::MissingLexiconField, ""},
        ReadCase{"EmptyPhraseAndBadFrequency", "\tni\tx\n", ImeError::MissingLexiconField, ""},
        // The frequency grammar.
        ReadCase{"EmptyFrequency", "你\tni\t\n", ImeError::InvalidLexiconFrequency, ""},
        ReadCase{"NegativeFrequency", "你\tni\t-1\n", ImeError::InvalidLexiconFrequency, ""},
        ReadCase{"FrequencyTooLarge", "你\tni\t4294967296\n", ImeError::InvalidLexiconFrequency, ""},
        ReadCase{"FrequencyFarTooLarge", "你\tni\t99999999999999999999999\n", ImeError::InvalidLexiconFrequency, ""},
        ReadCase{"FrequencyLeadingSpace", "你\tni\t 5\n", ImeError::InvalidLexiconFrequency, ""},
        ReadCase{"FrequencyTrailingSpace", "你\tni\t5 \n", ImeError::InvalidLexiconFrequency, ""},
        ReadCase{"FrequencyPlusOnly", "你\tni\t+\n", ImeError::InvalidLexiconFrequency, ""},
        ReadCase{"FrequencyTwoPlus", "你\tni\t++5\n", ImeError::InvalidLexiconFrequency, ""},
        ReadCase{"FrequencyHex", "你\tni\t0x5\n", ImeError::InvalidLexiconFrequency, ""},
        ReadCase{"FrequencyFullWidthDigit", "你\tni\t\xEF\xBC\x95\n", ImeError::InvalidLexiconFrequency, ""},
        ReadCase{"FrequencyLimits", "你\tni\t+7\n好\thao\t4294967295\n零\tling\t0\n", std::nullopt,
                 "你|ni|7;好|hao|4294967295;零|ling|0;"},
        ReadCase{"FrequencyLongLeadingZeros", "你\tni\t" + std::string(40, '0') + "42\n", std::nullopt, "你|ni|42;"},
        // Anything after a third TAB, checked last.
        ReadCase{"TrailingTab", "你\tni\t5\t\n", ImeError::InvalidLexiconFormat, ""},
        ReadCase{"FourthField", "你\tni\t5\textra\n", ImeError::InvalidLexiconFormat, ""},
        ReadCase{"BadFrequencyAndFourthField", "你\tni\tx\textra\n", ImeError::InvalidLexiconFrequency, ""},
        ReadCase{"FaultAfterGoodRows", "你\tni\t5\n好\thao\n", ImeError::MissingLexiconField, ""}),
    [](const ::testing::TestParamInfo<ReadCase>& info) { return std::string(info.param.name); });

// 的 and 地 have a second reading; 西安 shares the compact key xian with 先 and 线;
// 想 has an exact reading of xian and a prefix one (xiang).
const char* const kFixture =
    "phrase\tpinyin\tfrequency\n"
    "的\tde\t4828295\n"
    "先\txian\t84327\n"
    "地\tdi\t90000\n"
    "想\txiang\t40000\n"
    "现在\txian zai\t20000\n"
    "长\tchang\t13912\n"
    "长\tzhang\t9175\n"
    "西安\txi an\t5095\n"
    "线\txian\t3000\n"
    "的\tdi\t1589\n"
    "地\tde\t50\n"
    "西\txi\t60000\n"
    "想\txian\t10\n";

// Index positions follow from the fixture. The two de rows are entries 0 and 10 in text order, and
// xi an (entry 7) compacts to xian, so it sits between entries 1 and 8.
TEST(LexiconIndexTest, SortedByCompactKeyThenTextOrder) {
    const Result<Lexicon> lexicon = Lexicon::from_tsv(kFixture);
    ASSERT_TRUE(lexicon.ok());
    std::string order;
    for (const auto& row : lexicon->compact_index()) {
        order.append(row.compact).append(":").append(std::to_string(row.entry_index)).append(" ");
    }
    EXPECT_EQ(order, "chang:5 de:0 de:10 di:2 di:9 xi:11 xian:1 xian:7 xian:8 xian:12 xiang:3 xianzai:4 zhang:6 ");
    // The Lexicon's stored index must equal what the free function builds from the same entries.
    EXPECT_EQ(build_compact_index(lexicon->entries()).rows, lexicon->compact_index());
}

// Compares build_compact_index against a reference sort over keys built to be awkward, rather than
// against a hand-written list.
TEST(LexiconIndexTest, MatchesAPlainStableSortOfCompactKeys) {
    // Keys that share their first eight bytes, differ only in length, hold ü or
    // other white space than spaces: the cases a shortcut in the sort could get wrong.
    const char* const pieces[] = {"a", "zhuang", "zhuangzhuang", "lü", "n", "\tn", "\xE3\x80\x80ge", "ge ", "e"};
    std::vector<std::string> pinyin;
    for (const char* a : pieces) {
        for (const char* b : pieces) {
            // 9 × 9 pieces, each with 3 suffixes, gives 243 pinyin strings.
            for (const char* c : {"", " a", " zhuang"}) pinyin.push_back(std::string(a) + " " + b + c);
        }
    }
    std::vector<LexiconEntry> entries;
    for (std::size_t i = 0; i < pinyin.size(); ++i) {
        // 7 and 5 share no factor with 243, so each of the two sequences visits every string once
        // in a scrambled order: 486 entries, each string at least twice.
        entries.push_back({"字", pinyin[(i * 7) % pinyin.size()], 1});
        entries.push_back({"字", pinyin[(i * 5) % pinyin.size()], 1});  // every key several times
    }
    std::vector<std::pair<std::string, std::size_t>> expected;
    // Pairs compare by key and then by position, which is the index's own order. Positions are
    // distinct, so the stable sort only mirrors that rule.
    for (std::size_t i = 0; i < entries.size(); ++i) expected.emplace_back(compact_pinyin(entries[i].pinyin), i);
    std::stable_sort(expected.begin(), expected.end());

    const CompactIndex index = build_compact_index(entries);
    ASSERT_EQ(index.rows.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(index.rows[i].compact, expected[i].first) << i;
        EXPECT_EQ(index.rows[i].entry_index, expected[i].second) << i;
    }
}

TEST(LexiconIndexTest, PrefixRanges) {
    const Result<Lexicon> lexicon = Lexicon::from_tsv(kFixture);
    ASSERT_TRUE(lexicon.ok());
    using Range = std::pair<std::size_t, std::size_t>;
    // Fixture index positions: 0 chang, 1–2 de, 3–4 di, 5 xi, 6–9 xian, 10 xiang, 11 xianzai, 12
    // zhang. So "xi" spans [5, 12), and "xian" spans [6, 12) because it also covers xiang and
    // xianzai.
    EXPECT_EQ(lexicon->compact_prefix_range(""), Range(0, 13));
    EXPECT_EQ(lexicon->compact_prefix_range("d"), Range(1, 5));
    EXPECT_EQ(lexicon->compact_prefix_range("xi"), Range(5, 12));
    EXPECT_EQ(lexicon->compact_prefix_range("xian"), Range(6, 12));
    EXPECT_EQ(lexicon->compact_prefix_range("xianzai"), Range(11, 12));
    // A prefix before every key gives an empty range at 0, and one after every key an empty range
    // at the end (13).
    EXPECT_EQ(lexicon->compact_prefix_range("a"), Range(0, 0));
    EXPECT_EQ(lexicon->compact_prefix_range("zz"), Range(13, 13));
}

struct LookupCase {
    const char* raw;
    const char* texts;  // expected candidate texts in order
    std::size_t exact;  // how many of them are exact readings
};
void PrintTo(const LookupCase& c, std::ostream* os) { *os << '"' << c.raw << '"'; }

class LexiconLookupTest : public ::testing::TestWithParam<LookupCase> {};

TEST_P(LexiconLookupTest, ExactThenPrefixOnePerPhrase) {
    const LookupCase& c = GetParam();
    const Result<Lexicon> lexicon = Lexicon::from_tsv(kFixture);
    ASSERT_TRUE(lexicon.ok());
    const std::vector<Candidate> result = lookup(*lexicon, c.raw);
    EXPECT_EQ(candidate_texts(result), c.texts);
    for (std::size_t i = 0; i < result.size(); ++i) {
        const Candidate& candidate = result[i];
        EXPECT_EQ(candidate.source, CandidateSource::Base);
        // The first exact candidates carry the exact weight and all later ones the prefix weight,
        // each plus the candidate's own score.
        EXPECT_EQ(candidate.rank_score, (i < c.exact ? kExact : kPrefix) + candidate.score) << candidate.text;
    }
}

// For "'", every row matches as a prefix, and each phrase takes its first index row, not its most
// frequent one. 地 comes from de:10 (50) and 想 from xian:12 (10), giving 的 4828295, 先 84327, 西
// 60000, 现在 20000, 长 13912, 西安 5095, 线 3000, 地 50, 想 10.
INSTANTIATE_TEST_SUITE_P(
    Fixture, LexiconLookupTest,
    ::testing::Values(
        // Both xian and xi an are complete readings of xian. 想 is listed once, as
        // exact, though its prefix row is far more frequent.
        LookupCase{"xian", "先|西安|线|想|现在", 4},
        // The apostrophe fixes the boundary: only xi an is exact, though 先 shares its compact key.
        LookupCase{"xi'an", "西安|先|现在|线|想", 1}, LookupCase{"Xi'An", "西安|先|现在|线|想", 1},
        // No complete parse: every row is a prefix match.
        LookupCase{"zh", "长", 0}, LookupCase{"xianz", "现在", 0},
        // The first index row of a phrase wins: 地 comes as de (50) although di is 90000,
        // and 的 once, as de.
        LookupCase{"d", "的|地", 0}, LookupCase{"de", "的|地", 2}, LookupCase{"di", "地|的", 2},
        // Blank input gives nothing; a lone apostrophe is an empty query over the whole index.
        LookupCase{"", "", 0}, LookupCase{" \t", "", 0}, LookupCase{"q", "", 0},
        LookupCase{"'", "的|先|西|现在|长|西安|线|地|想", 0}));

// Range "d" holds de:0, de:10, di:2 and di:9. So 地 is taken from entry 10 and keeps that row's
// reading de and frequency 50.
TEST(LexiconLookupTest, CandidatesCarryTheFirstRowsReading) {
    const Result<Lexicon> lexicon = Lexicon::from_tsv(kFixture);
    ASSERT_TRUE(lexicon.ok());
    const std::vector<Candidate> result = lookup(*lexicon, "d");
    ASSERT_EQ(result.size(), 2u);
    EXPECT_EQ(result[0].pinyin, "de");
    EXPECT_EQ(result[0].score, 4828295.0);
    EXPECT_EQ(result[0].id, "base:de:的");
    EXPECT_EQ(result[1].pinyin, "de");
    EXPECT_EQ(result[1].score, 50.0);
}

TEST(LexiconLookupTest, ListsAreCutTogetherAfterSorting) {
    // 30 exact rows tied on frequency (so ordered by text), then 40 prefix rows
    // listed in ascending frequency: the best 20 of those fill the list to 50.
    std::string text;
    // Compact key bai starts with ba but no parse of ba reads "ba i", so these 40 rows are prefix
    // matches only.
    for (int i = 0; i < 40; ++i) text += "乙" + std::to_string(i) + "\tba i\t" + std::to_string(100 + i) + "\n";
    // Written in reverse, so text order cannot explain the result. Tied scores sort by text bytes:
    // 甲0, 甲1, 甲10…甲19, 甲2, 甲20…, so 甲9 lands at position 29.
    for (int i = 29; i >= 0; --i) text += "甲" + std::to_string(i) + "\tba\t10\n";
    const Result<Lexicon> lexicon = Lexicon::from_tsv(text);
    ASSERT_TRUE(lexicon.ok());
    const std::vector<Candidate> result = lexicon->lookup("ba", PinyinParser::parse("ba"));
    ASSERT_EQ(result.size(), kMaxCandidates);
    std::vector<Candidate> expected;
    for (const auto& candidate : result) expected.push_back(candidate);
    Ranker::sort_candidates(expected);
    // The list already equals its own Ranker sort, so exact and prefix rows were ranked together
    // before the cut. The prefix rows kept are 乙39 (139) down to 乙20 (120).
    EXPECT_EQ(result, expected);
    EXPECT_EQ(result[0].text, "甲0");
    EXPECT_EQ(result[1].text, "甲1");
    EXPECT_EQ(result[2].text, "甲10");
    EXPECT_EQ(result[29].text, "甲9");
    EXPECT_EQ(result[30].text, "乙39");
    EXPECT_EQ(result[49].text, "乙20");
}

TEST(LexiconLookupTest, EmptyLexiconFindsNothing) {
    const Result<Lexicon> lexicon = Lexicon::from_tsv("");
    ASSERT_TRUE(lexicon.ok());
    // Both the whole-index query and an ordinary one find nothing when there are no rows.
    EXPECT_TRUE(lookup(*lexicon, "'").empty());
    EXPECT_TRUE(lookup(*lexicon, "ni").empty());
}

TEST(LexiconLookupTest, OwnsItsTextAcrossCopiesAndMoves) {
    // A short text fits in a string's own buffer, which moves with the string:
    // the entries must point into storage that does not.
    std::shared_ptr<const Lexicon> shared;
    {
        auto text = std::make_unique<std::string>("好\thao\t6\n");
        Result<Lexicon> read = Lexicon::from_tsv(*text);
        // The source string is gone before the Lexicon is used, so its entries must view the
        // Lexicon's own copy of the text.
        text.reset();
        ASSERT_TRUE(read.ok());
        Lexicon moved = std::move(read).value();
        const Lexicon copy = moved;
        // Both the copy and the moved-from original are destroyed at the end of the block; the
        // shared Lexicon must still read its text afterwards.
        shared = std::make_shared<const Lexicon>(std::move(moved));
        EXPECT_EQ(candidate_texts(lookup(copy, "hao")), "好");
    }
    EXPECT_EQ(render(shared->entries()), "好|hao|6;");
    EXPECT_EQ(candidate_texts(lookup(*shared, "hao")), "好");
}

TEST(MergeCandidatesTest, OneCandidatePerTextTheBetterOneWins) {
    const auto make = [](const char* text, const char* pinyin, std::uint32_t frequency, bool prefix,
                         CandidateSource source) {
        return Candidate(text, pinyin, source)
            .with_score(Ranker::score(frequency))
            .with_rank_score(Ranker::score_match(frequency, prefix, source));
    };
    std::vector<Candidate> user{make("你好", "ni hao", 3, false, CandidateSource::User),
                                make("拟好", "ni hao", 9, true, CandidateSource::User)};
    std::vector<Candidate> base{make("你好", "ni hao", 90000, false, CandidateSource::Base),
                                make("拟好", "ni hao", 5, false, CandidateSource::Base),
                                make("你", "ni", 80000, true, CandidateSource::Base)};
    // The user 你好 with frequency 3 outranks the base 你好 with 90000, so the user row is kept. For
    // 拟好, the base row's exact match outranks the user row's prefix match.
    const std::vector<Candidate> merged = merge_user_and_base_candidates(user, base);
    ASSERT_EQ(candidate_texts(merged), "你好|拟好|你");
    EXPECT_EQ(merged[0].source, CandidateSource::User);  // both exact: the user row ranks first
    EXPECT_EQ(merged[0].score, 3.0);
    EXPECT_EQ(merged[1].source, CandidateSource::Base);  // the base row is exact, the user row only a prefix
    EXPECT_EQ(merged[1].score, 5.0);
}

TEST(MergeCandidatesTest, FullTiesKeepTheUserCandidateAndTheListIsCut) {
    std::vector<Candidate> user{Candidate("好", "hao", CandidateSource::User).with_score(7)};
    std::vector<Candidate> base{Candidate("好", "hao", CandidateSource::Base).with_score(7)};
    // 61 distinct texts once the two 好 rows collapse. Only 字59 down to 字10 are kept; 好, scored 7,
    // falls below 52 of the 字 rows.
    for (int i = 0; i < 60; ++i) base.push_back(Candidate("字" + std::to_string(i), "zi", CandidateSource::Base).with_score(i));
    const std::vector<Candidate> merged = merge_user_and_base_candidates(user, base);
    ASSERT_EQ(merged.size(), kMaxCandidates);
    EXPECT_EQ(merged[0].text, "字59");
    const auto good = std::find_if(merged.begin(), merged.end(), [](const Candidate& c) { return c.text == "好"; });
    EXPECT_EQ(good, merged.end());  // ranked 53rd, beyond the cut
    const std::vector<Candidate> short_merge = merge_user_and_base_candidates(
        {Candidate("好", "hao", CandidateSource::User).with_score(7)},
        {Candidate("好", "hao", CandidateSource::Base).with_score(7)});
    // Two fully tied rows with the same text collapse into one, and it is the user's.
    ASSERT_EQ(short_merge.size(), 1u);
    EXPECT_EQ(short_merge[0].source, CandidateSource::User);
}

TEST(LexiconLookupTest, ExactOnlyIsTheHeadOfTheWholeAnswer) {
    const Result<Lexicon> embedded = Lexicon::load_embedded();
    const Result<Lexicon> fixture = Lexicon::from_tsv(kFixture);
    ASSERT_TRUE(embedded.ok() && fixture.ok());
    for (const Lexicon* lexicon : {&*embedded, &*fixture}) {
        for (const char* raw : {"xian", "xi'an", "de", "d", "shi", "a", "'", "", "zhongguo"}) {
            SCOPED_TRACE(raw);
            const std::vector<PinyinParse> parses = PinyinParser::parse(raw);
            std::vector<Candidate> head;
            for (const Candidate& c : lexicon->lookup(raw, parses)) {
                // An exact reading has rank_score of at least kExact, and every prefix match stays
                // below it.
                if (c.rank_score >= kExact) head.push_back(c);
            }
            // The ExactOnly answer must equal the full answer's exact head, element for element
            // and in order.
            EXPECT_EQ(lexicon->lookup(raw, parses, MatchScope::ExactOnly), head);
        }
    }
    // 4828295 is the highest frequency in the fixture, so the best prefix rank is the prefix
    // weight plus that frequency.
    EXPECT_EQ(fixture->best_prefix_rank(), kPrefix + 4828295);
}

TEST(EmbeddedLexiconTest, TellingRows) {
    const Result<Lexicon> lexicon = Lexicon::load_embedded();
    ASSERT_TRUE(lexicon.ok()) << lexicon.error().code();

    for (const char* raw : {"d", "de"}) {
        const std::vector<Candidate> result = lookup(*lexicon, raw);
        ASSERT_FALSE(result.empty()) << raw;
        EXPECT_EQ(result[0].text, "的") << raw;
        EXPECT_EQ(result[0].pinyin, "de") << raw;
        EXPECT_EQ(result[0].score, 4828295.0) << raw;
        // 的 appears once however many of its rows lie in the range.
        EXPECT_EQ(std::count_if(result.begin(), result.end(), [](const Candidate& c) { return c.text == "的"; }), 1);
    }

    const std::vector<Candidate> xian = lookup(*lexicon, "xian");
    const auto position = [](const std::vector<Candidate>& list, const char* text) {
        return std::find_if(list.begin(), list.end(), [&](const Candidate& c) { return c.text == text; });
    };
    ASSERT_NE(position(xian, "先"), xian.end());
    ASSERT_NE(position(xian, "西安"), xian.end());
    EXPECT_LT(position(xian, "先"), position(xian, "西安"));
    // 西安 reaches "xian" through the xi an parse, so it carries the exact weight.
    EXPECT_EQ(position(xian, "西安")->rank_score, kExact + 5095);

    const std::vector<Candidate> xi_an = lookup(*lexicon, "xi'an");
    ASSERT_FALSE(xi_an.empty());
    EXPECT_EQ(xi_an[0].text, "西安");
    EXPECT_EQ(xi_an[0].rank_score, kExact + 5095);
    const auto first = position(xi_an, "先");
    // 先 may fall beyond the cut; when present, it is only a prefix match of "xi'an", since the
    // apostrophe fixes the boundary.
    if (first != xi_an.end()) {
        EXPECT_EQ(first->rank_score, kPrefix + 84327);
    }
}

}  // namespace
}  // namespace ime_core
