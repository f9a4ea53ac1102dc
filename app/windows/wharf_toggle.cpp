/*
 * Implements the switch as a final GtkWidget subclass registered with GObject, whose instance
 * struct is the C++ class itself. Class setup installs measure, snapshot and finalize. Instance
 * setup resets the state, centres the widget and attaches a primary-button click gesture. A press
 * goes through handle_press, which flips the value through set_on and then runs the owned
 * callback. set_on and set_enabled_toggle both end in update_appearance, which sets the opacity
 * and checked state and queues the redraw that snapshot paints.
 */
#include "wharf_toggle.h"

#include <type_traits>
#include <utility>

#include "wharf_theme.h"
#include "widget_type.h"

namespace inkleaf::windows {

namespace {

struct WharfToggleClass {
    GtkWidgetClass parent_class;
};

// Set once in class_init; finalize chains to it after releasing the callback.
GObjectClass* toggle_parent_class = nullptr;

}  // namespace

// GObject allocates the instance and hands out pointers to its first member: the class must be
// laid out like the C struct it stands for.
static_assert(std::is_standard_layout_v<WharfToggle> && std::is_trivially_destructible_v<WharfToggle>);

struct WharfToggle::Glue {
    static void class_init(WharfToggleClass* klass) {
        toggle_parent_class = static_cast<GObjectClass*>(g_type_class_peek_parent(klass));
        G_OBJECT_CLASS(klass)->finalize = finalize;
        GtkWidgetClass* widget_class = GTK_WIDGET_CLASS(klass);
        widget_class->measure = measure;
        widget_class->snapshot = snapshot;
        gtk_widget_class_set_css_name(widget_class, "wharftoggle");
        gtk_widget_class_set_accessible_role(widget_class, GTK_ACCESSIBLE_ROLE_CHECKBOX);
    }

    // Set explicitly although GObject zero-fills the memory, because enabled_ must start true.
    static void instance_init(WharfToggle* self) {
        self->on_ = false;
        self->enabled_ = true;
        self->on_toggle_ = nullptr;
        GtkWidget* widget = self->widget();
        // The fixed size is the whole of the switch's geometry: never stretched by a parent.
        gtk_widget_set_halign(widget, GTK_ALIGN_CENTER);
        gtk_widget_set_valign(widget, GTK_ALIGN_CENTER);

        GtkGesture* press = gtk_gesture_click_new();
        gtk_gesture_single_set_button(GTK_GESTURE_SINGLE(press), GDK_BUTTON_PRIMARY);
        // The instance is the signal's user data and is recovered in pressed.
        g_signal_connect(press, "pressed", G_CALLBACK(pressed), self);
        gtk_widget_add_controller(widget, GTK_EVENT_CONTROLLER(press));

        self->update_appearance();
    }

    static void finalize(GObject* object) {
        auto* self = reinterpret_cast<WharfToggle*>(object);
        // Only the heap-held std::function needs releasing; the rest of the struct is trivially
        // destructible, as the static_assert requires.
        delete self->on_toggle_;
        self->on_toggle_ = nullptr;
        toggle_parent_class->finalize(object);
    }

    // Both sizes ignore the offered size: always 44 wide and 26 tall.
    static void measure(GtkWidget*, GtkOrientation orientation, int, int* minimum, int* natural, int*, int*) {
        *minimum = *natural = orientation == GTK_ORIENTATION_HORIZONTAL ? kWidth : kHeight;
    }

    static void snapshot(GtkWidget* widget, GtkSnapshot* snapshot) {
        auto* self = reinterpret_cast<WharfToggle*>(widget);
        // Track first, then the knob on top. Both colours depend only on on_, so a disabled switch
        // differs only by the widget's opacity.
        detail::append_rounded_fill(snapshot, detail::local_bounds(widget), static_cast<float>(kTrackCornerRadius),
                                    self->on_ ? WharfTheme::lampYellow : WharfTheme::toggleOffTrack);
        detail::append_rounded_fill(snapshot, self->knob_frame(), static_cast<float>(kKnobDiameter / 2.0),
                                    self->on_ ? WharfTheme::onLamp : WharfTheme::toggleOffKnob);
    }

    static void pressed(GtkGestureClick* gesture, int, double, double, gpointer data) {
        // The press is the switch's alone, whether or not it acts on it.
        gtk_gesture_set_state(GTK_GESTURE(gesture), GTK_EVENT_SEQUENCE_CLAIMED);
        auto* self = static_cast<WharfToggle*>(data);
        // The callback may drop the last outside reference to the switch; the extra reference
        // keeps self valid until handle_press returns.
        const detail::KeepAlive keep(self->widget());
        self->handle_press();
    }
};

GType WharfToggle::get_type() {
    return detail::register_widget_type<WharfToggle, WharfToggleClass, Glue::class_init, Glue::instance_init>(
        GTK_TYPE_WIDGET, "InkleafWharfToggle");
}

WharfToggle* WharfToggle::create() {
    return static_cast<WharfToggle*>(g_object_new(get_type(), nullptr));
}

WharfToggle* WharfToggle::from_widget(GtkWidget* widget) noexcept {
    return detail::instance_of<WharfToggle>(widget, get_type());
}

void WharfToggle::set_on(bool on) {
    on_ = on;
    update_appearance();
}

void WharfToggle::set_enabled_toggle(bool enabled) {
    enabled_ = enabled;
    update_appearance();
}

void WharfToggle::set_on_toggle(std::function<void()> on_toggle) {
    delete on_toggle_;
    // An empty function is stored as null, so handle_press can skip the call with a pointer test.
    on_toggle_ = on_toggle ? new std::function<void()>(std::move(on_toggle)) : nullptr;
}

graphene_rect_t WharfToggle::knob_frame() const noexcept {
    auto* widget = const_cast<GtkWidget*>(&parent_instance_);
    const double width = gtk_widget_get_width(widget);
    const double height = gtk_widget_get_height(widget);
    // With the width of 44: on gives 44 - 20 - 3 = 21, and off gives 3.
    const double x = on_ ? width - kKnobDiameter - kKnobEdge : kKnobEdge;
    // With the height of 26 the knob's top is (26 - 20) / 2 = 3.
    const double y = (height - kKnobDiameter) / 2.0;
    return GRAPHENE_RECT_INIT(static_cast<float>(x), static_cast<float>(y), static_cast<float>(kKnobDiameter),
                              static_cast<float>(kKnobDiameter));
}

void WharfToggle::update_appearance() {
    GtkWidget* self = widget();
    // One opacity for the whole widget dims track and knob together.
    gtk_widget_set_opacity(self, enabled_ ? 1.0 : kDisabledOpacity);
    gtk_accessible_update_state(GTK_ACCESSIBLE(self), GTK_ACCESSIBLE_STATE_CHECKED,
                                on_ ? GTK_ACCESSIBLE_TRISTATE_TRUE : GTK_ACCESSIBLE_TRISTATE_FALSE, -1);
    // Colours and knob position are read when the switch is drawn next; nothing animates.
    gtk_widget_queue_draw(self);
}

void WharfToggle::handle_press() noexcept {
    if (!enabled_) {
        return;
    }
    // set_on runs first, so the callback already sees the new value and checked state, with the
    // redraw queued.
    set_on(!on_);
    if (on_toggle_ != nullptr) {
        // A copy: the callback may replace itself.
        const std::function<void()> callback = *on_toggle_;
        callback();
    }
}

}  // namespace inkleaf::windows
