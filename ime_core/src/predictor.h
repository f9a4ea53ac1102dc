// The next-word table: what to offer after the user commits a text.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "candidate.h"
#include "error.h"

namespace ime_core {

// The header line of the bigram table; skipped only when it is line 0, byte for byte.
inline constexpr std::string_view kBigramHeader = "left\tright\tfrequency";

struct BigramEntry {
    std::string left;   // the text committed last
    std::string right;  // the text offered next
    std::uint32_t frequency = 0;

    friend bool operator==(const BigramEntry&, const BigramEntry&) = default;
};

class Predictor {
public:
    Predictor() = default;

    // Reads bigram table text (the same format as the dictionary, its own header).
    static Result<Predictor> from_tsv(std::string_view text);
    static Result<Predictor> load_embedded();

    // Predictions after the last entry of history (oldest first): the rows whose
    // left text equals it, in ranking order, at most kMaxCandidates.
    std::vector<Candidate> predict_next(const std::vector<std::string>& history) const;

    const std::vector<BigramEntry>& entries() const noexcept { return entries_; }

private:
    std::vector<BigramEntry> entries_;
};

}  // namespace ime_core
