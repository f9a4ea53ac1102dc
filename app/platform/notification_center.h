// The process's default notification centre: in-process, synchronous notifications.
#pragma once

#include <functional>
#include <string>

namespace inkleaf::platform {

struct Notification {
    std::string name;
    const void* sender = nullptr;
};

class NotificationCenter {
public:
    using Handler = std::function<void(const Notification&)>;
    virtual ~NotificationCenter() = default;
    // Calls `handler` for every post of `name` from `sender`, or from any sender when
    // `sender` is null, until `observer` is removed.
    virtual void addObserver(const void* observer, const std::string& name, const void* sender,
                             Handler handler) = 0;
    // Removes every registration of `observer`; it hears nothing afterwards, also
    // during a post already under way.
    virtual void removeObserver(const void* observer) = 0;
    // Calls the matching handlers, in the order they were added, before returning.
    virtual void post(const std::string& name, const void* sender) = 0;
};

}  // namespace inkleaf::platform
