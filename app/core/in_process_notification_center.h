// The process's default notification centre: synchronous delivery on the posting
// thread, for any number of observers. Used from the main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "notification_center.h"

namespace inkleaf {

class InProcessNotificationCenter : public platform::NotificationCenter {
public:
    void addObserver(const void* observer, const std::string& name, const void* sender, Handler handler) override;
    void removeObserver(const void* observer) override;
    void post(const std::string& name, const void* sender) override;

private:
    struct Registration {
        std::uint64_t id;
        const void* observer;
        std::string name;
        const void* sender;
        Handler handler;
    };
    std::vector<Registration> registrations_;
    std::uint64_t nextId_ = 1;
};

}  // namespace inkleaf
