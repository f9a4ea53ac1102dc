#include "in_process_notification_center.h"

#include <algorithm>
#include <utility>

namespace inkleaf {

void InProcessNotificationCenter::addObserver(const void* observer, const std::string& name, const void* sender,
                                              Handler handler) {
    registrations_.push_back(Registration{nextId_++, observer, name, sender, std::move(handler)});
}

void InProcessNotificationCenter::removeObserver(const void* observer) {
    std::erase_if(registrations_, [observer](const Registration& r) { return r.observer == observer; });
}

void InProcessNotificationCenter::post(const std::string& name, const void* sender) {
    // A handler may add or remove observers (a controller torn down by what it hears):
    // walk a snapshot of the ids, and look each one up again before calling it, so a
    // removed observer is never called and the list is never walked while it changes.
    std::vector<std::uint64_t> ids;
    for (const Registration& r : registrations_) {
        if (r.name == name && (r.sender == nullptr || r.sender == sender)) ids.push_back(r.id);
    }
    const platform::Notification notification{name, sender};
    for (std::uint64_t id : ids) {
        auto it = std::find_if(registrations_.begin(), registrations_.end(),
                               [id](const Registration& r) { return r.id == id; });
        if (it == registrations_.end()) continue;
        Handler handler = it->handler;  // the registration may go away during the call
        handler(notification);
    }
}

}  // namespace inkleaf
