// One ordered log of platform and engine calls, shared by every recording fake of a
// test, so a test states the exact sequence of calls a behaviour requires.
#pragma once

#include <string>
#include <vector>

namespace inkleaf::testing {

class CallLog {
public:
    void add(std::string entry) { entries_.push_back(std::move(entry)); }
    const std::vector<std::string>& entries() const { return entries_; }
    // The entries so far, and a fresh start for the next step of a scenario.
    std::vector<std::string> take() {
        std::vector<std::string> taken;
        taken.swap(entries_);
        return taken;
    }
    void clear() { entries_.clear(); }

private:
    std::vector<std::string> entries_;
};

}  // namespace inkleaf::testing
