// Reads arbitrary bytes as dictionary or bigram table text, compares the reader
// with a plain line-by-line reading of the same rules, and checks a lookup (or a
// prediction) with a fuzzer-chosen query against a brute-force one.
//
// Input layout: byte 0 chooses the table (even: dictionary, odd: bigram), byte 1
// is the length of the query that follows it, the rest is the table text.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "candidate.h"
#include "error.h"
#include "lexicon.h"
#include "pinyin_parser.h"
#include "predictor.h"
#include "ranker.h"
#include "utf8.h"
#include "fuzz_check.h"

namespace {

using namespace ime_core;

using fuzz_check::check;
using fuzz_check::fail;

// One accepted table line: its first two tab-separated fields and the frequency, holding phrase
// and pinyin for the dictionary or left and right words for the bigram table.
struct Row {
    std::string first;
    std::string second;
    std::uint32_t frequency;
};

// Always returns at least one part: empty text gives one empty part, "a\t\tb" gives "a", "" and
// "b", and a trailing separator gives a trailing empty part.
std::vector<std::string_view> split(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= text.size(); ++i) {
        if (i == text.size() || text[i] == separator) {
            parts.push_back(text.substr(start, i - start));
            start = i + 1;
        }
    }
    return parts;
}

// "+" at most once, then digits only; leading zeros do not count towards the size.
std::optional<std::uint32_t> reference_number(std::string_view field) {
    // Only one leading plus is removed, so "++5" then fails the digit test.
    if (field.starts_with('+')) field.remove_prefix(1);
    if (field.empty() || field.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
    // Strips leading zeros but keeps the last character, so "007" becomes "7" and "000" becomes
    // "0"; find_first_not_of gives npos for all zeros, which the min caps.
    field.remove_prefix(std::min(field.find_first_not_of('0'), field.size() - 1));
    // More than 10 significant digits cannot fit 32 bits, and rejecting them here keeps stoull
    // from overflowing on long inputs.
    if (field.size() > 10) return std::nullopt;
    const unsigned long long value = std::stoull(std::string(field));
    // 4294967295 is the largest 32-bit unsigned value; "4294967296" passes the length test and is
    // rejected here.
    if (value > 4294967295ULL) return std::nullopt;
    return static_cast<std::uint32_t>(value);
}

// The table rules read the slow, obvious way.
Result<std::vector<Row>> reference_read(std::string_view text, std::string_view header) {
    std::vector<std::string_view> lines = split(text, '\n');
    // A final LF leaves an empty last part, which is dropped, so "a\nb\n" gives the lines "a" and
    // "b".
    if (!text.empty() && text.back() == '\n') lines.pop_back();
    if (text.empty()) lines.clear();
    std::vector<Row> rows;
    for (std::size_t n = 0; n < lines.size(); ++n) {
        std::string_view line = lines[n];
        // A trailing CR is stripped only from a line followed by LF, so a last line without LF
        // keeps its CR.
        const bool ended_by_lf = n + 1 < lines.size() || (!text.empty() && text.back() == '\n');
        if (ended_by_lf && line.ends_with('\r')) line.remove_suffix(1);
        if (utf8::trim(line).empty()) continue;
        // The header is skipped only as the very first line; after a leading blank line it is read
        // as data.
        if (n == 0 && line == header) continue;
        const std::vector<std::string_view> fields = split(line, '\t');
        // The order of tests fixes which error wins: "a\tb" gives MissingLexiconField,
        // "a\tb\tx\ty" gives InvalidLexiconFrequency, and only "a\tb\t1\tz" gives
        // InvalidLexiconFormat; split guarantees fields[0] exists.
        if (fields[0].empty() || fields.size() < 2 || fields[1].empty() || fields.size() < 3) {
            return ImeError::MissingLexiconField;
        }
        const auto frequency = reference_number(fields[2]);
        if (!frequency) return ImeError::InvalidLexiconFrequency;
        if (fields.size() > 3) return ImeError::InvalidLexiconFormat;
        rows.push_back({std::string(fields[0]), std::string(fields[1]), *frequency});
    }
    return rows;
}

// The lookup rules read the slow, obvious way: every entry whose compact key lies
// in the query's prefix range, in (key, position) order, first row per phrase.
std::vector<Candidate> reference_lookup(std::span<const LexiconEntry> entries, std::string_view raw,
                                        const std::vector<PinyinParse>& parses) {
    // A query of white space alone has no candidates.
    if (utf8::trim(raw).empty()) return {};
    std::string query = PinyinParser::normalize_raw(raw);
    std::erase(query, '\'');
    const std::string upper = compact_prefix_upper_bound(query);
    std::set<std::string> exact_keys;
    for (const PinyinParse& p : parses) {
        // An entry counts as exact when its stored pinyin equals the string of a complete parse.
        if (p.is_complete()) exact_keys.insert(p.pinyin_string());
    }
    struct Hit {
        std::string compact;
        std::size_t position;
    };
    std::vector<Hit> hits;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        std::string compact = compact_pinyin(entries[i].pinyin);
        // The half-open range [query, upper) selects the entries compared against the reader's
        // prefix range.
        if (compact >= query && compact < upper) hits.push_back({std::move(compact), i});
    }
    // Stable sorting on the key alone keeps entries with equal keys in their table order, giving
    // the (key, position) order.
    std::stable_sort(hits.begin(), hits.end(), [](const Hit& a, const Hit& b) { return a.compact < b.compact; });
    std::set<std::string_view> taken;
    std::vector<Candidate> exact;
    std::vector<Candidate> prefix;
    for (const Hit& hit : hits) {
        const LexiconEntry& e = entries[hit.position];
        // Only the first hit for a phrase is kept, even when a later row for that phrase has a
        // higher frequency.
        if (!taken.insert(e.phrase).second) continue;
        const bool is_exact = exact_keys.contains(std::string(e.pinyin));
        Candidate c = Candidate(std::string(e.phrase), std::string(e.pinyin), CandidateSource::Base)
                          .with_score(Ranker::score(e.frequency))
                          .with_rank_score(Ranker::score_match(e.frequency, !is_exact, CandidateSource::Base));
        (is_exact ? exact : prefix).push_back(std::move(c));
    }
    // Exact and prefix matches are sorted apart and then joined, so every exact match precedes
    // every prefix match before the cap to kMaxCandidates.
    Ranker::sort_candidates(exact);
    Ranker::sort_candidates(prefix);
    exact.insert(exact.end(), prefix.begin(), prefix.end());
    if (exact.size() > kMaxCandidates) exact.erase(exact.begin() + kMaxCandidates, exact.end());
    return exact;
}

// Checks that both readings agree on success and error kind, then the rows field by field, then
// the compact index and finally a lookup with the fuzzer's query.
void check_lexicon(std::string_view text, std::string_view raw) {
    const Result<Lexicon> read = Lexicon::from_tsv(text);
    const Result<std::vector<Row>> expected = reference_read(text, kLexiconHeader);
    check(read.ok() == expected.ok(), "the dictionary reader and the plain reading disagree on success");
    if (!read.ok()) {
        check(read.error().kind() == expected.error().kind(), "the dictionary reader reports another error");
        return;
    }
    const Lexicon& lexicon = *read;
    const auto& entries = lexicon.entries();
    check(entries.size() == expected->size(), "the dictionary reader kept another number of rows");
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const Row& row = (*expected)[i];
        check(entries[i].phrase == row.first && entries[i].pinyin == row.second && entries[i].frequency == row.frequency,
              "the dictionary reader kept another row");
    }
    const auto& index = lexicon.compact_index();
    check(index.size() == entries.size(), "index size differs from the entry count");
    // Index rows must be strictly ordered by key and then by entry position, so no two rows may be
    // equal.
    for (std::size_t i = 0; i < index.size(); ++i) {
        check(index[i].entry_index < entries.size(), "index row points past the entries");
        check(index[i].compact == compact_pinyin(entries[index[i].entry_index].pinyin), "index key is not compact pinyin");
        if (i > 0) {
            const auto& a = index[i - 1];
            const auto& b = index[i];
            check(a.compact < b.compact || (a.compact == b.compact && a.entry_index < b.entry_index), "index unsorted");
        }
    }

    const std::vector<PinyinParse> parses = PinyinParser::parse(raw);
    const std::vector<Candidate> found = lexicon.lookup(raw, parses);
    check(found.size() <= kMaxCandidates, "more than 50 candidates");
    std::set<std::string_view> texts;
    for (std::size_t i = 0; i < found.size(); ++i) {
        check(found[i].source == CandidateSource::Base, "dictionary candidate with another source");
        check(texts.insert(found[i].text).second, "two candidates with one text");
        if (i > 0) {
            // A rank score of at least 2e10 is taken as an exact match, and exact matches must
            // come first.
            const bool exact_before = found[i - 1].rank_score >= 2e10;
            const bool exact_here = found[i].rank_score >= 2e10;
            check(exact_before || !exact_here, "a prefix candidate before an exact one");
            // Within one group, each neighbouring pair must satisfy Ranker::before.
            if (exact_before == exact_here) check(Ranker::before(found[i - 1], found[i]), "candidates out of order");
        }
    }
    check(found == reference_lookup(entries, raw, parses), "lookup differs from the brute-force lookup");
    std::vector<Candidate> head;
    for (const Candidate& c : found) {
        if (c.rank_score >= 2e10) {
            head.push_back(c);
        } else {
            // Every prefix candidate must rank at or below best_prefix_rank.
            check(c.rank_score <= lexicon.best_prefix_rank(), "a prefix match ranks above the best prefix rank");
        }
    }
    // An ExactOnly lookup must return exactly the exact matches from the front of the full result,
    // in the same order.
    check(lexicon.lookup(raw, parses, MatchScope::ExactOnly) == head, "the exact matches alone differ from the head");
}

// Brute-force prediction: the right words of the rows whose left word equals the query, scored,
// sorted and capped like the reader's.
void check_predictor(std::string_view text, std::string_view last) {
    const Result<Predictor> read = Predictor::from_tsv(text);
    const Result<std::vector<Row>> expected = reference_read(text, kBigramHeader);
    check(read.ok() == expected.ok(), "the bigram reader and the plain reading disagree on success");
    if (!read.ok()) {
        check(read.error().kind() == expected.error().kind(), "the bigram reader reports another error");
        return;
    }
    const auto& entries = read->entries();
    check(entries.size() == expected->size(), "the bigram reader kept another number of rows");
    std::vector<Candidate> reference;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const Row& row = (*expected)[i];
        check(entries[i].left == row.first && entries[i].right == row.second && entries[i].frequency == row.frequency,
              "the bigram reader kept another row");
        if (row.first == last) {
            reference.push_back(
                Candidate(row.second, "", CandidateSource::Prediction).with_score(Ranker::score(row.frequency)));
        }
    }
    Ranker::sort_candidates(reference);
    if (reference.size() > kMaxCandidates) reference.erase(reference.begin() + kMaxCandidates, reference.end());
    // The first history word is never used by the reference, so the check requires predictions to
    // depend only on the last word.
    const std::vector<Candidate> predicted = read->predict_next({"ignored", std::string(last)});
    check(predicted == reference, "predictions differ from the brute-force ones");
    // An empty history must give no predictions.
    check(read->predict_next({}).empty(), "predictions for an empty history");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Fewer than two bytes cannot hold the table choice and the query length.
    if (size < 2) return 0;
    const bool bigram = (data[0] & 1) != 0;
    // The query length is capped by the bytes left: with 10 bytes and data[1] = 200, the query
    // takes 8 bytes and the table text is empty.
    const std::size_t query_size = std::min<std::size_t>(data[1], size - 2);
    const std::string_view query(reinterpret_cast<const char*>(data + 2), query_size);
    const std::string_view text(reinterpret_cast<const char*>(data + 2 + query_size), size - 2 - query_size);
    if (bigram) {
        check_predictor(text, query);
    } else {
        check_lexicon(text, query);
    }
    return 0;
}
