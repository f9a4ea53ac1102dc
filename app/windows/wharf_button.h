// WharfButton: the windows' push button, drawn by itself rather than by the theme.
#pragma once

#include <gio/gio.h>
#include <gtk/gtk.h>

#include <optional>
#include <string>
#include <string_view>

namespace inkleaf::windows {

// The colours of a button, fixed at creation.
struct WharfButtonColors {
    GdkRGBA normal_background;
    GdkRGBA hover_background;
    GdkRGBA pressed_background;
    GdkRGBA title;
    // The 1 px border; none means no border at all.
    std::optional<GdkRGBA> border;
};

// A button 36 px high, with corner radius 8, its title in 14 px medium centred in one colour, a
// 1 px border drawn inside its edge only when a border colour is given, and one of three
// backgrounds: pressed (while a click of the primary pointer button is being tracked) over
// hover (while the pointer is inside) over normal. Title, border and corners are the same in
// every state. The pointer leaving the button, also in the middle of a click, clears the hover
// and the press and shows the normal background.
//
// A click reports itself only through its target: when the primary button is released over the
// button, the button activates its action in its target action group (the controller that built
// it), with no parameter, once; released elsewhere, nothing is sent. There is no callback of its
// own. Its width is the title's natural width unless the caller asks for more
// (gtk_widget_set_size_request); it sets no insets.
// Accessibility: role button, labelled with the title.
//
// The object is the widget itself (a GtkWidget subclass), living as long as the widget tree
// that holds it; it keeps its target alive. Main thread only.
class WharfButton {
public:
    static constexpr int kHeight = 36;
    static constexpr double kCornerRadius = 8.0;
    static constexpr double kBorderWidth = 1.0;

    static GType get_type();

    // A new button painted in its normal state; floating until a parent takes it. Null when the
    // target is null or the action is not a valid action name (g_action_name_is_valid). The
    // action need not exist yet: a click whose action the target lacks, or has disabled, sends
    // nothing.
    static WharfButton* create(std::string_view title, GActionGroup* target, std::string_view action,
                               const WharfButtonColors& colors);
    // The button that is this widget, or null when the widget is null or not a button.
    static WharfButton* from_widget(GtkWidget* widget) noexcept;

    GtkWidget* widget() noexcept { return &parent_instance_; }

    const char* title() const noexcept { return title_; }
    const char* action() const noexcept { return action_; }
    GActionGroup* target() const noexcept { return target_; }
    const WharfButtonColors& colors() const noexcept { return colors_; }
    bool is_hovering() const noexcept { return hovering_; }
    bool is_pressing() const noexcept { return pressing_; }
    // The background the button shows in its current state.
    const GdkRGBA& current_background() const noexcept;

    // A new layout of the title as the button draws it: its text, font and colour. The caller
    // unrefs it. Never null.
    PangoLayout* create_title_layout();

private:
    struct Glue;
    friend struct Glue;

    void update_appearance();
    void pointer_entered();
    void pointer_exited();
    void pointer_moved(double x, double y);
    void press_began();
    void press_ended(double x, double y);
    void press_cancelled();

    // The GObject instance: the parent widget first; the rest is set up by create() (the memory
    // arrives zero-filled) and released by the type's dispose and finalize.
    GtkWidget parent_instance_;
    char* title_;             // owned (g_free)
    char* action_;            // owned (g_free)
    GActionGroup* target_;    // one reference, dropped on dispose
    WharfButtonColors colors_;
    bool hovering_;
    bool pressing_;
};

}  // namespace inkleaf::windows
