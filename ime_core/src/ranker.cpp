/*
 * Scores candidates and orders them. A frequency becomes a score unchanged, and lexicon matches
 * get offsets by match kind and source. Sorting uses a total order on scores, with text and then
 * pinyin breaking ties.
 */
#include "ranker.h"

#include <algorithm>
#include <bit>

namespace ime_core {

namespace {

// Maps a double onto a signed integer whose order is the IEEE 754 total order.
std::int64_t total_order_key(double value) noexcept {
    auto bits = std::bit_cast<std::int64_t>(value);
    // Negative doubles compare backwards as integers. Flipping every bit except the sign reverses
    // their order, so -2.0 maps below -1.0.
    if (bits < 0) bits ^= INT64_MAX;
    return bits;
}

}  // namespace

double Ranker::score(std::uint32_t frequency) noexcept { return static_cast<double>(frequency); }

double Ranker::score_match(std::uint32_t frequency, bool is_prefix, CandidateSource source) noexcept {
    const double weight = is_prefix ? 1.0 : 2.0;
    const double bonus = source == CandidateSource::User ? 1e8 : 0.0;
    // An exact dictionary match with frequency 700000 scores 20000700000. A user prefix match with
    // the same frequency scores 10100700000.
    return (weight * 1e10 + bonus) + static_cast<double>(frequency);
}

bool Ranker::before(const Candidate& a, const Candidate& b) noexcept {
    const std::int64_t ka = total_order_key(a.rank_score);
    const std::int64_t kb = total_order_key(b.rank_score);
    if (ka != kb) return ka > kb;
    if (const int c = a.text.compare(b.text); c != 0) return c < 0;
    return a.pinyin.compare(b.pinyin) < 0;
}

void Ranker::sort_candidates(std::span<Candidate> candidates) {
    std::stable_sort(candidates.begin(), candidates.end(), &Ranker::before);
}

}  // namespace ime_core
