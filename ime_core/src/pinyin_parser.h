// Splits typed letters into ranked segmentations of pinyin syllables.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ime_core {

// At most this many segmentations are kept for any input (and for every prefix of it).
inline constexpr std::size_t kMaxParses = 8;
// Penalty of a trailing piece that only begins a syllable.
inline constexpr std::uint32_t kPartialPenalty = 5;

struct Syllable {
    std::string text;
    bool partial = false;  // only the beginning of a syllable (last piece of a segment)

    Syllable(std::string text_in, bool partial_in) : text(std::move(text_in)), partial(partial_in) {}
    friend bool operator==(const Syllable&, const Syllable&) = default;
};

struct PinyinParse {
    std::vector<Syllable> syllables;
    std::size_t consumed = 0;   // input characters covered (ü counts one)
    std::uint32_t penalty = 0;  // kPartialPenalty per partial syllable

    static PinyinParse empty() { return {}; }
    bool is_complete() const noexcept;
    // Syllables joined by one space, e.g. "xi an": the form both lexicons store.
    std::string pinyin_string() const;
    std::vector<std::string> syllable_texts() const;

    friend bool operator==(const PinyinParse&, const PinyinParse&) = default;
};

struct PinyinParser {
    // Trims, lower-cases, turns v into ü and keeps only ASCII letters, "'" and ü.
    static std::string normalize_raw(std::string_view raw);
    // The segmentations of raw, best first, at most kMaxParses.
    static std::vector<PinyinParse> parse(std::string_view raw);
    // One apostrophe-free normalised segment.
    static std::vector<PinyinParse> parse_segment(std::string_view segment);
    // Normalised text holding apostrophes, each forcing a syllable boundary.
    static std::vector<PinyinParse> parse_with_boundaries(std::string_view text);
};

// Orders parses (penalty asc, consumed desc, syllable count asc, pinyin string asc),
// drops consecutive duplicates of the pinyin string and keeps the first kMaxParses.
std::vector<PinyinParse> sorted_limited(std::vector<PinyinParse> parses);

// The pinyin with every white-space character removed: "ni hao" gives "nihao".
std::string compact_pinyin(std::string_view pinyin);

// What both lexicons look one raw input up by.
struct LookupKeys {
    // The normalised input without its apostrophes: the compact-pinyin prefix to search.
    std::string prefix;
    // The spaced readings of the complete parses ("xi an"), each once, in byte order:
    // a row stored under one of them is an exact match, any other row a prefix match.
    std::vector<std::string> exact_readings;

    bool is_exact_reading(std::string_view pinyin) const noexcept;
};

// Which matches a lookup asks for. Exact readings rank above every prefix match,
// so the exact matches alone are the head of the whole answer.
enum class MatchScope : std::uint8_t { ExactAndPrefix, ExactOnly };

// The keys for raw and its parses (PinyinParser::parse of raw); none when raw is
// blank, which matches nothing.
std::optional<LookupKeys> lookup_keys(std::string_view raw, const std::vector<PinyinParse>& parses);

// The prefix followed by U+10FFFF: every string that begins with prefix (and does
// not hold U+10FFFF itself) lies in [prefix, bound). Throws PreconditionViolation
// (error.h) when the prefix holds U+10FFFF.
std::string compact_prefix_upper_bound(std::string_view prefix);

}  // namespace ime_core
