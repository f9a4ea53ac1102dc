#include "lexicon.h"

#include <algorithm>
#include <bit>
#include <limits>
#include <optional>

#include "embedded_tables.h"
#include "ranker.h"
#include "utf8.h"

namespace ime_core {

namespace {

// Empty or white space only. Nearly every row starts with a non-space character,
// so one decoded character usually settles it without trimming the whole line.
bool is_blank(std::string_view line) noexcept {
    if (line.empty()) return true;
    std::size_t pos = 0;
    if (!utf8::is_white_space(utf8::decode_next(line, pos))) return false;
    return utf8::trim(line).empty();
}

// An optional "+" then one or more ASCII digits, at most 4294967295. Written by
// hand because the standard parsers accept leading white space and wrap "-1".
std::optional<std::uint32_t> parse_frequency(std::string_view field) noexcept {
    if (!field.empty() && field.front() == '+') field.remove_prefix(1);
    if (field.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (const char c : field) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
        // The value never shrinks as digits are added (leading zeros keep it 0),
        // so stopping at the first overflow also keeps the 64-bit sum from wrapping.
        if (value > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
    }
    return static_cast<std::uint32_t>(value);
}

// One row's fields, checked in the order that decides which error a faulty row
// reports: missing or empty texts, then a missing or malformed frequency, and
// only then anything after a third TAB.
Status read_row(std::string_view line, const TableRowSink& on_row) {
    constexpr auto npos = std::string_view::npos;
    const std::size_t tab1 = line.find('\t');
    const std::string_view first = line.substr(0, tab1);
    if (first.empty() || tab1 == npos) return ImeError::MissingLexiconField;

    const std::size_t tab2 = line.find('\t', tab1 + 1);
    const std::string_view second = line.substr(tab1 + 1, tab2 == npos ? npos : tab2 - tab1 - 1);
    if (second.empty() || tab2 == npos) return ImeError::MissingLexiconField;

    const std::size_t tab3 = line.find('\t', tab2 + 1);
    const std::optional<std::uint32_t> frequency =
        parse_frequency(line.substr(tab2 + 1, tab3 == npos ? npos : tab3 - tab2 - 1));
    if (!frequency) return ImeError::InvalidLexiconFrequency;
    if (tab3 != npos) return ImeError::InvalidLexiconFormat;  // even an empty fourth field

    on_row(first, second, *frequency);
    return {};
}

// Gives every distinct phrase a dense number, in order of first appearance, so a
// lookup can track the phrases it has taken in a bit vector instead of hashing
// texts on every keystroke. Open addressing over entry positions keeps the load
// cheap: no allocation per phrase.
std::vector<std::uint32_t> intern_phrases(const std::vector<LexiconEntry>& entries, std::uint32_t& count) {
    constexpr std::uint32_t kEmpty = std::numeric_limits<std::uint32_t>::max();
    std::vector<std::uint32_t> ids(entries.size());
    std::vector<std::uint32_t> slots(std::bit_ceil(std::max<std::size_t>(16, entries.size() * 2)), kEmpty);
    const std::size_t mask = slots.size() - 1;
    const std::hash<std::string_view> hash;
    count = 0;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const std::string_view phrase = entries[i].phrase;
        for (std::size_t slot = hash(phrase) & mask;; slot = (slot + 1) & mask) {
            if (slots[slot] == kEmpty) {
                slots[slot] = static_cast<std::uint32_t>(i);
                ids[i] = count++;
                break;
            }
            if (entries[slots[slot]].phrase == phrase) {
                ids[i] = ids[slots[slot]];
                break;
            }
        }
    }
    return ids;
}

}  // namespace

Status read_table(std::string_view text, std::string_view header, const TableRowSink& on_row) {
    std::size_t line_number = 0;
    std::size_t pos = 0;
    // A final LF ends the last line rather than starting an empty one.
    while (pos < text.size()) {
        const std::size_t lf = text.find('\n', pos);
        std::string_view line = text.substr(pos, lf == std::string_view::npos ? std::string_view::npos : lf - pos);
        // Only a CR right before an LF is part of the line break.
        if (lf != std::string_view::npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);
        pos = lf == std::string_view::npos ? text.size() : lf + 1;
        const std::size_t n = line_number++;

        if (is_blank(line)) continue;
        if (n == 0 && line == header) continue;
        if (Status status = read_row(line, on_row); !status.ok()) return status;
    }
    return {};
}

bool is_header_line(std::string_view line) { return line == kLexiconHeader; }

std::vector<CompactLexiconIndexEntry> build_compact_index(const std::vector<LexiconEntry>& entries) {
    std::vector<CompactLexiconIndexEntry> index;
    index.reserve(entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i) index.push_back({compact_pinyin(entries[i].pinyin), i});
    // Positions are unique, so sorting by (key, position) gives the stable order
    // without the cost of a stable sort.
    std::sort(index.begin(), index.end(), [](const CompactLexiconIndexEntry& a, const CompactLexiconIndexEntry& b) {
        if (const int c = a.compact.compare(b.compact); c != 0) return c < 0;
        return a.entry_index < b.entry_index;
    });
    return index;
}

Result<Lexicon> Lexicon::read(std::string_view text, std::shared_ptr<const std::string> owned_text) {
    Lexicon lexicon;
    lexicon.text_ = std::move(owned_text);
    // One row per line at most; reserving up front avoids regrowing a large vector.
    lexicon.entries_.reserve(static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) + 1);
    const Status status = read_table(text, kLexiconHeader, [&](std::string_view phrase, std::string_view pinyin,
                                                               std::uint32_t frequency) {
        lexicon.entries_.push_back({phrase, pinyin, frequency});
    });
    if (!status.ok()) return status.error();
    lexicon.compact_index_ = build_compact_index(lexicon.entries_);
    lexicon.phrase_ids_ = intern_phrases(lexicon.entries_, lexicon.phrase_count_);
    return lexicon;
}

Result<Lexicon> Lexicon::from_tsv(std::string_view text) {
    auto owned = std::make_shared<const std::string>(text);
    const std::string_view view = *owned;
    return read(view, std::move(owned));
}

Result<Lexicon> Lexicon::load_embedded() { return read(EMBEDDED_LEXICON_TSV, nullptr); }

std::pair<std::size_t, std::size_t> Lexicon::compact_prefix_range(std::string_view prefix) const {
    const std::string upper = compact_prefix_upper_bound(prefix);
    const auto key_less = [](const CompactLexiconIndexEntry& row, std::string_view key) {
        return std::string_view(row.compact) < key;
    };
    const auto begin = compact_index_.begin();
    const auto start = std::lower_bound(begin, compact_index_.end(), prefix, key_less);
    const auto end = std::lower_bound(start, compact_index_.end(), std::string_view(upper), key_less);
    return {static_cast<std::size_t>(start - begin), static_cast<std::size_t>(end - begin)};
}

std::vector<Candidate> Lexicon::lookup(std::string_view raw, const std::vector<PinyinParse>& parses) const {
    if (utf8::trim(raw).empty()) return {};
    std::string query = PinyinParser::normalize_raw(raw);
    std::erase(query, '\'');

    // The exact readings, spaced (so xi'an gives only "xi an" while xian gives
    // "xian" and "xi an"). A row can only equal a key whose compact form has the
    // row's compact length, which settles most rows without comparing texts.
    struct ExactKey {
        std::string pinyin;
        std::size_t compact_size;
    };
    std::vector<ExactKey> exact_keys;
    for (const PinyinParse& parse : parses) {
        if (!parse.is_complete()) continue;
        std::string pinyin = parse.pinyin_string();
        if (std::any_of(exact_keys.begin(), exact_keys.end(), [&](const ExactKey& k) { return k.pinyin == pinyin; }))
            continue;
        const std::size_t compact_size = compact_pinyin(pinyin).size();
        exact_keys.push_back({std::move(pinyin), compact_size});
    }

    // A one-letter query walks thousands of rows, so the walk ranks lightweight
    // references and only the survivors of the cut become Candidates. Within one
    // walk every phrase is taken once (its first index row), so no two references
    // tie on all sort keys and a partial sort yields exactly the order a full
    // stable sort of both lists would.
    struct Ref {
        bool exact;
        double rank_score;
        std::size_t entry_index;
    };
    const auto [start, end] = compact_prefix_range(query);
    std::vector<Ref> refs;
    refs.reserve(end - start);
    std::vector<std::uint64_t> taken((phrase_count_ + 63) / 64);
    for (std::size_t i = start; i < end; ++i) {
        const CompactLexiconIndexEntry& row = compact_index_[i];
        const std::uint32_t id = phrase_ids_[row.entry_index];
        std::uint64_t& word = taken[id / 64];
        const std::uint64_t bit = std::uint64_t{1} << (id % 64);
        if (word & bit) continue;  // a later row of a phrase already taken
        word |= bit;
        const LexiconEntry& entry = entries_[row.entry_index];
        const bool exact = std::any_of(exact_keys.begin(), exact_keys.end(), [&](const ExactKey& k) {
            return k.compact_size == row.compact.size() && k.pinyin == entry.pinyin;
        });
        refs.push_back({exact, Ranker::score_match(entry.frequency, !exact, CandidateSource::Base), row.entry_index});
    }

    // Exact list before prefix list, each in ranking order. The rank scores here
    // are finite and positive, where plain > agrees with the total order.
    const auto before = [this](const Ref& a, const Ref& b) {
        if (a.exact != b.exact) return a.exact;
        if (a.rank_score != b.rank_score) return a.rank_score > b.rank_score;
        const LexiconEntry& ea = entries_[a.entry_index];
        const LexiconEntry& eb = entries_[b.entry_index];
        if (const int c = ea.phrase.compare(eb.phrase); c != 0) return c < 0;
        return ea.pinyin < eb.pinyin;
    };
    const std::size_t keep = std::min(refs.size(), kMaxCandidates);
    std::partial_sort(refs.begin(), refs.begin() + static_cast<std::ptrdiff_t>(keep), refs.end(), before);

    std::vector<Candidate> out;
    out.reserve(keep);
    for (std::size_t i = 0; i < keep; ++i) {
        const LexiconEntry& entry = entries_[refs[i].entry_index];
        out.push_back(Candidate(std::string(entry.phrase), std::string(entry.pinyin), CandidateSource::Base)
                          .with_score(Ranker::score(entry.frequency))
                          .with_rank_score(refs[i].rank_score));
    }
    return out;
}

std::vector<Candidate> merge_user_and_base_candidates(std::vector<Candidate> user, std::vector<Candidate> base) {
    std::vector<Candidate> all = std::move(user);
    all.insert(all.end(), std::make_move_iterator(base.begin()), std::make_move_iterator(base.end()));
    // Stable, so on equal keys the user candidate stays ahead of the base one.
    Ranker::sort_candidates(all);
    std::vector<Candidate> out;
    for (Candidate& candidate : all) {
        if (out.size() == kMaxCandidates) break;
        const bool seen =
            std::any_of(out.begin(), out.end(), [&](const Candidate& kept) { return kept.text == candidate.text; });
        if (!seen) out.push_back(std::move(candidate));
    }
    return out;
}

}  // namespace ime_core
