// The input-method server: the process's registration with the input framework.
// The framework makes one input controller per client input session through it.
#pragma once

#include <memory>

#include "candidate_panel.h"

namespace inkleaf::platform {

// Panel type for a single-column list.
inline constexpr int kSingleColumnPanel = 1;

class InputMethodServer {
public:
    virtual ~InputMethodServer() = default;
    // A new candidate panel of the given type for one controller; null when the
    // framework cannot give one (the controller then works without a panel).
    virtual std::unique_ptr<CandidatePanel> makeCandidatePanel(int panelType) = 0;
};

}  // namespace inkleaf::platform
