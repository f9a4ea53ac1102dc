/*
 * Drives real windows on an X server for tests. Widget coordinates are mapped to a position inside
 * the X window of the widget's native surface, so Capture can read pixels back with XGetImage and
 * Pointer can inject XTest motion and button events at the right spot. Waiting is done by spinning
 * the main context through run_until, and wait_for_frame ties a queued redraw to the frame clock's
 * after-paint signal. EventCounter watches events in the capture phase, so click can wait until
 * GTK has seen the motion and the release. WindowTest parks the pointer before each test and
 * afterwards destroys every window it showed, waiting until each is finalised.
 */
#include "x11_probe.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <cairo.h>
#include <gdk/x11/gdkx.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>

#include "window_style.h"

namespace inkleaf::windows::probe {

namespace {

Display* x_display() { return gdk_x11_display_get_xdisplay(gdk_display_get_default()); }

int to_byte(double channel) { return static_cast<int>(std::lround(std::clamp(channel, 0.0, 1.0) * 255.0)); }

// The X window of a widget's native surface and the widget's origin in that window.
struct SurfacePoint {
    Window window = 0;
    double x = 0.0;
    double y = 0.0;
};

// Maps (x, y) into the native widget's coordinates, then adds the native's offset within its
// surface to get a position in the X window. It is empty when the widget has no native or surface,
// or when the point cannot be computed.
std::optional<SurfacePoint> surface_point(GtkWidget* widget, double x, double y) {
    GtkNative* native = gtk_widget_get_native(widget);
    if (native == nullptr) {
        return std::nullopt;
    }
    GdkSurface* surface = gtk_native_get_surface(native);
    graphene_point_t point;
    const graphene_point_t local = GRAPHENE_POINT_INIT(static_cast<float>(x), static_cast<float>(y));
    if (surface == nullptr || !gtk_widget_compute_point(widget, GTK_WIDGET(native), &local, &point)) {
        return std::nullopt;
    }
    double dx = 0.0;
    double dy = 0.0;
    gtk_native_get_surface_transform(native, &dx, &dy);
    return SurfacePoint{gdk_x11_surface_get_xid(surface), point.x + dx, point.y + dy};
}

// Presses or releases button 1 at wherever the pointer is now; XFlush sends the request at once
// instead of leaving it in Xlib's queue.
void fake_button(bool down) {
    Display* display = x_display();
    XTestFakeButtonEvent(display, 1, down ? True : False, CurrentTime);
    XFlush(display);
}

}  // namespace

std::ostream& operator<<(std::ostream& out, const Rgb& color) {
    return out << "rgb(" << color.red << ", " << color.green << ", " << color.blue << ")";
}

Rgb rgb(const GdkRGBA& color) { return Rgb{to_byte(color.red), to_byte(color.green), to_byte(color.blue)}; }

// Mixing is done per channel before rounding: red 1.0 at opacity 0.25 over red 0.0 gives 0.25,
// which becomes 63.75 and rounds to 64.
Rgb blend(const GdkRGBA& top, double opacity, const GdkRGBA& below) {
    const auto mix = [opacity](float a, float b) { return opacity * a + (1.0 - opacity) * b; };
    return Rgb{to_byte(mix(top.red, below.red)), to_byte(mix(top.green, below.green)),
               to_byte(mix(top.blue, below.blue))};
}

bool near(const Rgb& a, const Rgb& b, int tolerance) {
    return std::abs(a.red - b.red) <= tolerance && std::abs(a.green - b.green) <= tolerance &&
           std::abs(a.blue - b.blue) <= tolerance;
}

// Manhattan distance over the three channels, from 0 up to 765; rgb(10, 20, 30) and black are 60
// apart.
int distance(const Rgb& a, const Rgb& b) {
    return std::abs(a.red - b.red) + std::abs(a.green - b.green) + std::abs(a.blue - b.blue);
}

graphene_rect_t bounds_in(GtkWidget* widget, GtkWidget* ancestor) {
    if (ancestor == nullptr) {
        ancestor = GTK_WIDGET(gtk_widget_get_root(widget));
    }
    // A caller gets this sentinel when the bounds cannot be computed; the test is marked failed
    // but keeps running.
    graphene_rect_t bounds = GRAPHENE_RECT_INIT(-1.0f, -1.0f, 0.0f, 0.0f);
    if (!gtk_widget_compute_bounds(widget, ancestor, &bounds)) {
        ADD_FAILURE() << "no bounds for " << G_OBJECT_TYPE_NAME(widget);
    }
    return bounds;
}

bool wait_for_frame(GtkWindow* window) {
    GdkFrameClock* clock = gtk_widget_get_frame_clock(GTK_WIDGET(window));
    if (clock == nullptr) {
        return false;
    }
    // The counter lives on this stack frame, and the handler is disconnected before returning, so
    // the signal never writes to it afterwards.
    int painted = 0;
    const gulong handler = g_signal_connect_swapped(
        clock, "after-paint", G_CALLBACK(+[](int* count) { ++*count; }), &painted);
    // Queueing a draw requests a paint cycle, so an after-paint follows even when nothing else had
    // asked for one.
    gtk_widget_queue_draw(GTK_WIDGET(window));
    const bool drawn = run_until([&] { return painted > 0; });
    g_signal_handler_disconnect(clock, handler);
    return drawn;
}

// The widget must be rooted in a GtkWindow that draws a frame first, so that the server holds
// current pixels for it.
std::optional<Capture> Capture::of(GtkWidget* widget) {
    auto* window = GTK_WINDOW(gtk_widget_get_root(widget));
    if (window == nullptr || !wait_for_frame(window)) {
        return std::nullopt;
    }
    const std::optional<SurfacePoint> origin = surface_point(widget, 0.0, 0.0);
    if (!origin) {
        return std::nullopt;
    }
    Capture capture;
    capture.width_ = gtk_widget_get_width(widget);
    capture.height_ = gtk_widget_get_height(widget);
    if (capture.width_ <= 0 || capture.height_ <= 0) {
        return std::nullopt;
    }
    XImage* image = XGetImage(x_display(), origin->window, static_cast<int>(std::lround(origin->x)),
                              static_cast<int>(std::lround(origin->y)), static_cast<unsigned>(capture.width_),
                              static_cast<unsigned>(capture.height_), AllPlanes, ZPixmap);
    if (image == nullptr) {
        return std::nullopt;
    }
    capture.pixels_.reserve(static_cast<std::size_t>(capture.width_) * static_cast<std::size_t>(capture.height_));
    for (int y = 0; y < capture.height_; ++y) {
        for (int x = 0; x < capture.width_; ++x) {
            // Each pixel is unpacked as red in bits 16–23, green in bits 8–15 and blue in bits
            // 0–7, so 0x336699 gives rgb(51, 102, 153).
            const unsigned long pixel = XGetPixel(image, x, y);
            capture.pixels_.push_back(Rgb{static_cast<int>((pixel >> 16) & 0xff), static_cast<int>((pixel >> 8) & 0xff),
                                          static_cast<int>(pixel & 0xff)});
        }
    }
    // The XImage is freed once copied, so the Capture owns only its vector.
    XDestroyImage(image);
    return capture;
}

Rgb Capture::at(int x, int y) const {
    if (x < 0 || y < 0 || x >= width_ || y >= height_) {
        return Rgb{};
    }
    // Row-major order: in a 10-wide capture, (3, 2) is index 23.
    return pixels_[static_cast<std::size_t>(y) * static_cast<std::size_t>(width_) + static_cast<std::size_t>(x)];
}

// A pixel replaces the current pick only when it is strictly farther, so among equal distances the
// first in row order wins. Parts of the rectangle outside the capture read as black.
Rgb Capture::farthest_from(const Rgb& from, int x, int y, int width, int height) const {
    Rgb farthest = at(x, y);
    for (int row = y; row < y + height; ++row) {
        for (int column = x; column < x + width; ++column) {
            if (distance(at(column, row), from) > distance(farthest, from)) {
                farthest = at(column, row);
            }
        }
    }
    return farthest;
}

std::pair<int, int> Capture::run_of(const Rgb& color, int y, int tolerance) const {
    std::pair<int, int> longest{0, 0};
    int start = -1;
    // The loop goes one column past the end, where match is forced false, so a run that touches
    // the right edge is still closed and measured. Matches at columns 2–4 and 7–9 of a 10-wide row
    // give {2, 5}, since a tie keeps the earlier run.
    for (int x = 0; x <= width_; ++x) {
        const bool match = x < width_ && near(at(x, y), color, tolerance);
        if (match && start < 0) {
            start = x;
        } else if (!match && start >= 0) {
            if (x - start > longest.second - longest.first) {
                longest = {start, x};
            }
            start = -1;
        }
    }
    return longest;
}

bool Capture::save_png(const char* path) const {
    // RGB24 keeps each pixel as a native-endian 32-bit word with the top byte unused, hence whole
    // uint32_t writes; rows are stride bytes apart, which may exceed four times the width.
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width_, height_);
    const int stride = cairo_image_surface_get_stride(surface);
    unsigned char* data = cairo_image_surface_get_data(surface);
    for (int y = 0; y < height_; ++y) {
        auto* row = reinterpret_cast<std::uint32_t*>(data + static_cast<std::ptrdiff_t>(y) * stride);
        for (int x = 0; x < width_; ++x) {
            const Rgb pixel = at(x, y);
            row[x] = (static_cast<std::uint32_t>(pixel.red) << 16) | (static_cast<std::uint32_t>(pixel.green) << 8) |
                     static_cast<std::uint32_t>(pixel.blue);
        }
    }
    // Tells cairo the data was written directly, before it is encoded.
    cairo_surface_mark_dirty(surface);
    const bool saved = cairo_surface_write_to_png(surface, path) == CAIRO_STATUS_SUCCESS;
    cairo_surface_destroy(surface);
    return saved;
}

// ASSERT_TRUE returns from this void function as a failed test when the widget is off screen. The
// point is floored and translated from the surface's X window to root coordinates, because XTest
// motion on screen -1 takes an absolute position on the current screen.
void Pointer::move_to(GtkWidget* widget, double x, double y) {
    const std::optional<SurfacePoint> point = surface_point(widget, x, y);
    ASSERT_TRUE(point.has_value()) << "the widget is not on screen";
    Display* display = x_display();
    int root_x = 0;
    int root_y = 0;
    Window child = 0;
    XTranslateCoordinates(display, point->window, DefaultRootWindow(display), static_cast<int>(std::floor(point->x)),
                          static_cast<int>(std::floor(point->y)), &root_x, &root_y, &child);
    XTestFakeMotionEvent(display, -1, root_x, root_y, CurrentTime);
    XFlush(display);
}

void Pointer::park() {
    Display* display = x_display();
    XTestFakeMotionEvent(display, -1, DisplayWidth(display, DefaultScreen(display)) - 1,
                         DisplayHeight(display, DefaultScreen(display)) - 1, CurrentTime);
    // XSync, unlike XFlush, waits until the server has processed the motion, so the pointer has
    // left any window before the test goes on.
    XSync(display, False);
}

void Pointer::press() { fake_button(true); }

void Pointer::release() { fake_button(false); }

void Pointer::click(GtkWidget* widget, double x, double y) {
    // The counter is attached before the move, so it sees the motion; waiting for that motion
    // makes the press arrive after GTK has handled the move. Either wait failing ends the click as
    // a failed test.
    const EventCounter events(GTK_WINDOW(gtk_widget_get_root(widget)));
    move_to(widget, x, y);
    ASSERT_TRUE(run_until([&] { return events.motions() > 0; }));
    press();
    release();
    ASSERT_TRUE(run_until([&] { return events.releases() > 0; }));
}

EventCounter::EventCounter(GtkWindow* window) {
    // Counted on the way in, before any widget sees the event, and never consumed.
    GtkEventController* legacy = gtk_event_controller_legacy_new();
    gtk_event_controller_set_propagation_phase(legacy, GTK_PHASE_CAPTURE);
    // Counts holds its own copies of the shared_ptrs, so the counters stay valid while the
    // controller stays connected, even after the EventCounter itself is gone; the destroy notify
    // deletes it with the closure.
    struct Counts {
        std::shared_ptr<int> presses, releases, motions;
    };
    auto* counts = new Counts{presses_, releases_, motions_};
    g_signal_connect_data(
        legacy, "event", G_CALLBACK(+[](GtkEventControllerLegacy*, GdkEvent* event, gpointer data) -> gboolean {
            auto* counts = static_cast<Counts*>(data);
            switch (gdk_event_get_event_type(event)) {
            case GDK_BUTTON_PRESS:
                ++*counts->presses;
                break;
            case GDK_BUTTON_RELEASE:
                ++*counts->releases;
                break;
            case GDK_MOTION_NOTIFY:
                ++*counts->motions;
                break;
            default:
                break;
            }
            // Returning FALSE lets the event go on to the widgets, so counting never changes what
            // they receive.
            return FALSE;
        }),
        counts, +[](gpointer data, GClosure*) { delete static_cast<Counts*>(data); }, G_CONNECT_DEFAULT);
    gtk_widget_add_controller(GTK_WIDGET(window), legacy);
}

void WindowTest::SetUp() {
    Pointer::park();
    // The condition never holds, so only the zero timeout ends this call, and its false result is
    // ignored.
    run_until([] { return false; }, std::chrono::milliseconds(0));
}

void WindowTest::TearDown() {
    // Destroy every window and see it finalised, so that nothing of one test outlives it.
    int alive = 0;
    for (GtkWindow* window : windows_) {
        ++alive;
        // The weak ref decrements alive when the window is finalised; a window that something else
        // still references stays counted and fails the expectation below.
        g_object_weak_ref(G_OBJECT(window), [](gpointer data, GObject*) { --*static_cast<int*>(data); }, &alive);
        gtk_window_destroy(window);
    }
    EXPECT_TRUE(run_until([&] { return alive == 0; })) << alive << " test window(s) never finalised";
    windows_.clear();
}

GtkWindow* WindowTest::show_in_window(GtkWidget* child, int content_width, int content_height) {
    GtkWindow* window = make_styled_window("test", content_width, content_height);
    styled_window_content(window)->set_child(child);
    return show(window);
}

GtkWindow* WindowTest::show(GtkWindow* window) {
    // The window is registered at most once, so TearDown destroys it once even if show is called
    // again for it. Both waits report failure through EXPECT, and the window is returned
    // regardless.
    if (std::find(windows_.begin(), windows_.end(), window) == windows_.end()) {
        windows_.push_back(window);
    }
    gtk_window_present(window);
    EXPECT_TRUE(run_until([&] {
        GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(window));
        // The wait needs three things: the widget mapped, a surface present, and that surface
        // mapped.
        return gtk_widget_get_mapped(GTK_WIDGET(window)) && surface != nullptr && gdk_surface_get_mapped(surface);
    })) << "the window was never mapped";
    EXPECT_TRUE(wait_for_frame(window)) << "the window never drew";
    return window;
}

}  // namespace inkleaf::windows::probe
