// The engine process's own preferences window, on the test's private X server: a real
// click on its strict-privacy switch, and the menu the engine registers with a client of
// a private ibus-daemon. The window belongs to another process, so where its switch lies
// and what it looks like are measured on a window of the same controller made here.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <ibus.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "fake_environment.h"
#include "preferences_window_controller.h"
#include "private_ibus.h"
#include "x11_probe.h"
// After GoogleTest: Xlib defines macros (None, Bool) that GoogleTest's headers use as names.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <gdk/x11/gdkx.h>

namespace inkleaf::ibus_testing {
namespace {

constexpr std::size_t kStrictPrivacyItem = 2;

GdkDisplay* gdkDisplay() { return gdk_display_get_default(); }
Display* xDisplay() { return gdk_x11_display_get_xdisplay(gdkDisplay()); }

// A rectangle of the screen, or of a window.
struct Area {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    friend bool operator==(const Area&, const Area&) = default;
};

// The window's rectangle on the screen; nullopt when the server has no such window.
// Windows of another process can go at any moment: X errors are trapped, not fatal.
std::optional<Area> screenArea(Window window) {
    gdk_x11_display_error_trap_push(gdkDisplay());
    XWindowAttributes attributes{};
    Area area;
    ::Window child = 0;
    const bool found = XGetWindowAttributes(xDisplay(), window, &attributes) != 0 &&
                       XTranslateCoordinates(xDisplay(), window, DefaultRootWindow(xDisplay()), 0, 0, &area.x,
                                             &area.y, &child) != 0;
    gdk_x11_display_error_trap_pop_ignored(gdkDisplay());
    if (!found) return std::nullopt;
    area.width = attributes.width;
    area.height = attributes.height;
    return area;
}

// The pixels the X server holds for `area` of `window`, row by row; empty on failure.
std::vector<unsigned long> pixelsOf(Window window, const Area& area) {
    std::vector<unsigned long> pixels;
    gdk_x11_display_error_trap_push(gdkDisplay());
    XImage* image = XGetImage(xDisplay(), window, area.x, area.y, static_cast<unsigned>(area.width),
                              static_cast<unsigned>(area.height), AllPlanes, ZPixmap);
    if (image != nullptr) {
        for (int y = 0; y < area.height; ++y) {
            for (int x = 0; x < area.width; ++x) pixels.push_back(XGetPixel(image, x, y));
        }
        XDestroyImage(image);
    }
    gdk_x11_display_error_trap_pop_ignored(gdkDisplay());
    return pixels;
}

bool ownedBy(Window window, pid_t pid) {
    const Atom pidAtom = XInternAtom(xDisplay(), "_NET_WM_PID", False);
    Atom type = 0;
    int format = 0;
    unsigned long items = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    const bool read = XGetWindowProperty(xDisplay(), window, pidAtom, 0, 1, False, XA_CARDINAL, &type, &format,
                                         &items, &after, &data) == Success;
    const bool owned = read && data != nullptr && format == 32 && items == 1 &&
                       static_cast<pid_t>(*reinterpret_cast<unsigned long*>(data)) == pid;
    if (data != nullptr) XFree(data);
    return owned;
}

// The viewable top-level window of process `pid` (GTK marks each window with its
// process), or 0.
Window viewableWindowOf(pid_t pid) {
    gdk_x11_display_error_trap_push(gdkDisplay());
    ::Window root = 0;
    ::Window parent = 0;
    ::Window* children = nullptr;
    unsigned count = 0;
    Window found = 0;
    if (XQueryTree(xDisplay(), DefaultRootWindow(xDisplay()), &root, &parent, &children, &count) != 0) {
        for (unsigned i = 0; i < count && found == 0; ++i) {
            XWindowAttributes attributes{};
            if (XGetWindowAttributes(xDisplay(), children[i], &attributes) != 0 &&
                attributes.map_state == IsViewable && ownedBy(children[i], pid)) {
                found = children[i];
            }
        }
    }
    if (children != nullptr) XFree(children);
    gdk_x11_display_error_trap_pop_ignored(gdkDisplay());
    return found;
}

bool centredOnScreen(const Area& area) {
    const int screenWidth = DisplayWidth(xDisplay(), DefaultScreen(xDisplay()));
    const int screenHeight = DisplayHeight(xDisplay(), DefaultScreen(xDisplay()));
    return area.x == (screenWidth - area.width) / 2 && area.y == (screenHeight - area.height) / 2;
}

// The preferences window as a fresh settings file shows it: where it lies on the
// screen, where its strict-privacy switch lies in it, and the switch's pixels.
struct PreferencesPicture {
    Area window;
    Area strictPrivacySwitch;
    std::vector<unsigned long> switchPixels;
};

// Shows a preferences window of this process over a fresh settings file, as the engine
// process shows its own (same controller, same fonts, centred on the same screen), and
// destroys it again before returning, so it can never take a click meant for the other.
std::optional<PreferencesPicture> pictureOfPreferences() {
    inkleaf::testing::FakeEnvironment env;
    std::optional<PreferencesPicture> picture;
    {
        windows::InkleafPreferencesWindowController controller(
            windows::WindowServices{env.store, env.notifications, env.application, env.alerts, env.workspace});
        controller.showPreferences();
        GtkWindow* window = controller.window();
        const Window xid = [&]() -> Window {
            GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(window));
            return surface != nullptr ? gdk_x11_surface_get_xid(surface) : 0;
        }();
        std::optional<Area> area;
        if (xid == 0 || !pollUntil([&] {
                return gtk_widget_get_mapped(GTK_WIDGET(window)) && (area = screenArea(xid)) &&
                       centredOnScreen(*area);
            }) || !windows::probe::wait_for_frame(window)) {
            return std::nullopt;
        }
        graphene_rect_t bounds;
        if (!gtk_widget_compute_bounds(controller.strictPrivacyToggle()->widget(), GTK_WIDGET(window), &bounds)) {
            return std::nullopt;
        }
        double dx = 0.0;
        double dy = 0.0;
        gtk_native_get_surface_transform(GTK_NATIVE(window), &dx, &dy);
        const Area toggle{static_cast<int>(std::lround(bounds.origin.x + dx)),
                          static_cast<int>(std::lround(bounds.origin.y + dy)),
                          static_cast<int>(std::lround(bounds.size.width)),
                          static_cast<int>(std::lround(bounds.size.height))};
        picture = PreferencesPicture{*area, toggle, pixelsOf(xid, toggle)};
    }
    XSync(xDisplay(), False);
    if (picture->switchPixels.empty()) return std::nullopt;
    return picture;
}

// A real click, through the X server, at the middle of `area` of a window at `window`.
void clickAt(const Area& window, const Area& area) {
    XTestFakeMotionEvent(xDisplay(), -1, window.x + area.x + area.width / 2, window.y + area.y + area.height / 2,
                         CurrentTime);
    XFlush(xDisplay());
    windows::probe::Pointer::press();
    windows::probe::Pointer::release();
}

std::optional<bool> strictPrivacyInFile(const std::filesystem::path& path) {
    std::ifstream in(path);
    const nlohmann::json document = nlohmann::json::parse(in, nullptr, false);
    if (document.is_discarded() || !document.contains("strict_privacy_mode")) return std::nullopt;
    return document["strict_privacy_mode"].get<bool>();
}

class PreferencesWindowOverIbus : public ::testing::Test {
protected:
    void SetUp() override {
        static std::once_flag once;
        std::call_once(once, [] { ibus_init(); });
        // Away from every window, so no hover changes what the switch looks like.
        windows::probe::Pointer::park();
        session_ = std::make_unique<PrivateIbusSession>(std::vector<std::filesystem::path>{INKLEAF_BUILD_COMPONENT_DIR},
                                                        SessionDisplay::inheritedPrivateServer);
        ASSERT_TRUE(session_->started()) << session_->failure();
        context_ = std::make_unique<TestInputContext>(session_->bus(), "preferences-test");
        ASSERT_TRUE(context_->valid());
        context_->focusIn();
        ASSERT_TRUE(context_->setEngine("inkleaf")) << log();
        ASSERT_TRUE(pollUntil([&] { return context_->properties.size() > kStrictPrivacyItem; })) << log();
        ASSERT_EQ(context_->properties[kStrictPrivacyItem].key, "toggleStrictPrivacyMode:");
    }

    void TearDown() override {
        if (!session_) return;
        context_.reset();
        session_->stop();  // the engine process ends first, so its output is complete
        const std::string output = log();
        EXPECT_EQ(output.find("ERROR: AddressSanitizer"), std::string::npos) << output;
        EXPECT_EQ(output.find("runtime error:"), std::string::npos) << output;
    }

    std::string log() const { return session_->daemonLog(); }
    std::filesystem::path settingsFile() const { return session_->dataHome() / "Inkleaf" / "settings.json"; }
    IBusPropState shownState() const {
        return context_->properties.size() > kStrictPrivacyItem ? context_->properties[kStrictPrivacyItem].state
                                                                : PROP_STATE_INCONSISTENT;
    }

    std::unique_ptr<PrivateIbusSession> session_;
    std::unique_ptr<TestInputContext> context_;
};

TEST_F(PreferencesWindowOverIbus, FlippingStrictPrivacyThereShowsInTheMenuWithNoFocusChange) {
    const std::optional<PreferencesPicture> expected = pictureOfPreferences();
    ASSERT_TRUE(expected.has_value()) << "the preferences window of this process did not show";
    ASSERT_EQ(shownState(), PROP_STATE_UNCHECKED);

    ibus_input_context_property_activate(context_->get(), "openPreferences:", PROP_STATE_UNCHECKED);
    const std::vector<pid_t> engines = session_->engineProcesses();
    ASSERT_EQ(engines.size(), 1u) << log();
    // Shown where this process showed its own, drawn alike: the switch is where it was measured.
    ASSERT_TRUE(pollUntil(
        [&] {
            const Window window = viewableWindowOf(engines.front());
            return window != 0 && screenArea(window) == expected->window &&
                   pixelsOf(window, expected->strictPrivacySwitch) == expected->switchPixels;
        },
        30s))
        << "the engine's preferences window did not show as measured\n"
        << log();

    for (const bool strict : {true, false}) {
        SCOPED_TRACE(strict ? "switched on" : "switched off");
        clickAt(expected->window, expected->strictPrivacySwitch);
        ASSERT_TRUE(pollUntil([&] { return strictPrivacyInFile(settingsFile()) == strict; }))
            << "the click did not flip the switch\n"
            << log();
        EXPECT_TRUE(pollUntil([&] { return shownState() == (strict ? PROP_STATE_CHECKED : PROP_STATE_UNCHECKED); }))
            << "the menu's check mark should be the file's at once, without waiting for a focus change";
    }
}

}  // namespace
}  // namespace inkleaf::ibus_testing
