/*
 * Holds a bigram table read from tab-separated text. It answers next-word queries by scanning for
 * rows whose left text equals the last commit, scoring each row by its frequency and ranking the
 * results.
 */
#include "predictor.h"

#include "embedded_tables.h"
#include "lexicon.h"
#include "ranker.h"

namespace ime_core {

Result<Predictor> Predictor::from_tsv(std::string_view text) {
    Predictor predictor;
    // Rows are appended in text order, and an error status from read_table is returned in place of
    // the table.
    const Status status = read_table(text, kBigramHeader, [&](std::string_view left, std::string_view right,
                                                              std::uint32_t frequency) {
        predictor.entries_.push_back({std::string(left), std::string(right), frequency});
    });
    if (!status.ok()) return status.error();
    return predictor;
}

Result<Predictor> Predictor::load_embedded() { return from_tsv(EMBEDDED_BIGRAM_TSV); }

std::vector<Candidate> Predictor::predict_next(const std::vector<std::string>& history) const {
    if (history.empty()) return {};
    // Only the most recent commit counts.
    const std::string& last = history.back();
    std::vector<Candidate> out;
    // A full linear scan with whole-string equality, so "天" never matches the rows for "今天".
    for (const BigramEntry& entry : entries_) {
        if (entry.left != last) continue;
        out.push_back(Candidate(entry.right, "", CandidateSource::Prediction).with_score(Ranker::score(entry.frequency)));
    }
    Ranker::sort_candidates(out);
    // The cut comes after sorting, so the highest-ranked rows are the ones kept.
    if (out.size() > kMaxCandidates) out.erase(out.begin() + kMaxCandidates, out.end());
    return out;
}

}  // namespace ime_core
