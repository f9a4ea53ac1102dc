// The built-in phrase dictionary: reading its table text, the compact pinyin index
// and the candidate lists built on it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "candidate.h"
#include "error.h"
#include "pinyin_parser.h"
#include "table_memory.h"

namespace ime_core {

// Candidate lists handed to the session never hold more than this many entries.
inline constexpr std::size_t kMaxCandidates = 50;

// The header line of the dictionary table; skipped only when it is line 0, byte for byte.
inline constexpr std::string_view kLexiconHeader = "phrase\tpinyin\tfrequency";

// Reads the shared table text format (three TAB-separated fields: two non-empty
// texts and an unsigned 32-bit frequency) and hands every row to on_row in text
// order. Line 0 is skipped when it equals header exactly; blank lines are skipped
// anywhere. The first faulty row ends the read with its error kind; the caller
// must then drop whatever it collected. The views passed to on_row point into text.
using TableRowSink = std::function<void(std::string_view first, std::string_view second, std::uint32_t frequency)>;
Status read_table(std::string_view text, std::string_view header, const TableRowSink& on_row);

// The line equals the dictionary header exactly.
bool is_header_line(std::string_view line);

// One dictionary row. The texts are views into the table text, which the owning
// Lexicon keeps alive (the embedded bytes are static; other texts are copied).
struct LexiconEntry {
    std::string_view phrase;  // the Chinese text
    std::string_view pinyin;  // toneless syllables separated by single spaces
    std::uint32_t frequency = 0;

    friend bool operator==(const LexiconEntry&, const LexiconEntry&) = default;
};

// One row of the prefix index: the entry's pinyin with all white space removed and
// the entry's position. The key views the entry's own pinyin when that has no
// white space (every one-syllable row), else the CompactIndex's key storage.
struct CompactLexiconIndexEntry {
    std::string_view compact;
    std::size_t entry_index = 0;

    friend bool operator==(const CompactLexiconIndexEntry&, const CompactLexiconIndexEntry&) = default;
};

// The index rows with the storage their keys may point into. The storage sits
// behind a pointer so that moving or copying the index never moves those bytes.
struct CompactIndex {
    TableVector<CompactLexiconIndexEntry> rows;
    std::shared_ptr<const std::string> keys;
};

// One row per entry, sorted by compact key (byte order) and then by entry position,
// so rows sharing a key stay in text order. The rows view the entries' texts too,
// which must outlive them.
CompactIndex build_compact_index(std::span<const LexiconEntry> entries);

class Lexicon {
public:
    Lexicon() = default;

    // Reads dictionary table text; keeps its own copy of the text.
    static Result<Lexicon> from_tsv(std::string_view text);
    // Reads the built-in dictionary, viewing the static embedded bytes in place.
    static Result<Lexicon> load_embedded();

    // Half-open range of compact_index() positions whose key starts with prefix.
    std::pair<std::size_t, std::size_t> compact_prefix_range(std::string_view prefix) const;

    // Dictionary candidates for the raw input and its parses (PinyinParser::parse of
    // raw): exact readings first, then prefix matches, each in ranking order, one
    // candidate per phrase, at most kMaxCandidates. With MatchScope::ExactOnly, the
    // exact readings alone (the same head of the list, found without walking the
    // prefix matches, which run into thousands for a short input).
    std::vector<Candidate> lookup(std::string_view raw, const std::vector<PinyinParse>& parses,
                                  MatchScope scope = MatchScope::ExactAndPrefix) const;

    // The highest rank score any prefix match of this dictionary can have.
    double best_prefix_rank() const noexcept;

    const TableVector<LexiconEntry>& entries() const noexcept { return entries_; }
    const TableVector<CompactLexiconIndexEntry>& compact_index() const noexcept { return compact_index_.rows; }

private:
    static Result<Lexicon> read(std::string_view text, std::shared_ptr<const std::string> owned_text);

    // Owns the table text when it is not the static embedded copy. Shared, so
    // copies of a Lexicon view the same bytes; a pointer, so moves never relocate them.
    std::shared_ptr<const std::string> text_;
    TableVector<LexiconEntry> entries_;
    CompactIndex compact_index_;
    // A dense number per distinct phrase, by entry position: lets a lookup
    // remember the phrases it has taken in a small bit vector.
    TableVector<std::uint32_t> phrase_ids_;
    std::uint32_t phrase_count_ = 0;
    std::uint32_t max_frequency_ = 0;  // bounds the rank score of every match
};

// User and dictionary candidates in one ranked list, one candidate per text (the
// one that sorts first keeps its own source and scores), at most kMaxCandidates.
std::vector<Candidate> merge_user_and_base_candidates(std::vector<Candidate> user, std::vector<Candidate> base);

}  // namespace ime_core
