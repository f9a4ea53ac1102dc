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

}  // namespace inkleaf::windows::detail
