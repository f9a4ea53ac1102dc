// Scores and the stable order of candidates.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "candidate.h"

namespace ime_core {

struct Ranker {
    // A frequency as a score, unchanged.
    static double score(std::uint32_t frequency) noexcept;

    // The rank score of a lexicon match: exact matches (weight 2) always outrank
    // prefix matches (weight 1), and within a match kind user rows outrank
    // dictionary rows, because every frequency stays below those offsets.
    static double score_match(std::uint32_t frequency, bool is_prefix, CandidateSource source) noexcept;

    // Stable sort: rank score descending (IEEE total order), then text, then
    // pinyin, both ascending by bytes.
    static void sort_candidates(std::span<Candidate> candidates);
    static void sort_candidates(std::vector<Candidate>& candidates) { sort_candidates(std::span<Candidate>(candidates)); }

    // The comparison behind sort_candidates: true when a sorts before b.
    static bool before(const Candidate& a, const Candidate& b) noexcept;
};

}  // namespace ime_core
