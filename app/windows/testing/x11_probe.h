// Test support for the windows: real windows on the test's own X server (scripts/with-xvfb.sh),
// their pixels read back from the server, and a real pointer driven through XTest.
#pragma once

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <vector>

#include "main_loop_wait.h"

namespace inkleaf::windows::probe {

// Runs GLib's default main context until `done` holds or `timeout` has passed; true when it held.
inline bool run_until(const std::function<bool()>& done, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    return testing::waitOnMainLoop(done, timeout);
}

// An 8-bit sRGB colour as the X server stores it.
struct Rgb {
    int red = 0;
    int green = 0;
    int blue = 0;
    friend bool operator==(const Rgb&, const Rgb&) = default;
};
std::ostream& operator<<(std::ostream& out, const Rgb& color);
// The colour rounded to 8 bits per channel.
Rgb rgb(const GdkRGBA& color);
// `top` painted at `opacity` over `below`, rounded to 8 bits.
Rgb blend(const GdkRGBA& top, double opacity, const GdkRGBA& below);
// True when every channel differs by at most `tolerance`.
bool near(const Rgb& a, const Rgb& b, int tolerance);
// The sum of the channel differences.
int distance(const Rgb& a, const Rgb& b);

// A widget's bounds in the coordinates of `ancestor` (its window when null).
graphene_rect_t bounds_in(GtkWidget* widget, GtkWidget* ancestor = nullptr);

// Queues a redraw of the window itself and waits for the frame that draws it. Widgets whose
// state changed without their asking to be redrawn keep their old picture in that frame.
bool wait_for_frame(GtkWindow* window);

// The pixels that the X server holds for a widget's area of its window.
class Capture {
public:
    // Waits for a fresh frame of the widget's window and reads the widget's area back. Empty
    // when the window has not drawn or the server refuses the read.
    static std::optional<Capture> of(GtkWidget* widget);

    int width() const noexcept { return width_; }
    int height() const noexcept { return height_; }
    // The pixel at (x, y) in the widget's coordinates; black outside the captured area.
    Rgb at(int x, int y) const;
    // The pixel in the rectangle whose colour lies farthest from `from` (the ink of a text
    // drawn over a ground of that colour, say).
    Rgb farthest_from(const Rgb& from, int x, int y, int width, int height) const;
    // The columns of row y whose pixel is within `tolerance` of `color`: first and one past the
    // last of the longest such run; {0, 0} when there is none.
    std::pair<int, int> run_of(const Rgb& color, int y, int tolerance) const;
    // Saves the capture as a PNG (for looking at a failure). False on failure.
    bool save_png(const char* path) const;

private:
    int width_ = 0;
    int height_ = 0;
    std::vector<Rgb> pixels_;
};

// The X server's pointer, moved and pressed through XTest as a person's mouse would be.
class Pointer {
public:
    // Moves to (x, y) in the widget's coordinates.
    static void move_to(GtkWidget* widget, double x, double y);
    // Moves to the bottom-right corner of the screen, away from every test window.
    static void park();
    static void press();
    static void release();
    // A click at (x, y) in the widget's coordinates: moves there, presses and releases, and waits
    // until the widget's window has handled the release (a failed test when it never does).
    static void click(GtkWidget* widget, double x, double y);
};

// Counts the pointer events that reach a window, so that a test knows an event has been
// handled before it checks that nothing changed. Lives as long as the window.
class EventCounter {
public:
    explicit EventCounter(GtkWindow* window);
    int presses() const noexcept { return *presses_; }
    int releases() const noexcept { return *releases_; }
    int motions() const noexcept { return *motions_; }

private:
    std::shared_ptr<int> presses_ = std::make_shared<int>(0);
    std::shared_ptr<int> releases_ = std::make_shared<int>(0);
    std::shared_ptr<int> motions_ = std::make_shared<int>(0);
};

// A test that shows windows: the pointer starts parked, and every window made through the
// fixture is destroyed, and seen finalised, before the test ends.
class WindowTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // A styled window of the given content size holding `child`, shown and drawn.
    GtkWindow* show_in_window(GtkWidget* child, int content_width, int content_height);
    // Takes ownership of a window made elsewhere, shows it and waits until it has drawn.
    GtkWindow* show(GtkWindow* window);

private:
    std::vector<GtkWindow*> windows_;
};

}  // namespace inkleaf::windows::probe
