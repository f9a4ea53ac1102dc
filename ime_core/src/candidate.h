// A conversion offered to the user.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ime_core {

enum class CandidateSource : std::uint8_t {
    Base = 0,        // a row of the built-in dictionary
    User = 1,        // a row of the user lexicon
    Prediction = 2,  // a next-word prediction
    Symbol = 3,      // no part of the engine makes such a candidate
    Raw = 4,         // no part of the engine makes such a candidate
};

// "base", "user", "prediction", "symbol" or "raw".
std::string_view source_text(CandidateSource source) noexcept;

struct Candidate {
    std::string id;       // source ":" pinyin ":" text; informational only
    std::string text;     // the phrase to commit
    std::string pinyin;   // syllables separated by one space; empty for predictions
    double score = 0.0;   // the frequency, handed to the application
    double rank_score = 0.0;  // the ordering key; never leaves the engine
    CandidateSource source = CandidateSource::Base;
    std::optional<std::string> annotation;

    Candidate(std::string text, std::string pinyin, CandidateSource source);

    // Sets both score and rank score.
    Candidate with_score(double value) &&;
    // Sets the rank score only; always called after with_score.
    Candidate with_rank_score(double value) &&;

    friend bool operator==(const Candidate&, const Candidate&) = default;
};

}  // namespace ime_core
