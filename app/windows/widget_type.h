// Registration of this folder's widget classes with the GObject type system (internal).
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

}  // namespace inkleaf::windows::detail
