/*
 * Helpers the GTK tests share for turning the main loop, finding widgets and sending real input.
 * pumpPending drains pending main-context work under a two-second cap. toplevelsOfType searches
 * GTK's toplevel list, descendantsOfType searches a widget tree, and labelTexts builds on the
 * latter. XInput opens its own Xlib connection, separate from GTK's, when it is constructed and
 * closes it when destroyed. screenPoint maps a widget point to root-window coordinates, so that
 * moveTo, click and tapKey can inject events through XTest.
 */
#include "gtk_test_support.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <gdk/x11/gdkx.h>

#include <stdexcept>

namespace inkleaf::gtk_host::testing {

void pumpPending() {
    // Bounded: on a loaded machine a window's frame clock can have the next frame due before
    // the last one is done, and "nothing pending" would never come.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (g_main_context_pending(nullptr) && std::chrono::steady_clock::now() < deadline) {
        g_main_context_iteration(nullptr, FALSE);
    }
}

std::vector<GtkWindow*> toplevelsOfType(GType type, bool visibleOnly) {
    std::vector<GtkWindow*> found;
    GListModel* toplevels = gtk_window_get_toplevels();
    const guint count = g_list_model_get_n_items(toplevels);
    for (guint i = 0; i < count; ++i) {
        // g_list_model_get_item returns a new reference, which is released below; a pointer kept
        // in found then rests on GTK's own reference to the toplevel.
        auto* window = static_cast<GtkWindow*>(g_list_model_get_item(toplevels, i));
        if (G_TYPE_CHECK_INSTANCE_TYPE(window, type) && (!visibleOnly || gtk_widget_get_visible(GTK_WIDGET(window)))) {
            found.push_back(window);
        }
        g_object_unref(window);
    }
    return found;
}

namespace {
void collect(GtkWidget* widget, GType type, std::vector<GtkWidget*>& out) {
    // The node is checked before its children, so the order is preorder: the root first if it
    // matches, then each subtree from first child to last.
    if (G_TYPE_CHECK_INSTANCE_TYPE(widget, type)) out.push_back(widget);
    for (GtkWidget* child = gtk_widget_get_first_child(widget); child != nullptr;
         child = gtk_widget_get_next_sibling(child)) {
        collect(child, type, out);
    }
}
}  // namespace

std::vector<GtkWidget*> descendantsOfType(GtkWidget* root, GType type) {
    std::vector<GtkWidget*> out;
    if (root != nullptr) collect(root, type, out);
    return out;
}

std::vector<std::string> labelTexts(GtkWidget* root) {
    std::vector<std::string> texts;
    for (GtkWidget* label : descendantsOfType(root, GTK_TYPE_LABEL)) {
        // gtk_widget_is_visible also needs every ancestor visible, so labels inside a hidden
        // container are left out.
        if (gtk_widget_is_visible(label)) texts.emplace_back(gtk_label_get_text(GTK_LABEL(label)));
    }
    return texts;
}

struct XInput::Display_ {
    ::Display* x;
};

XInput::XInput() : display_(new Display_{XOpenDisplay(nullptr)}) {
    // Construction fails when no display opens, so every other method can use display_->x without
    // checking it.
    if (display_->x == nullptr) throw std::runtime_error("no X display for XTest");
}

XInput::~XInput() {
    XCloseDisplay(display_->x);
    delete display_;
}

bool XInput::screenPoint(GtkWidget* widget, double& x, double& y, const double* local) const {
    GtkNative* native = gtk_widget_get_native(widget);
    if (native == nullptr) return false;
    graphene_rect_t bounds;
    if (!gtk_widget_compute_bounds(widget, GTK_WIDGET(native), &bounds)) return false;
    // Without local, the point is the centre of the bounds in the native's coordinates: bounds at
    // (10,20) sized 100x40 give (60,40).
    double px = local ? bounds.origin.x + local[0] : bounds.origin.x + bounds.size.width / 2;
    double py = local ? bounds.origin.y + local[1] : bounds.origin.y + bounds.size.height / 2;
    double sx = 0, sy = 0;
    // The surface transform adds the offset from the native widget's origin to its surface, before
    // the point is translated to the root window.
    gtk_native_get_surface_transform(native, &sx, &sy);
    GdkSurface* surface = gtk_native_get_surface(native);
    // Only an X11 surface has an XID to translate from; on any other backend no point is produced.
    if (surface == nullptr || !GDK_IS_X11_SURFACE(surface)) return false;
    ::Window child = 0;
    int rootX = 0, rootY = 0;
    XTranslateCoordinates(display_->x, gdk_x11_surface_get_xid(surface), DefaultRootWindow(display_->x),
                          static_cast<int>(px + sx), static_cast<int>(py + sy), &rootX, &rootY, &child);
    x = rootX;
    y = rootY;
    return true;
}

void XInput::moveTo(double x, double y) {
    // Screen -1 means the current screen; CurrentTime lets the server stamp the event.
    XTestFakeMotionEvent(display_->x, -1, static_cast<int>(x), static_cast<int>(y), CurrentTime);
    XFlush(display_->x);
}

void XInput::press() {
    // Button 1 is the primary button; each press and release is flushed at once, so the server
    // gets the events in order.
    XTestFakeButtonEvent(display_->x, 1, True, CurrentTime);
    XFlush(display_->x);
}

void XInput::release() {
    XTestFakeButtonEvent(display_->x, 1, False, CurrentTime);
    XFlush(display_->x);
}

bool XInput::click(GtkWidget* widget) {
    double x = 0, y = 0;
    if (!screenPoint(widget, x, y)) return false;
    moveTo(x, y);
    press();
    release();
    return true;
}

void XInput::tapKey(const char* keysymName) {
    // The keysym name is mapped through this connection's keyboard map, then the key is pressed
    // and released and both events are flushed together.
    const KeyCode code = XKeysymToKeycode(display_->x, XStringToKeysym(keysymName));
    XTestFakeKeyEvent(display_->x, code, True, CurrentTime);
    XTestFakeKeyEvent(display_->x, code, False, CurrentTime);
    XFlush(display_->x);
}

}  // namespace inkleaf::gtk_host::testing
