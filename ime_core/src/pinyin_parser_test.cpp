/*
 * Checks the syllable table, normalisation, segmentation and its order, pruning to kMaxParses, the
 * lookup helpers and the lenient UTF-8 helpers. Expected parse lists are written as rendered
 * strings, so a whole list, order included, is compared in one assertion.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "error.h"
#include "pinyin_parser.h"
#include "syllable.h"
#include "utf8.h"

namespace ime_core {
namespace {

// Renders parses as "xi an|xia n*" where * marks a partial last syllable.
std::string render(const std::vector<PinyinParse>& parses) {
    std::string out;
    for (const auto& p : parses) {
        if (!out.empty()) out += "|";
        for (std::size_t i = 0; i < p.syllables.size(); ++i) {
            if (i) out += " ";
            out += p.syllables[i].text;
            if (p.syllables[i].partial) out += "*";
        }
    }
    return out;
}

TEST(SyllableTableTest, SortedUniqueAndComplete) {
    // The table must be strictly ascending, and its longest entry must equal kMaxSyllableChars,
    // because parse_segment tries no longer pieces and would miss a longer syllable.
    EXPECT_EQ(LEGAL_SYLLABLES.size(), 407u);
    for (std::size_t i = 1; i < LEGAL_SYLLABLES.size(); ++i) {
        EXPECT_LT(LEGAL_SYLLABLES[i - 1], LEGAL_SYLLABLES[i]) << i;
    }
    std::size_t longest = 0;
    for (auto s : LEGAL_SYLLABLES) longest = std::max(longest, utf8::char_count(s));
    EXPECT_EQ(longest, kMaxSyllableChars);
}

TEST(SyllableTableTest, LegalAndPrefixTests) {
    // "lv" is not legal, because the table holds the ü spelling and only normalize_raw turns v
    // into ü.
    for (const char* s : {"a", "zuo", "lü", "nüe", "chuang", "er"}) EXPECT_TRUE(is_legal_syllable(s)) << s;
    for (const char* s : {"", "lv", "zh", "bc", "chuangg", "xian "}) EXPECT_FALSE(is_legal_syllable(s)) << s;
    for (const char* s : {"zh", "zhon", "n", "lü", "chuang", "x"}) EXPECT_TRUE(is_syllable_prefix(s)) << s;
    // A lone "i" or "u" begins no syllable, so each fails even as a prefix.
    for (const char* s : {"", "bc", "v", "i", "u", "zhuangg"}) EXPECT_FALSE(is_syllable_prefix(s)) << s;
}

TEST(PinyinParserTest, NormalizeRaw) {
    // Digits, spaces and punctuation vanish, and so does each invalid byte.
    const std::pair<const char*, const char*> cases[] = {
        {"Xi'An", "xi'an"},
        {"lv", "lü"},
        {"LV", "lü"},
        {"ni hao", "nihao"},
        {"NI HAO", "nihao"},
        {"  zhong1guo2 ", "zhongguo"},
        {"nÜ", "nü"},
        {"\xC4\xB0", "i"},       // İ lower-cases to i plus a combining dot, which is dropped
        {"\xE2\x84\xAA", "k"},   // the Kelvin sign lower-cases to k
        {"ａ中é,.", ""},          // full-width and other letters are dropped
        {"\xFF" "a", "a"},       // invalid bytes are dropped
    };
    for (const auto& [raw, expected] : cases) EXPECT_EQ(PinyinParser::normalize_raw(raw), expected) << raw;
}

TEST(PinyinParserTest, ParsesInOrder) {
    // The apostrophe in "xi'an" forces a boundary after "xi", which removes "xian" and "xia n*".
    // "abc" gives nothing, because no piece starting at "b" reaches the end as a legal syllable or
    // as a final prefix.
    const std::pair<const char*, const char*> cases[] = {
        {"xian", "xian|xi an|xia n*|xi a n*"},
        {"xi'an", "xi an|xi a n*"},
        {"zh", "zh*"},
        {"zhon", "zhon*"},
        {"abc", ""},
        {"nv", "nü"},
        {"NI HAO", "ni hao|ni ha o"},
        {"zhongguoren", "zhong guo ren|zhong gu o ren|zhong guo re n*|zhong gu o re n*"},
        {"nihaoma", "ni hao ma|ni ha o ma"},
        {"", ""},
        {"   ", ""},
        {"123", ""},
        {"'", ""},
        {"xi'", ""},
        {"'xi", ""},
        {"xi''an", ""},
        {"x'x", "x* x*"},  // each segment may end with its own partial piece
    };
    for (const auto& [raw, expected] : cases) EXPECT_EQ(render(PinyinParser::parse(raw)), expected) << raw;
}

TEST(PinyinParserTest, PenaltiesAndConsumedCountCharacters) {
    const auto parses = PinyinParser::parse("lüe");
    ASSERT_FALSE(parses.empty());
    EXPECT_EQ(parses[0].pinyin_string(), "lüe");
    // ü takes two bytes but counts as one character in consumed.
    EXPECT_EQ(parses[0].consumed, 3u);  // ü is one character
    EXPECT_EQ(parses[0].penalty, 0u);

    // The only partial piece ends the last segment, so the best parse carries exactly one
    // kPartialPenalty.
    const auto partial = PinyinParser::parse("xian'zh");
    ASSERT_FALSE(partial.empty());
    EXPECT_EQ(partial[0].pinyin_string(), "xian zh");
    EXPECT_EQ(partial[0].penalty, kPartialPenalty);
    EXPECT_FALSE(partial[0].is_complete());
    EXPECT_TRUE(PinyinParse::empty().is_complete());
    EXPECT_EQ(PinyinParse::empty().pinyin_string(), "");
}

TEST(PinyinParserTest, LongInputsStayBounded) {
    // Sixty-four "a"s have a great many segmentations. Pruning keeps the list within kMaxParses,
    // and each parse still covers all 64 characters.
    const std::string raw(64, 'a');
    const auto parses = PinyinParser::parse(raw);
    ASSERT_FALSE(parses.empty());
    EXPECT_LE(parses.size(), kMaxParses);
    for (const auto& p : parses) EXPECT_EQ(p.consumed, 64u);

    std::string with_separators;
    // Each "xian" segment gives 4 parses, so the 22 segments would yield 4 to the 22nd power
    // combinations unpruned. The test expects exactly kMaxParses.
    for (int i = 0; i < 21; ++i) with_separators += "xian'";
    with_separators += "xian";
    const auto many = PinyinParser::parse(with_separators);
    EXPECT_EQ(many.size(), kMaxParses);
}

TEST(SortedLimitedTest, OrdersDeduplicatesAndCuts) {
    auto make = [](std::vector<std::pair<const char*, bool>> syllables) {
        PinyinParse p;
        for (auto [text, partial] : syllables) {
            p.syllables.emplace_back(text, partial);
            // Bytes are counted as consumed here, which equals characters for these ASCII
            // syllables.
            p.consumed += std::string(text).size();
            if (partial) p.penalty += kPartialPenalty;
        }
        return p;
    };
    std::vector<PinyinParse> parses = {
        make({{"xi", false}, {"a", false}, {"n", true}}),
        make({{"xi", false}, {"an", false}}),
        make({{"xian", false}}),
        make({{"xi", false}, {"an", false}}),  // duplicate pinyin string
    };
    // The duplicate "xi an" is dropped, and the partial parse sorts last by its penalty.
    EXPECT_EQ(render(sorted_limited(parses)), "xian|xi an|xi a n*");

    std::vector<PinyinParse> twelve;
    for (const char* s : {"a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k", "l"}) twelve.push_back(make({{s, false}}));
    // All twelve tie on penalty, consumed and syllable count, so key order decides and the cut
    // keeps the first eight.
    EXPECT_EQ(render(sorted_limited(twelve)), "a|b|c|d|e|f|g|h");
}

TEST(CompactPinyinTest, RemovesWhiteSpaceAndBoundsPrefixes) {
    EXPECT_EQ(compact_pinyin("zhong guo"), "zhongguo");
    EXPECT_EQ(compact_pinyin(" ni\thao\xE3\x80\x80ma "), "nihaoma");
    // The bound is the prefix followed by one appended character, and the empty prefix gives that
    // character alone.
    EXPECT_EQ(compact_prefix_upper_bound("zh"), "zh\xF4\x8F\xBF\xBF");
    EXPECT_EQ(compact_prefix_upper_bound(""), "\xF4\x8F\xBF\xBF");
    EXPECT_LT(std::string("zh"), compact_prefix_upper_bound("zh"));
    EXPECT_LT(std::string("zhuangzhuang"), compact_prefix_upper_bound("zh"));
    EXPECT_GT(std::string("zi"), compact_prefix_upper_bound("zh"));
    // A prefix that already holds the bound character must throw, with exactly this message.
    try {
        (void)compact_prefix_upper_bound("a\xF4\x8F\xBF\xBF");
        FAIL() << "expected a precondition violation";
    } catch (const PreconditionViolation& e) {
        EXPECT_STREQ(e.what(), "assertion failed: !prefix.contains(char::MAX)");
    }
}

TEST(Utf8Test, DecodesLenientlyAndTrims) {
    // A truncated sequence becomes one replacement character, while an overlong or surrogate
    // sequence becomes one per byte. is_valid holds exactly when sanitising leaves the text
    // unchanged.
    const std::pair<std::string, std::string> sanitize_cases[] = {
        {"abc", "abc"},
        {"\xE4\xB8\xAD", "中"},
        {"\xFF", "\xEF\xBF\xBD"},
        {"\xE4\xB8", "\xEF\xBF\xBD"},              // truncated sequence
        {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},  // overlong form
        {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // surrogate
        {"\xEF\xBF\xBD", "\xEF\xBF\xBD"},          // a real U+FFFD stays
    };
    for (const auto& [in, out] : sanitize_cases) {
        EXPECT_EQ(utf8::sanitize(in), out);
        EXPECT_EQ(utf8::is_valid(in), in == out);
    }
    // char_count counts characters, not bytes.
    EXPECT_EQ(utf8::char_count("lüe中"), 4u);
    // trim removes multi-byte white space at both ends as well as ASCII white space, and it leaves
    // inner spaces alone.
    EXPECT_EQ(utf8::trim("\xE3\x80\x80 a b\t\n"), "a b");
    EXPECT_EQ(utf8::trim(" \xC2\xA0 "), "");
}

}  // namespace
}  // namespace ime_core
