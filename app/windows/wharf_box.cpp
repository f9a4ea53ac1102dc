#include "wharf_box.h"

#include <algorithm>
#include <type_traits>

#include "widget_type.h"

namespace inkleaf::windows {

namespace {

struct WharfBoxClass {
    GtkWidgetClass parent_class;
};

GObjectClass* box_parent_class = nullptr;

}  // namespace

// GObject allocates the instance and hands out pointers to its first member: the class must be
// laid out like the C struct it stands for.
static_assert(std::is_standard_layout_v<WharfBox> && std::is_trivially_destructible_v<WharfBox>);

struct WharfBox::Glue {
    static void class_init(WharfBoxClass* klass) {
        box_parent_class = static_cast<GObjectClass*>(g_type_class_peek_parent(klass));
        G_OBJECT_CLASS(klass)->dispose = dispose;
        GtkWidgetClass* widget_class = GTK_WIDGET_CLASS(klass);
        widget_class->snapshot = snapshot;
        gtk_widget_class_set_css_name(widget_class, "wharfbox");
        // The child gets the whole box and places itself by its margins and alignment.
        gtk_widget_class_set_layout_manager_type(widget_class, GTK_TYPE_BIN_LAYOUT);
    }

    static void instance_init(WharfBox* self) {
        self->background_ = GdkRGBA{0.0f, 0.0f, 0.0f, 0.0f};
        self->corner_radius_ = 0.0;
        self->border_ = std::nullopt;
        self->child_ = nullptr;
    }

    static void dispose(GObject* object) {
        reinterpret_cast<WharfBox*>(object)->set_child(nullptr);
        box_parent_class->dispose(object);
    }

    static void snapshot(GtkWidget* widget, GtkSnapshot* snapshot) {
        auto* self = reinterpret_cast<WharfBox*>(widget);
        const graphene_rect_t bounds = detail::local_bounds(widget);
        const auto radius = static_cast<float>(self->corner_radius_);
        detail::append_rounded_fill(snapshot, bounds, radius, self->background_);
        if (self->child_ != nullptr) {
            gtk_widget_snapshot_child(widget, self->child_, snapshot);
        }
        // The border lies on top of the content, so a child reaching the edge never hides it.
        if (self->border_) {
            detail::append_rounded_border(snapshot, bounds, radius, static_cast<float>(kBorderWidth), *self->border_);
        }
    }
};

GType WharfBox::get_type() {
    return detail::register_widget_type<WharfBox, WharfBoxClass, Glue::class_init, Glue::instance_init>(
        GTK_TYPE_WIDGET, "InkleafWharfBox");
}

WharfBox* WharfBox::create(const GdkRGBA& background, double corner_radius, std::optional<GdkRGBA> border) {
    auto* self = static_cast<WharfBox*>(g_object_new(get_type(), nullptr));
    self->background_ = background;
    self->corner_radius_ = std::max(0.0, corner_radius);
    self->border_ = border;
    return self;
}

WharfBox* WharfBox::from_widget(GtkWidget* widget) noexcept {
    return detail::instance_of<WharfBox>(widget, get_type());
}

void WharfBox::set_child(GtkWidget* child) { detail::replace_only_child(widget(), child_, child); }

}  // namespace inkleaf::windows
