#include "lexicon.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <limits>
#include <optional>
#include <span>

#include "embedded_tables.h"
#include "ranker.h"
#include "utf8.h"

namespace ime_core {

namespace {

// Empty or white space only. Nearly every row starts with a character that no
// white space begins with, which settles it without decoding: besides ASCII
// white space, only characters whose UTF-8 form starts with C2, E1, E2 or E3 are
// white space.
bool is_blank(std::string_view line) noexcept {
    if (line.empty()) return true;
    const auto lead = static_cast<unsigned char>(line.front());
    const bool may_start_space = lead == ' ' || (lead >= '\t' && lead <= '\r') || lead == 0xC2 ||
                                 (lead >= 0xE1 && lead <= 0xE3);
    return may_start_space && utf8::trim(line).empty();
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
    // Rows are short, so one pass over the bytes beats a search call per TAB.
    std::size_t tabs[3] = {line.size(), line.size(), line.size()};
    std::size_t found = 0;
    for (std::size_t i = 0; i < line.size() && found < 3; ++i) {
        if (line[i] == '\t') tabs[found++] = i;
    }
    const std::string_view first = line.substr(0, tabs[0]);
    if (first.empty() || found < 1) return ImeError::MissingLexiconField;
    const std::string_view second = line.substr(tabs[0] + 1, tabs[1] - tabs[0] - 1);
    if (second.empty() || found < 2) return ImeError::MissingLexiconField;
    const std::optional<std::uint32_t> frequency = parse_frequency(line.substr(tabs[1] + 1, tabs[2] - tabs[1] - 1));
    if (!frequency) return ImeError::InvalidLexiconFrequency;
    if (found == 3) return ImeError::InvalidLexiconFormat;  // even an empty fourth field

    on_row(first, second, *frequency);
    return {};
}

// A cheap, well-mixed hash of a short text (phrases are a few bytes); long texts
// fall back to the standard one.
std::uint64_t hash_text(std::string_view text) noexcept {
    if (text.size() > 16) return std::hash<std::string_view>{}(text);
    std::uint64_t a = 0;
    std::uint64_t b = 0;
    if (!text.empty()) std::memcpy(&a, text.data(), std::min<std::size_t>(text.size(), 8));
    if (text.size() > 8) std::memcpy(&b, text.data() + 8, text.size() - 8);
    std::uint64_t h = (a ^ (b * 0x9E3779B97F4A7C15ull) ^ text.size()) * 0xBF58476D1CE4E5B9ull;
    h ^= h >> 31;
    h *= 0x94D049BB133111EBull;
    return h ^ (h >> 29);
}

// Gives every distinct phrase a dense number, in order of first appearance, so a
// lookup can track the phrases it has taken in a bit vector instead of hashing
// texts on every keystroke. Open addressing over entry positions keeps the load
// cheap: no allocation per phrase. Each slot keeps the upper hash bits beside the
// position, so probing rarely has to touch the entries.
TableVector<std::uint32_t> intern_phrases(std::span<const LexiconEntry> entries, std::uint32_t& count) {
    constexpr std::uint64_t kEmpty = 0;
    TableVector<std::uint32_t> ids(entries.size());
    TableVector<std::uint64_t> slots(std::bit_ceil(std::max<std::size_t>(16, entries.size() + entries.size() / 4)),
                                     kEmpty);
    const std::size_t mask = slots.size() - 1;
    // The table is larger than a core's cache and probed at random, so the hashes
    // are computed first and each probe's slot is fetched a few rows ahead.
    constexpr std::size_t kLookahead = 16;
    TableVector<std::uint64_t> hashes(entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i) hashes[i] = hash_text(entries[i].phrase);
    count = 0;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (i + kLookahead < entries.size()) __builtin_prefetch(&slots[hashes[i + kLookahead] & mask]);
        const std::string_view phrase = entries[i].phrase;
        const std::uint64_t hash = hashes[i];
        const std::uint64_t tag = hash & 0xFFFFFFFF00000000ull;
        for (std::size_t slot = hash & mask;; slot = (slot + 1) & mask) {
            if (slots[slot] == kEmpty) {
                slots[slot] = tag | (i + 1);  // position + 1, so that 0 marks an empty slot
                ids[i] = count++;
                break;
            }
            const std::size_t other = (slots[slot] & 0xFFFFFFFFull) - 1;
            if ((slots[slot] & 0xFFFFFFFF00000000ull) == tag && entries[other].phrase == phrase) {
                ids[i] = ids[other];
                break;
            }
        }
    }
    return ids;
}

// Appends compact_pinyin(pinyin) to out when it differs from pinyin, that is when
// the pinyin holds white space, and returns whether it did. Decodes only when it
// can matter: besides ASCII white space, only characters whose UTF-8 form starts
// with C2, E1, E2 or E3 are white space, and pinyin rarely holds those bytes.
bool append_compact_if_changed(std::string& out, std::string_view pinyin) {
    bool ascii_space = false;
    bool may_hold_wide_space = false;
    for (const char c : pinyin) {
        const auto b = static_cast<unsigned char>(c);
        ascii_space = ascii_space || b == ' ' || (b >= '\t' && b <= '\r');
        may_hold_wide_space = may_hold_wide_space || b == 0xC2 || (b >= 0xE1 && b <= 0xE3);
    }
    if (may_hold_wide_space) {
        const std::string compact = compact_pinyin(pinyin);
        if (compact.size() == pinyin.size()) return false;
        out += compact;
        return true;
    }
    if (!ascii_space) return false;
    for (const char c : pinyin) {
        if (c != ' ' && (c < '\t' || c > '\r')) out.push_back(c);
    }
    return true;
}

// A sort record of the compact index. The head is the key's first eight bytes,
// big-endian and zero-padded, so comparing heads as numbers compares those bytes.
struct SortRecord {
    std::uint64_t head;
    std::uint32_t length;
    std::uint32_t entry;
};

std::uint64_t key_head(std::string_view key) noexcept {
    std::uint64_t head = 0;
    for (std::size_t b = 0; b < 8; ++b) head = (head << 8) | (b < key.size() ? static_cast<unsigned char>(key[b]) : 0u);
    return head;
}

// Stable least-significant-digit-first radix sort on the head, eleven bits at a
// time (six passes). Passes where every record has the same digit are skipped.
void radix_sort_by_head(TableVector<SortRecord>& records) {
    constexpr unsigned kBits = 11;
    constexpr std::size_t kBuckets = std::size_t{1} << kBits;
    constexpr unsigned kPasses = (64 + kBits - 1) / kBits;
    std::vector<std::size_t> counts(kPasses * kBuckets);
    for (const SortRecord& r : records) {
        for (unsigned p = 0; p < kPasses; ++p) ++counts[p * kBuckets + ((r.head >> (p * kBits)) & (kBuckets - 1))];
    }
    TableVector<SortRecord> buffer(records.size());
    for (unsigned p = 0; p < kPasses; ++p) {
        const auto offsets = std::span(counts).subspan(p * kBuckets, kBuckets);
        if (std::find(offsets.begin(), offsets.end(), records.size()) != offsets.end()) continue;
        std::size_t sum = 0;
        for (std::size_t& count : offsets) sum += std::exchange(count, sum);
        for (const SortRecord& r : records) buffer[offsets[(r.head >> (p * kBits)) & (kBuckets - 1)]++] = r;
        records.swap(buffer);
    }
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

CompactIndex build_compact_index(std::span<const LexiconEntry> entries) {
    // Keys that differ from their pinyin go back to back into one buffer. It is
    // reserved for the whole pinyin text, and a key is never longer than its
    // pinyin, so it never reallocates and pointers into it stay valid.
    auto storage = std::make_shared<std::string>();
    std::size_t total = 0;
    for (const LexiconEntry& entry : entries) total += entry.pinyin.size();
    storage->reserve(total);
    TableVector<const char*> key_data(entries.size());
    TableVector<SortRecord> records(entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
        std::string_view key = entries[i].pinyin;
        const std::size_t start = storage->size();
        if (append_compact_if_changed(*storage, key)) key = std::string_view(*storage).substr(start);
        key_data[i] = key.data();
        records[i] = {key_head(key), static_cast<std::uint32_t>(key.size()), static_cast<std::uint32_t>(i)};
    }
    const auto key_of = [&](const SortRecord& r) { return std::string_view(key_data[r.entry], r.length); };

    // Sorting 100,000 keys with comparisons would take most of the load time, so
    // a stable radix sort orders the records by head, leaving equal heads in
    // entry order. Only runs of equal heads whose keys may still differ (a key
    // longer than eight bytes, or keys of different lengths, the padding being
    // zero bytes) need a comparison sort afterwards; they are short.
    radix_sort_by_head(records);
    for (std::size_t first = 0; first < records.size();) {
        std::size_t last = first + 1;
        bool uniform = records[first].length <= 8;
        while (last < records.size() && records[last].head == records[first].head) {
            uniform = uniform && records[last].length == records[first].length;
            ++last;
        }
        if (!uniform) {
            // Positions are unique, so ordering by (key, position) is the stable order.
            std::sort(records.begin() + static_cast<std::ptrdiff_t>(first),
                      records.begin() + static_cast<std::ptrdiff_t>(last), [&](const SortRecord& a, const SortRecord& b) {
                          if (const int c = key_of(a).compare(key_of(b)); c != 0) return c < 0;
                          return a.entry < b.entry;
                      });
        }
        first = last;
    }

    CompactIndex index;
    index.rows.reserve(entries.size());
    for (const SortRecord& r : records) index.rows.push_back({key_of(r), r.entry});
    index.keys = std::move(storage);
    return index;
}

Result<Lexicon> Lexicon::read(std::string_view text, std::shared_ptr<const std::string> owned_text) {
    Lexicon lexicon;
    lexicon.text_ = std::move(owned_text);
    // Reserving avoids regrowing (and copying) a large vector; dictionary rows are
    // rarely shorter than 16 bytes, and a wrong guess only costs a regrowth.
    lexicon.entries_.reserve(text.size() / 16 + 1);
    const Status status = read_table(text, kLexiconHeader, [&](std::string_view phrase, std::string_view pinyin,
                                                               std::uint32_t frequency) {
        lexicon.entries_.push_back({phrase, pinyin, frequency});
    });
    if (!status.ok()) return status.error();
    lexicon.compact_index_ = build_compact_index(lexicon.entries_);
    lexicon.phrase_ids_ = intern_phrases(lexicon.entries_, lexicon.phrase_count_);
    for (const LexiconEntry& entry : lexicon.entries_) {
        lexicon.max_frequency_ = std::max(lexicon.max_frequency_, entry.frequency);
    }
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
        return row.compact < key;
    };
    const auto& rows = compact_index_.rows;
    const auto begin = rows.begin();
    const auto start = std::lower_bound(begin, rows.end(), prefix, key_less);
    const auto end = std::lower_bound(start, rows.end(), std::string_view(upper), key_less);
    return {static_cast<std::size_t>(start - begin), static_cast<std::size_t>(end - begin)};
}

double Lexicon::best_prefix_rank() const noexcept {
    return Ranker::score_match(max_frequency_, /*is_prefix=*/true, CandidateSource::Base);
}

std::vector<Candidate> Lexicon::lookup(std::string_view raw, const std::vector<PinyinParse>& parses,
                                       MatchScope scope) const {
    const bool exact_only = scope == MatchScope::ExactOnly;
    const std::optional<LookupKeys> keys = lookup_keys(raw, parses);
    if (!keys || (exact_only && keys->exact_readings.empty())) return {};

    // A row can only equal a reading whose compact form has the row's compact
    // length, which settles most rows without comparing texts.
    struct ExactKey {
        std::string_view pinyin;
        std::size_t compact_size;
    };
    std::vector<ExactKey> exact_keys;
    for (const std::string& reading : keys->exact_readings) {
        exact_keys.push_back({reading, compact_pinyin(reading).size()});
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
    auto [start, end] = compact_prefix_range(keys->prefix);
    if (exact_only) {
        // Exact rows have the input itself as their compact key, and those rows open
        // the range; a phrase met there first is taken there, exactly as in the
        // whole walk.
        const auto& rows = compact_index_.rows;
        end = static_cast<std::size_t>(std::partition_point(rows.begin() + static_cast<std::ptrdiff_t>(start),
                                                            rows.begin() + static_cast<std::ptrdiff_t>(end),
                                                            [&](const CompactLexiconIndexEntry& row) {
                                                                return row.compact == keys->prefix;
                                                            }) -
                                       rows.begin());
    }
    std::vector<Ref> refs;
    refs.reserve(end - start);
    std::vector<std::uint64_t> taken((phrase_count_ + 63) / 64);
    for (std::size_t i = start; i < end; ++i) {
        const CompactLexiconIndexEntry& row = compact_index_.rows[i];
        const std::uint32_t id = phrase_ids_[row.entry_index];
        std::uint64_t& word = taken[id / 64];
        const std::uint64_t bit = std::uint64_t{1} << (id % 64);
        if (word & bit) continue;  // a later row of a phrase already taken
        word |= bit;
        const LexiconEntry& entry = entries_[row.entry_index];
        const bool exact = std::any_of(exact_keys.begin(), exact_keys.end(), [&](const ExactKey& k) {
            return k.compact_size == row.compact.size() && k.pinyin == entry.pinyin;
        });
        if (exact_only && !exact) continue;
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
    // Both lists normally arrive ranked. A merge of the two ranked lists, taking the
    // user candidate on equal keys, gives exactly the order that a stable sort of the
    // user list followed by the base list would, in one pass.
    if (!std::is_sorted(user.begin(), user.end(), Ranker::before)) Ranker::sort_candidates(user);
    if (!std::is_sorted(base.begin(), base.end(), Ranker::before)) Ranker::sort_candidates(base);

    // Only a text that occurs more than once needs watching (normally one that both
    // lists hold, and there are few); its first occurrence in ranking order stays.
    std::vector<std::string_view> texts;
    texts.reserve(user.size() + base.size());
    for (const auto* list : {&user, &base}) {
        for (const Candidate& c : *list) texts.push_back(c.text);
    }
    std::sort(texts.begin(), texts.end());
    std::vector<std::string> repeated;  // copies: the candidates' own texts move below
    for (std::size_t i = 1; i < texts.size(); ++i) {
        if (texts[i] == texts[i - 1] && (repeated.empty() || repeated.back() != texts[i])) repeated.emplace_back(texts[i]);
    }
    std::vector<bool> repeated_taken(repeated.size());

    std::vector<Candidate> out;
    out.reserve(std::min(kMaxCandidates, user.size() + base.size()));
    auto u = user.begin();
    auto b = base.begin();
    while (out.size() < kMaxCandidates && (u != user.end() || b != base.end())) {
        const bool base_first = u == user.end() || (b != base.end() && Ranker::before(*b, *u));
        Candidate& next = base_first ? *b++ : *u++;
        const auto found = std::lower_bound(repeated.begin(), repeated.end(), next.text);
        if (found != repeated.end() && *found == next.text) {
            auto taken = repeated_taken[static_cast<std::size_t>(found - repeated.begin())];
            if (taken) continue;
            taken = true;
        }
        out.push_back(std::move(next));
    }
    return out;
}

}  // namespace ime_core
