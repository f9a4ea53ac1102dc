/*
 * Implements the self-drawn push button as a GtkWidget subclass. get_type registers the type with
 * Glue's class_init and instance_init, and create fills in the instance after g_object_new.
 * measure and snapshot size and paint the button from its stored title and colours. The motion
 * controller and click gesture added in instance_init call the private handlers, which flip
 * hovering_ and pressing_ and queue a redraw. A primary-button release inside the widget activates
 * the named action on the target group. dispose drops the target reference and finalize frees the
 * two strings.
 */
#include "wharf_button.h"

#include <cmath>
#include <string>
#include <type_traits>

#include "wharf_font.h"
#include "widget_type.h"

namespace inkleaf::windows {

namespace {

// The same font serves measure and snapshot through create_title_layout, so the measured width
// matches the drawn title.
constexpr WharfFont kTitleFont = WharfFont::system(14.0, FontWeight::Medium);

// The class struct adds nothing to GtkWidgetClass, but the type registration needs a class struct
// to size.
struct WharfButtonClass {
    GtkWidgetClass parent_class;
};

// Set in class_init; dispose and finalize chain up through it to GtkWidget's handlers.
GObjectClass* button_parent_class = nullptr;

}  // namespace

// GObject allocates the instance and hands out pointers to its first member: the class must be
// laid out like the C struct it stands for.
static_assert(std::is_standard_layout_v<WharfButton> && std::is_trivially_destructible_v<WharfButton>);

struct WharfButton::Glue {
    static void class_init(WharfButtonClass* klass) {
        // Taken before the vfuncs below are overridden, so the chain-ups reach the parent's
        // handlers and not these.
        button_parent_class = static_cast<GObjectClass*>(g_type_class_peek_parent(klass));
        GObjectClass* object_class = G_OBJECT_CLASS(klass);
        object_class->dispose = dispose;
        object_class->finalize = finalize;
        GtkWidgetClass* widget_class = GTK_WIDGET_CLASS(klass);
        widget_class->measure = measure;
        widget_class->snapshot = snapshot;
        gtk_widget_class_set_css_name(widget_class, "wharfbutton");
        gtk_widget_class_set_accessible_role(widget_class, GTK_ACCESSIBLE_ROLE_BUTTON);
    }

    // The strings start as empty heap strings, so finalize's g_free and the title() and action()
    // getters have valid strings even for an instance that create never filled. Centre alignment
    // keeps the button at its measured 36 px when a parent row is taller.
    static void instance_init(WharfButton* self) {
        self->title_ = g_strdup("");
        self->action_ = g_strdup("");
        self->target_ = nullptr;
        self->colors_ = WharfButtonColors{};
        self->hovering_ = false;
        self->pressing_ = false;
        GtkWidget* widget = self->widget();
        gtk_widget_set_valign(widget, GTK_ALIGN_CENTER);

        // Motion events drive hovering_: enter and leave normally, and motion while a click holds
        // back crossing events.
        GtkEventController* motion = gtk_event_controller_motion_new();
        g_signal_connect(motion, "enter", G_CALLBACK(entered), self);
        g_signal_connect(motion, "leave", G_CALLBACK(left), self);
        g_signal_connect(motion, "motion", G_CALLBACK(moved), self);
        gtk_widget_add_controller(widget, motion);

        // Only the primary button is tracked; other buttons neither show the pressed background
        // nor send.
        GtkGesture* click = gtk_gesture_click_new();
        gtk_gesture_single_set_button(GTK_GESTURE_SINGLE(click), GDK_BUTTON_PRIMARY);
        g_signal_connect(click, "pressed", G_CALLBACK(pressed), self);
        g_signal_connect(click, "released", G_CALLBACK(released), self);
        g_signal_connect(click, "cancel", G_CALLBACK(cancelled), self);
        gtk_widget_add_controller(widget, GTK_EVENT_CONTROLLER(click));
    }

    // g_clear_object also nulls target_, so a repeated dispose does nothing more, and
    // press_ended's null check stops any later send.
    static void dispose(GObject* object) {
        auto* self = reinterpret_cast<WharfButton*>(object);
        g_clear_object(&self->target_);
        button_parent_class->dispose(object);
    }

    static void finalize(GObject* object) {
        auto* self = reinterpret_cast<WharfButton*>(object);
        g_free(self->title_);
        g_free(self->action_);
        button_parent_class->finalize(object);
    }

    // Vertical size is kHeight for any width. Horizontal size is the title's logical pixel width
    // for both minimum and natural, with no insets; for example, six full-width 14 px glyphs give
    // 84.
    static void measure(GtkWidget* widget, GtkOrientation orientation, int, int* minimum, int* natural, int*, int*) {
        if (orientation == GTK_ORIENTATION_VERTICAL) {
            *minimum = *natural = kHeight;
            return;
        }
        PangoLayout* layout = reinterpret_cast<WharfButton*>(widget)->create_title_layout();
        PangoRectangle logical;
        pango_layout_get_pixel_extents(layout, nullptr, &logical);
        g_object_unref(layout);
        *minimum = *natural = logical.width;
    }

    // Paint order matters: background, then title, then the border last, so the 1 px border lies
    // over everything else.
    static void snapshot(GtkWidget* widget, GtkSnapshot* snapshot) {
        auto* self = reinterpret_cast<WharfButton*>(widget);
        const float width = static_cast<float>(gtk_widget_get_width(widget));
        const float height = static_cast<float>(gtk_widget_get_height(widget));
        const graphene_rect_t bounds = detail::local_bounds(widget);
        const auto radius = static_cast<float>(kCornerRadius);
        detail::append_rounded_fill(snapshot, bounds, radius, self->current_background());

        // The title centred, on whole pixels so that it stays sharp.
        PangoLayout* layout = self->create_title_layout();
        PangoRectangle logical;
        pango_layout_get_pixel_extents(layout, nullptr, &logical);
        // With a width of 132 and a title 84 px wide, x = floor(48 / 2) = 24. The vertical offset
        // is found the same way from the 36 px height.
        const graphene_point_t origin = GRAPHENE_POINT_INIT(std::floor((width - static_cast<float>(logical.width)) / 2.0f),
                                                            std::floor((height - static_cast<float>(logical.height)) / 2.0f));
        gtk_snapshot_save(snapshot);
        gtk_snapshot_translate(snapshot, &origin);
        gtk_snapshot_append_layout(snapshot, layout, &self->colors_.title);
        gtk_snapshot_restore(snapshot);
        g_object_unref(layout);

        // Without a border colour nothing is drawn here, and the background reaches the edge.
        if (self->colors_.border) {
            detail::append_rounded_border(snapshot, bounds, radius, static_cast<float>(kBorderWidth),
                                          *self->colors_.border);
        }
    }

    // Trampolines from GTK signal callbacks to the private handlers; self is the button passed as
    // user data in instance_init.
    static void entered(GtkEventControllerMotion*, double, double, gpointer self) {
        static_cast<WharfButton*>(self)->pointer_entered();
    }
    static void left(GtkEventControllerMotion*, gpointer self) { static_cast<WharfButton*>(self)->pointer_exited(); }
    static void moved(GtkEventControllerMotion*, double x, double y, gpointer self) {
        static_cast<WharfButton*>(self)->pointer_moved(x, y);
    }
    static void pressed(GtkGestureClick*, int, double, double, gpointer self) {
        static_cast<WharfButton*>(self)->press_began();
    }
    static void released(GtkGestureClick*, int, double x, double y, gpointer self) {
        static_cast<WharfButton*>(self)->press_ended(x, y);
    }
    static void cancelled(GtkGesture*, GdkEventSequence*, gpointer self) {
        static_cast<WharfButton*>(self)->press_cancelled();
    }
};

// Registers InkleafWharfButton as a GtkWidget subclass, with the Glue functions as class and
// instance initialisers.
GType WharfButton::get_type() {
    return detail::register_widget_type<WharfButton, WharfButtonClass, Glue::class_init, Glue::instance_init>(
        GTK_TYPE_WIDGET, "InkleafWharfButton");
}

// The target and action name are checked before anything is allocated, so a rejected call leaves
// no widget behind. The action is copied into a std::string because a string_view need not be
// NUL-terminated.
WharfButton* WharfButton::create(std::string_view title, GActionGroup* target, std::string_view action,
                                 const WharfButtonColors& colors) {
    const std::string action_name(action);
    if (target == nullptr || !g_action_name_is_valid(action_name.c_str())) {
        return nullptr;
    }
    auto* self = static_cast<WharfButton*>(g_object_new(get_type(), nullptr));
    g_free(self->title_);
    self->title_ = g_strndup(title.data(), title.size());
    g_free(self->action_);
    self->action_ = g_strdup(action_name.c_str());
    // The button holds its own reference to the target, dropped in dispose.
    self->target_ = G_ACTION_GROUP(g_object_ref(target));
    self->colors_ = colors;
    // The accessible label is set from the stored title copy.
    gtk_accessible_update_property(GTK_ACCESSIBLE(self->widget()), GTK_ACCESSIBLE_PROPERTY_LABEL, self->title_, -1);
    self->update_appearance();
    return self;
}

WharfButton* WharfButton::from_widget(GtkWidget* widget) noexcept {
    return detail::instance_of<WharfButton>(widget, get_type());
}

// Precedence: pressed over hover over normal. While both flags are set, the pressed colour shows.
const GdkRGBA& WharfButton::current_background() const noexcept {
    if (pressing_) {
        return colors_.pressed_background;
    }
    if (hovering_) {
        return colors_.hover_background;
    }
    return colors_.normal_background;
}

// A new layout on each call, so it picks up the widget's current Pango context. Both measure and
// snapshot unref it after use.
PangoLayout* WharfButton::create_title_layout() {
    PangoLayout* layout = gtk_widget_create_pango_layout(widget(), title_);
    PangoAttrList* attributes = text_attributes(kTitleFont, colors_.title);
    pango_layout_set_attributes(layout, attributes);
    pango_attr_list_unref(attributes);
    return layout;
}

void WharfButton::update_appearance() {
    // Background and title are read when the button is drawn next.
    gtk_widget_queue_draw(widget());
}

void WharfButton::pointer_entered() {
    hovering_ = true;
    update_appearance();
}

void WharfButton::pointer_exited() {
    hovering_ = false;
    pressing_ = false;
    update_appearance();
}

// For example, with the pointer moved 20 px above the button during a click, inside is false while
// hovering_ is true, so pointer_exited runs and clears the press as well.
void WharfButton::pointer_moved(double x, double y) {
    // While a click is tracked the toolkit holds back crossing events until the release, so the
    // pointer's own position tells when it leaves the button and comes back.
    const bool inside = gtk_widget_contains(widget(), x, y);
    if (inside && !hovering_) {
        pointer_entered();
    } else if (!inside && hovering_) {
        pointer_exited();
    }
}

void WharfButton::press_began() {
    pressing_ = true;
    update_appearance();
}

// The action is activated without checking pressing_, so a click that was cleared by leaving still
// sends if it is released back over the button. Only parameterless, enabled actions that exist in
// the target are activated.
void WharfButton::press_ended(double x, double y) {
    const detail::KeepAlive keep(widget());
    // As with any push button, the click counts only when released over the button, also after
    // the pointer has left and come back during the click.
    if (target_ != nullptr && gtk_widget_contains(widget(), x, y) && g_action_group_has_action(target_, action_) &&
        g_action_group_get_action_enabled(target_, action_) &&
        g_action_group_get_action_parameter_type(target_, action_) == nullptr) {
        g_action_group_activate_action(target_, action_, nullptr);
    }
    // Cleared after the activation, whether or not anything was sent.
    pressing_ = false;
    update_appearance();
}

// A cancelled gesture only clears the press; no action is sent.
void WharfButton::press_cancelled() {
    pressing_ = false;
    update_appearance();
}

}  // namespace inkleaf::windows
