/*
 * Turns raw keystrokes into ranked pinyin segmentations and into the keys a lexicon searches with.
 * normalize_raw cleans the input, and parse either parses it as one segment or splits it at
 * apostrophes into segments. parse_segment builds the segmentations of each segment by dynamic
 * programming over character positions. sorted_limited orders, deduplicates and cuts every
 * intermediate and final list to kMaxParses. lookup_keys turns the parses into a compact prefix
 * plus sorted exact readings, and compact_prefix_upper_bound gives the end of that prefix range.
 */
#include "pinyin_parser.h"

#include <algorithm>

#include "ascii.h"
#include "error.h"
#include "syllable.h"
#include "utf8.h"

namespace ime_core {

namespace {

constexpr char32_t kUUmlaut = 0x00FC;  // ü
constexpr char32_t kMaxChar = 0x10FFFF;

// Appends the lower-case form of ch as far as it can survive the input filter:
// only ASCII letters, the apostrophe and ü are kept, so only the characters whose
// full lower-case mapping yields one of those matter. Everything else lower-cases
// to characters the filter drops anyway.
void append_lowered(std::u32string& out, char32_t ch) {
    if (ascii::is_upper(ch)) {
        out.push_back(ascii::to_lower(ch));
    } else if (ch == 0x0130) {  // İ lower-cases to i followed by a combining dot
        out.push_back('i');
        out.push_back(0x0307);
    } else if (ch == 0x212A) {  // the Kelvin sign lower-cases to k
        out.push_back('k');
    } else if (ch == 0x00DC) {  // Ü
        // Upper-case Ü must become ü here, because the filter in normalize_raw keeps ü but would
        // drop Ü.
        out.push_back(kUUmlaut);
    } else {
        out.push_back(ch);
    }
}

// The pinyin string of a parse, cached alongside it while sorting.
struct Keyed {
    PinyinParse parse;
    std::string key;
};

std::string join_syllables(const std::vector<Syllable>& syllables) {
    std::string out;
    for (std::size_t i = 0; i < syllables.size(); ++i) {
        if (i != 0) out.push_back(' ');
        out += syllables[i].text;
    }
    return out;
}

// Appends one segment's parse to the parse of the segments before it, adding counts and penalties:
// "x*" (penalty 5, consumed 1) followed by "x*" gives "x* x*" with penalty 10 and consumed 2.
PinyinParse concatenate(const PinyinParse& a, const PinyinParse& b) {
    PinyinParse out = a;
    out.syllables.insert(out.syllables.end(), b.syllables.begin(), b.syllables.end());
    out.consumed += b.consumed;
    out.penalty += b.penalty;
    return out;
}

}  // namespace

// An empty parse has no partial syllable, so it counts as complete.
bool PinyinParse::is_complete() const noexcept {
    return std::none_of(syllables.begin(), syllables.end(), [](const Syllable& s) { return s.partial; });
}

std::string PinyinParse::pinyin_string() const { return join_syllables(syllables); }

std::vector<std::string> PinyinParse::syllable_texts() const {
    std::vector<std::string> out;
    out.reserve(syllables.size());
    for (const auto& s : syllables) out.push_back(s.text);
    return out;
}

std::string PinyinParser::normalize_raw(std::string_view raw) {
    const std::string_view trimmed = utf8::trim(raw);
    std::u32string lowered;
    // Decoding comes first, so an invalid byte becomes one character that the filter drops.
    // Lower-casing comes before filtering, so "LV" becomes "lv" and then "lü".
    for (std::size_t pos = 0; pos < trimmed.size();) append_lowered(lowered, utf8::decode_next(trimmed, pos));
    std::string out;
    out.reserve(lowered.size());
    for (const char32_t ch : lowered) {
        // The v test must come before the letter test, because v is itself an ASCII letter.
        if (ch == 'v') {
            utf8::append(out, kUUmlaut);
        } else if (ascii::is_letter(ch) || ch == '\'') {  // every letter is lower case here
            out.push_back(static_cast<char>(ch));
        } else if (ch == kUUmlaut) {
            utf8::append(out, kUUmlaut);
        }
    }
    return out;
}

std::vector<PinyinParse> sorted_limited(std::vector<PinyinParse> parses) {
    std::vector<Keyed> keyed;
    keyed.reserve(parses.size());
    for (auto& p : parses) {
        std::string key = p.pinyin_string();
        keyed.push_back({std::move(p), std::move(key)});
    }
    // Example for "xian": "xian" and "xi an" both have penalty 0 and consumed 4, so one syllable
    // beats two. "xia n*" carries penalty 5 and follows both.
    std::stable_sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) {
        if (a.parse.penalty != b.parse.penalty) return a.parse.penalty < b.parse.penalty;
        if (a.parse.consumed != b.parse.consumed) return a.parse.consumed > b.parse.consumed;
        if (a.parse.syllables.size() != b.parse.syllables.size())
            return a.parse.syllables.size() < b.parse.syllables.size();
        return a.key < b.key;
    });
    std::vector<PinyinParse> out;
    const std::string* previous = nullptr;
    // Equal keys mean the same syllable texts, and so the same consumed count and syllable count.
    // A piece is partial only when it is not a legal syllable, so the penalty is the same too.
    // Duplicates are therefore adjacent after the sort, and only the first, best-ranked one is
    // kept. The pointer stays valid because keyed is not resized in this loop.
    for (auto& k : keyed) {
        if (previous != nullptr && *previous == k.key) continue;
        previous = &k.key;
        if (out.size() < kMaxParses) out.push_back(std::move(k.parse));
    }
    return out;
}

std::vector<PinyinParse> PinyinParser::parse_segment(std::string_view segment) {
    // Split into characters once; pieces are then runs of whole characters.
    std::vector<std::size_t> offsets;  // byte offset of each character, plus the end
    for (std::size_t pos = 0; pos < segment.size();) {
        offsets.push_back(pos);
        utf8::decode_next(segment, pos);
    }
    const std::size_t n = offsets.size();
    offsets.push_back(segment.size());
    if (n == 0) return {};

    // cells[e] holds the best parses covering the first e characters. Each start that some parse
    // reaches is extended by every piece of up to kMaxSyllableChars characters.
    std::vector<std::vector<PinyinParse>> cells(n + 1);
    cells[0].push_back(PinyinParse::empty());
    for (std::size_t s = 0; s < n; ++s) {
        // A position no parse reaches, such as after the "a" in "abc", is skipped. If the end is
        // never reached, cells[n] stays empty and so does the result.
        if (cells[s].empty()) continue;
        const std::size_t last = std::min(n, s + kMaxSyllableChars);
        for (std::size_t e = s + 1; e <= last; ++e) {
            const std::string_view piece = segment.substr(offsets[s], offsets[e] - offsets[s]);
            const bool legal = is_legal_syllable(piece);
            // A piece counts as partial only when it is not legal and ends the segment. So "zh" at
            // the end becomes "zh*", while "zh" in the middle ends that path.
            const bool partial = !legal && e == n && is_syllable_prefix(piece);
            if (!legal && !partial) continue;
            for (const PinyinParse& p : cells[s]) {
                PinyinParse next = p;
                next.syllables.emplace_back(std::string(piece), partial);
                next.consumed += e - s;
                if (partial) next.penalty += kPartialPenalty;
                cells[e].push_back(std::move(next));
            }
            // Pruning cells[e] after each start keeps at most kMaxParses per position, so a run of
            // 64 "a"s costs bounded work instead of growing with every segmentation.
            cells[e] = sorted_limited(std::move(cells[e]));
        }
    }
    return sorted_limited(std::move(cells[n]));
}

std::vector<PinyinParse> PinyinParser::parse_with_boundaries(std::string_view text) {
    std::vector<PinyinParse> acc{PinyinParse::empty()};
    std::size_t start = 0;
    while (true) {
        const std::size_t cut = text.find('\'', start);
        const std::string_view segment =
            text.substr(start, cut == std::string_view::npos ? std::string_view::npos : cut - start);
        // A leading, trailing or doubled apostrophe leaves an empty segment, and that rejects the
        // whole input: "xi'" gives nothing.
        if (segment.empty()) return {};
        const std::vector<PinyinParse> seg = parse_segment(segment);
        if (seg.empty()) return {};
        std::vector<PinyinParse> next;
        const std::size_t take = std::min(seg.size(), kMaxParses);
        // At most kMaxParses times kMaxParses combinations are built before pruning back to
        // kMaxParses, so the cost grows linearly with the number of segments.
        for (const PinyinParse& p : acc) {
            for (std::size_t i = 0; i < take; ++i) next.push_back(concatenate(p, seg[i]));
        }
        acc = sorted_limited(std::move(next));
        if (cut == std::string_view::npos) break;
        start = cut + 1;
    }
    return acc;
}

std::vector<PinyinParse> PinyinParser::parse(std::string_view raw) {
    const std::string normalized = normalize_raw(raw);
    if (normalized.empty()) return {};
    if (normalized.find('\'') != std::string::npos) return parse_with_boundaries(normalized);
    return parse_segment(normalized);
}

std::string compact_pinyin(std::string_view pinyin) {
    std::string out;
    out.reserve(pinyin.size());
    for (std::size_t pos = 0; pos < pinyin.size();) {
        const std::size_t start = pos;
        const char32_t ch = utf8::decode_next(pinyin, pos);
        // Copies the original bytes of each kept character, so multi-byte characters pass through
        // unchanged. Multi-byte white space is removed as well as ASCII white space.
        if (!utf8::is_white_space(ch)) out.append(pinyin.substr(start, pos - start));
    }
    return out;
}

bool LookupKeys::is_exact_reading(std::string_view pinyin) const noexcept {
    // The binary search relies on exact_readings being sorted, which lookup_keys ensures.
    // std::less<> compares the string_view against the stored strings without building a string.
    return std::binary_search(exact_readings.begin(), exact_readings.end(), pinyin, std::less<>());
}

std::optional<LookupKeys> lookup_keys(std::string_view raw, const std::vector<PinyinParse>& parses) {
    // Input that is not blank but normalises to nothing, such as "123", still gets keys, with an
    // empty prefix and no readings.
    if (utf8::trim(raw).empty()) return std::nullopt;
    LookupKeys keys;
    keys.prefix = PinyinParser::normalize_raw(raw);
    // Apostrophes only force syllable boundaries and the compact form holds none, so "xi'an"
    // searches under "xian".
    std::erase(keys.prefix, '\'');
    for (const PinyinParse& parse : parses) {
        // Partial parses are left out, so "xia n*" never becomes an exact reading.
        if (parse.is_complete()) keys.exact_readings.push_back(parse.pinyin_string());
    }
    // Sorting and removing duplicates here is what is_exact_reading's binary search relies on. Two
    // parses with the same syllables yield one reading.
    std::sort(keys.exact_readings.begin(), keys.exact_readings.end());
    keys.exact_readings.erase(std::unique(keys.exact_readings.begin(), keys.exact_readings.end()),
                              keys.exact_readings.end());
    return keys;
}

std::string compact_prefix_upper_bound(std::string_view prefix) {
    for (std::size_t pos = 0; pos < prefix.size();) {
        if (utf8::decode_next(prefix, pos) == kMaxChar) {
            throw PreconditionViolation("assertion failed: !prefix.contains(char::MAX)");
        }
    }
    // UTF-8 byte order follows code point order, so appending the highest code point bounds every
    // string that starts with the prefix. "zhuangzhuang" lies below the bound for "zh", while "zi"
    // lies above it.
    std::string out(prefix);
    utf8::append(out, kMaxChar);
    return out;
}

}  // namespace ime_core
