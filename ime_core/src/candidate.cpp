/*
 * Tags candidates by source and builds their ids; the chained rvalue setters must run with_score
 * before with_rank_score, since with_score overwrites rank_score too.
 */
#include "candidate.h"

#include <utility>

namespace ime_core {

std::string_view source_text(CandidateSource source) noexcept {
    switch (source) {
        case CandidateSource::Base: return "base";
        case CandidateSource::User: return "user";
        case CandidateSource::Prediction: return "prediction";
        case CandidateSource::Symbol: return "symbol";
        case CandidateSource::Raw: return "raw";
    }
    // Only a byte outside the enumerators reaches here, and it reads as base.
    return "base";
}

Candidate::Candidate(std::string text_in, std::string pinyin_in, CandidateSource source_in)
    : text(std::move(text_in)), pinyin(std::move(pinyin_in)), source(source_in) {
    const std::string_view src = source_text(source);
    id.reserve(src.size() + pinyin.size() + text.size() + 2);
    // Base, "ni hao", "你好" gives "base:ni hao:你好"; the reserve matches this length exactly.
    id.append(src).append(":").append(pinyin).append(":").append(text);
}

Candidate Candidate::with_score(double value) && {
    score = value;
    rank_score = value;
    return std::move(*this);
}

Candidate Candidate::with_rank_score(double value) && {
    rank_score = value;
    return std::move(*this);
}

}  // namespace ime_core
