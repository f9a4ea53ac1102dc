// WharfBox: a rounded, filled box holding at most one child; the windows' cards, badges and marks.
#pragma once

#include <gtk/gtk.h>

#include <optional>

namespace inkleaf::windows {

// Draws its background over its whole area with the given corner radius and, only when a border
// colour is given, a border exactly 1 px wide inside its edge (on top of the child, whatever the
// radius). It has no size of its own: its child and the child's margins (the insets) decide it,
// or the caller's gtk_widget_set_size_request. The child is laid out over the whole box, less its
// margins, by its own alignment; it is not clipped to the corners.
//
// The object is the widget itself (a GtkWidget subclass). Main thread only.
class WharfBox {
public:
    static constexpr double kBorderWidth = 1.0;

    static GType get_type();

    // A new, empty box; floating until a parent takes it. Never null. A negative radius is 0.
    static WharfBox* create(const GdkRGBA& background, double corner_radius, std::optional<GdkRGBA> border);
    // The box that is this widget, or null when the widget is null or not a box.
    static WharfBox* from_widget(GtkWidget* widget) noexcept;

    GtkWidget* widget() noexcept { return &parent_instance_; }

    // Puts the child into the box; an earlier child is removed (and destroyed unless someone
    // else holds it). A null child empties the box.
    void set_child(GtkWidget* child);
    GtkWidget* child() const noexcept { return child_; }

    const GdkRGBA& background() const noexcept { return background_; }
    double corner_radius() const noexcept { return corner_radius_; }
    const std::optional<GdkRGBA>& border() const noexcept { return border_; }

private:
    struct Glue;
    friend struct Glue;

    // The GObject instance: the parent widget first; the rest is set by create() (the memory
    // arrives zero-filled); the child is unparented on dispose.
    GtkWidget parent_instance_;
    GdkRGBA background_;
    double corner_radius_;
    std::optional<GdkRGBA> border_;
    GtkWidget* child_;  // a child of the widget, not an extra reference
};

}  // namespace inkleaf::windows
