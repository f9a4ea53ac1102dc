/*
 * Checks which handlers a post reaches by name and sender, in what order, and that observers
 * removed mid-post are skipped.
 */
#include "in_process_notification_center.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace inkleaf {
namespace {

TEST(InProcessNotificationCenter, DeliversByNameAndSenderInOrderOfRegistration) {
    InProcessNotificationCenter center;
    std::vector<std::string> heard;
    int a = 0, b = 0, window = 0, other = 0;
    // A null sender lets a hear "Changed" from any sender.
    center.addObserver(&a, "Changed", nullptr, [&](const platform::Notification& n) {
        heard.push_back(std::string("a:") + (n.sender == &window ? "window" : "other"));
    });
    // Registered with &window, b hears only posts sent by window.
    center.addObserver(&b, "Changed", &window, [&](const platform::Notification&) { heard.push_back("b"); });
    center.addObserver(&b, "Else", nullptr, [&](const platform::Notification&) { heard.push_back("else"); });
    center.post("Changed", &window);
    center.post("Changed", &other);
    // a comes before b for the window post, matching registration order.
    EXPECT_EQ(heard, (std::vector<std::string>{"a:window", "b", "a:other"}));
}

TEST(InProcessNotificationCenter, ObserversRemovedDuringAPostAreNotCalled) {
    InProcessNotificationCenter center;
    std::vector<std::string> heard;
    int first = 0, second = 0;
    center.addObserver(&first, "Changed", nullptr, [&](const platform::Notification&) {
        heard.push_back("first");
        // second is removed before its turn and is skipped; first removes itself, so the second
        // post reaches no one.
        center.removeObserver(&second);
        center.removeObserver(&first);  // removing itself mid-call is safe
    });
    center.addObserver(&second, "Changed", nullptr, [&](const platform::Notification&) { heard.push_back("second"); });
    center.post("Changed", nullptr);
    center.post("Changed", nullptr);
    EXPECT_EQ(heard, (std::vector<std::string>{"first"}));
}

}  // namespace
}  // namespace inkleaf
