#include "window_services.h"

#include <gdk/x11/gdkx.h>

#include <memory>
#include <string>

namespace inkleaf::windows {
namespace {

using Handler = std::function<void()>;

void run_handler(GSimpleAction*, GVariant*, gpointer data) {
    const Handler& handler = *static_cast<Handler*>(data);
    if (handler) handler();
}

void free_handler(gpointer data, GClosure*) { delete static_cast<Handler*>(data); }

void centre_on_monitor(GtkWindow* window) {
    GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(window));
    if (surface == nullptr || !GDK_IS_X11_SURFACE(surface)) return;
    GdkDisplay* display = gdk_surface_get_display(surface);
    GdkMonitor* monitor = gdk_display_get_monitor_at_surface(display, surface);
    if (monitor == nullptr) return;
    GdkRectangle area;
    gdk_monitor_get_geometry(monitor, &area);
    // The surface includes the client-side shadow, which is the same on every side, so
    // centring the surface centres the window the user sees.
    const int width = gdk_surface_get_width(surface);
    const int height = gdk_surface_get_height(surface);
    const int scale = gdk_surface_get_scale_factor(surface);
    const int x = area.x + (area.width - width) / 2;
    const int y = area.y + (area.height - height) / 2;
    XMoveWindow(gdk_x11_display_get_xdisplay(display), gdk_x11_surface_get_xid(surface), x * scale, y * scale);
}

}  // namespace

GSimpleActionGroup* make_action_group(std::initializer_list<std::pair<std::string_view, Handler>> actions) {
    GSimpleActionGroup* group = g_simple_action_group_new();
    for (const auto& [name, handler] : actions) {
        const std::string owned(name);
        GSimpleAction* action = g_simple_action_new(owned.c_str(), nullptr);
        g_signal_connect_data(action, "activate", G_CALLBACK(run_handler), new Handler(handler), free_handler,
                              GConnectFlags(0));
        g_action_map_add_action(G_ACTION_MAP(group), G_ACTION(action));
        g_object_unref(action);
    }
    return group;
}

void detach_actions(GSimpleActionGroup* group) {
    if (group == nullptr) return;
    gchar** names = g_action_group_list_actions(G_ACTION_GROUP(group));
    for (gchar** name = names; *name != nullptr; ++name) {
        g_simple_action_set_enabled(
            G_SIMPLE_ACTION(g_action_map_lookup_action(G_ACTION_MAP(group), *name)), FALSE);
    }
    g_strfreev(names);
}

void present_centred(GtkWindow* window) {
    if (window == nullptr) return;
    gtk_window_present(window);
    centre_on_monitor(window);
    // The first showing maps the surface before GTK has given it its final size; it is centred
    // again when that size arrives. Later size changes (there are none: the windows cannot be
    // resized) would leave a window the user has moved where it is.
    GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(window));
    if (surface != nullptr && g_object_get_data(G_OBJECT(surface), "inkleaf-centred-size") == nullptr) {
        g_object_set_data(G_OBJECT(surface), "inkleaf-centred-size", window);
        g_signal_connect_object(surface, "layout", G_CALLBACK(+[](GdkSurface*, int width, int height, gpointer data) {
                                    auto* self = static_cast<GtkWindow*>(data);
                                    const int size = (width << 16) | height;
                                    const int last = GPOINTER_TO_INT(g_object_get_data(G_OBJECT(self), "inkleaf-size"));
                                    if (size == last) return;
                                    g_object_set_data(G_OBJECT(self), "inkleaf-size", GINT_TO_POINTER(size));
                                    centre_on_monitor(self);
                                }),
                                window, GConnectFlags(0));
    }
}

}  // namespace inkleaf::windows
