// The engine-side result of every session operation: what the application must
// do now. The C interface copies it into its own output record.
#pragma once

#include <string>
#include <vector>

#include "candidate.h"
#include "settings.h"

namespace ime_core::api {

struct ImeOutput {
    std::string preedit;
    std::string commit_text;
    std::vector<Candidate> candidates;  // the current page only
    ImeMode mode = ImeMode::Chinese;
    bool should_update_preedit = false;  // replace the marked text with preedit (clear it when empty)
    bool should_commit = false;          // insert commit_text
    bool should_show_candidates = false; // candidates is not empty

    // Answers a key the session leaves alone: nothing to show, nothing to insert.
    static ImeOutput idle(ImeMode mode) {
        ImeOutput out;
        out.mode = mode;
        return out;
    }

    friend bool operator==(const ImeOutput&, const ImeOutput&) = default;
};

}  // namespace ime_core::api
