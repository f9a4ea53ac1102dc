// What this folder's widget classes share (internal): their registration with the GObject type
// system, their one-child slot, and how they paint rounded fills and borders.
#pragma once

#include <gtk/gtk.h>

namespace inkleaf::windows::detail {

// Registers a final widget type derived from `parent` once per process and returns it.
// `Instance` must be a standard-layout class whose first member is the parent's instance struct,
// and `Class` a struct whose first member is the parent's class struct: GObject allocates both
// zero-filled and runs ClassInit once and InstanceInit for every new instance.
template <typename Instance, typename Class, void (*ClassInit)(Class*), void (*InstanceInit)(Instance*)>
GType register_widget_type(GType parent, const char* name) {
    static const GType type = [parent, name] {
        GTypeInfo info{};
        info.class_size = sizeof(Class);
        info.class_init = [](gpointer klass, gpointer) { ClassInit(static_cast<Class*>(klass)); };
        info.instance_size = sizeof(Instance);
        info.instance_init = [](GTypeInstance* instance, gpointer) {
            InstanceInit(reinterpret_cast<Instance*>(instance));
        };
        return g_type_register_static(parent, name, &info, G_TYPE_FLAG_FINAL);
    }();
    return type;
}

// `widget` as an `Instance` of `type` (or of a type derived from it), else null.
template <typename Instance>
Instance* instance_of(GtkWidget* widget, GType type) noexcept {
    if (widget == nullptr || !G_TYPE_CHECK_INSTANCE_TYPE(widget, type)) return nullptr;
    return reinterpret_cast<Instance*>(widget);
}

// Makes `child` (or nothing) the one child of `parent`; `slot` holds the current one, which is
// unparented (and so released, unless someone else holds it).
inline void replace_only_child(GtkWidget* parent, GtkWidget*& slot, GtkWidget* child) {
    if (child == slot) return;
    if (slot != nullptr) gtk_widget_unparent(slot);
    slot = child;
    if (slot != nullptr) gtk_widget_set_parent(slot, parent);
}

// The widget's own area: at its origin, its allocated size.
inline graphene_rect_t local_bounds(GtkWidget* widget) {
    return GRAPHENE_RECT_INIT(0.0f, 0.0f, static_cast<float>(gtk_widget_get_width(widget)),
                              static_cast<float>(gtk_widget_get_height(widget)));
}

// Fills `rect` with `color`, its corners rounded by `radius` (0: square).
inline void append_rounded_fill(GtkSnapshot* snapshot, const graphene_rect_t& rect, float radius,
                                const GdkRGBA& color) {
    GskRoundedRect outline;
    gsk_rounded_rect_init_from_rect(&outline, &rect, radius);
    gtk_snapshot_push_rounded_clip(snapshot, &outline);
    gtk_snapshot_append_color(snapshot, &color, &rect);
    gtk_snapshot_pop(snapshot);
}

// A border `width` px wide in `color` along the inside of `rect`, its corners rounded by `radius`.
inline void append_rounded_border(GtkSnapshot* snapshot, const graphene_rect_t& rect, float radius, float width,
                                  const GdkRGBA& color) {
    GskRoundedRect outline;
    gsk_rounded_rect_init_from_rect(&outline, &rect, radius);
    const float widths[4] = {width, width, width, width};
    const GdkRGBA colors[4] = {color, color, color, color};
    gtk_snapshot_append_border(snapshot, &outline, widths, colors);
}

// Keeps a widget alive across a call that may drop the last outside reference to it (a
// callback or an action run from the widget's own event handler).
class KeepAlive {
public:
    explicit KeepAlive(GtkWidget* widget) : widget_(widget) { g_object_ref(widget_); }
    ~KeepAlive() { g_object_unref(widget_); }
    KeepAlive(const KeepAlive&) = delete;
    KeepAlive& operator=(const KeepAlive&) = delete;

private:
    GtkWidget* widget_;
};

}  // namespace inkleaf::windows::detail
