// WharfToggle: the windows' on/off switch, drawn by itself rather than by the theme.
#pragma once

#include <gtk/gtk.h>

#include <functional>

namespace inkleaf::windows {

// A 44 × 26 px switch: a pill-shaped track with a 20 px round knob, 3 px from the left end when
// off and from the right end when on. Off shows `toggleOffTrack` / `toggleOffKnob`, on shows
// `lampYellow` / `onLamp`; a disabled switch still shows its value, at 0.4 opacity. It has no
// animation: colours and knob change in the frame after a change.
//
// The value flips on the press of the primary pointer button (not on the release) and then the
// callback runs, once per press; a disabled switch ignores presses and calls nothing. It has no
// drag, release or keyboard behaviour, and its presses never reach the widgets around it.
// Assigning the value or the enabled flag from code redraws and never calls the callback.
// Accessibility: role checkbox, with its value as the checked state; no label of its own.
//
// The object is the widget itself (a GtkWidget subclass), so it lives as long as the widget
// tree that holds it. Main thread only.
class WharfToggle {
public:
    static constexpr int kWidth = 44;
    static constexpr int kHeight = 26;
    static constexpr double kKnobDiameter = 20.0;
    // The horizontal gap between the knob and the end of the track.
    static constexpr double kKnobEdge = 3.0;
    static constexpr double kTrackCornerRadius = 13.0;
    static constexpr double kDisabledOpacity = 0.4;

    static GType get_type();

    // A new switch: off, enabled, no callback, its size fixed at 44 × 26 (centred in any larger
    // space its parent offers) and its appearance applied. Floating, like every new widget,
    // until a parent takes it. Never null.
    static WharfToggle* create();
    // The switch that is this widget, or null when the widget is null or not a switch.
    static WharfToggle* from_widget(GtkWidget* widget) noexcept;

    GtkWidget* widget() noexcept { return &parent_instance_; }

    bool is_on() const noexcept { return on_; }
    // Sets the value and redraws, also when it is unchanged; the callback is not called.
    void set_on(bool on);
    bool is_enabled_toggle() const noexcept { return enabled_; }
    // Sets whether presses change the value, and redraws; the value is left as it is.
    void set_enabled_toggle(bool enabled);
    // Replaces the callback; an empty function removes it. The callback runs on the main thread
    // after a press has flipped the value and the new colours and checked state are set, so it
    // reads the new value. It must not throw.
    void set_on_toggle(std::function<void()> on_toggle);

    // The knob's square in the switch's own coordinates, from its size and value.
    graphene_rect_t knob_frame() const noexcept;

private:
    struct Glue;
    friend struct Glue;

    void update_appearance();
    void handle_press() noexcept;

    // The GObject instance: the parent widget first; the rest is set up by the type's instance
    // initialiser (the memory arrives zero-filled) and released by its finaliser.
    GtkWidget parent_instance_;
    bool on_;
    bool enabled_;
    std::function<void()>* on_toggle_;  // owned; null when no callback is set
};

}  // namespace inkleaf::windows
