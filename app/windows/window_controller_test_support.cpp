/*
 * Helpers for the window controller tests: they wait for a window to appear, find footer buttons
 * by title by walking the widget tree, and read or set a window's position directly through X11.
 * placement and move_window work on the window's GDK surface and its X window id. Both sync with
 * the server, so the results reflect the requests sent so far.
 */
#include "window_controller_test_support.h"

#include <gtest/gtest.h>
#include <gdk/x11/gdkx.h>

#include "wharf_button.h"

namespace inkleaf::windows::testing {

void await_shown(GtkWindow* window) {
    // Being mapped is not enough for pixels to be sampled; waiting for a frame as well means the
    // window has drawn.
    ASSERT_TRUE(probe::run_until([&] { return gtk_widget_get_mapped(GTK_WIDGET(window)); }));
    ASSERT_TRUE(probe::wait_for_frame(window));
}

namespace {
// Depth first, parent before children, so buttons come out in tree order and the first title match
// is the first one in that order.
void find_buttons(GtkWidget* widget, std::vector<WharfButton*>& out) {
    if (WharfButton* button = WharfButton::from_widget(widget)) out.push_back(button);
    for (GtkWidget* child = gtk_widget_get_first_child(widget); child; child = gtk_widget_get_next_sibling(child)) {
        find_buttons(child, out);
    }
}
}  // namespace

GtkWidget* button_titled(GtkWindow* window, const char* title) {
    std::vector<WharfButton*> buttons;
    find_buttons(GTK_WIDGET(window), buttons);
    for (WharfButton* button : buttons) {
        if (std::string(button->title()) == title) return button->widget();
    }
    ADD_FAILURE() << "no button " << title;
    return nullptr;
}

Placement placement(GtkWindow* window) {
    Placement where;
    GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(window));
    // A window without a surface yet reports all zeros.
    if (surface == nullptr) return where;
    Display* display = gdk_x11_display_get_xdisplay(gdk_surface_get_display(surface));
    ::Window child = 0;
    // Flushes pending requests, so the coordinates include earlier moves.
    XSync(display, False);
    XTranslateCoordinates(display, gdk_x11_surface_get_xid(surface), DefaultRootWindow(display), 0, 0, &where.x,
                          &where.y, &child);
    where.width = gdk_surface_get_width(surface);
    where.height = gdk_surface_get_height(surface);
    where.screen_width = DisplayWidth(display, DefaultScreen(display));
    where.screen_height = DisplayHeight(display, DefaultScreen(display));
    return where;
}

void move_window(GtkWindow* window, int x, int y) {
    GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(window));
    Display* display = gdk_x11_display_get_xdisplay(gdk_surface_get_display(surface));
    XMoveWindow(display, gdk_x11_surface_get_xid(surface), x, y);
    XSync(display, False);
}

GtkWidget* nth_child(GtkWidget* parent, int index) {
    GtkWidget* child = gtk_widget_get_first_child(parent);
    for (int i = 0; i < index && child != nullptr; ++i) child = gtk_widget_get_next_sibling(child);
    return child;
}

bool is_centred(GtkWindow* window) {
    const Placement where = placement(window);
    // Integer division: a 400 px window on a 1920 px screen must sit at exactly x = 760.
    return where.x == (where.screen_width - where.width) / 2 && where.y == (where.screen_height - where.height) / 2;
}

}  // namespace inkleaf::windows::testing
