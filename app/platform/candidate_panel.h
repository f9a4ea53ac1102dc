// The candidate panel: the list of candidate texts shown near the insertion point.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace inkleaf::platform {

// Where the panel is placed relative to the insertion point.
inline constexpr int kPanelBelowInsertionPoint = 2;

class CandidatePanel {
public:
    virtual ~CandidatePanel() = default;
    // Whether the panel hides itself when its client loses focus.
    virtual void setDismissesAutomatically(bool dismisses) = 0;
    // The texts to list, in order; shown after updateCandidates().
    virtual void setCandidateData(const std::vector<std::string>& texts) = 0;
    virtual void updateCandidates() = 0;
    virtual void show(int locationHint) = 0;
    virtual void hide() = 0;
};

}  // namespace inkleaf::platform
