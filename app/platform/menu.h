// The input method's menu as a value: the controller builds it, the host shows it and
// hands a chosen item's action back to the controller.
#pragma once

#include <string>
#include <vector>

namespace inkleaf::platform {

struct MenuItem {
    enum class Kind { action, separator };
    enum class State { notSet, off, on };

    Kind kind = Kind::action;
    std::string title;
    std::string action;  // the action's selector name, e.g. "openPreferences:"
    std::string keyEquivalent;
    State state = State::notSet;

    static MenuItem separator() { return MenuItem{Kind::separator, "", "", "", State::notSet}; }
};

struct Menu {
    std::string title;
    std::vector<MenuItem> items;
};

}  // namespace inkleaf::platform
