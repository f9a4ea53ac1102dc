// The window style that the preferences and setup windows share.
#pragma once

#include <gtk/gtk.h>

#include <string_view>

namespace inkleaf::windows {

// The content area of a styled window: `windowBackground` under one child, exactly as wide as
// asked and at least as high as asked. It grows taller (and, failing all else, wider) only when
// its child needs more room, so text is never clipped. The child fills it, less its margins,
// placed by its own alignment: a column with margins and GTK_ALIGN_START vertically behaves like
// one pinned to the top, left and right with "at most this far from the bottom".
class WharfWindowContent {
public:
    static GType get_type();

    // A new, empty content area; floating until a parent takes it. Never null. Negative sizes
    // are 0.
    static WharfWindowContent* create(int width, int min_height);
    // The content area that is this widget, or null when the widget is null or not one.
    static WharfWindowContent* from_widget(GtkWidget* widget) noexcept;

    GtkWidget* widget() noexcept { return &parent_instance_; }

    // Puts the child in, replacing (and unparenting) an earlier one; null empties the area.
    void set_child(GtkWidget* child);
    GtkWidget* child() const noexcept { return child_; }

    int width() const noexcept { return width_; }
    int min_height() const noexcept { return min_height_; }
    // Changes the size and lays the window out again.
    void set_size(int width, int min_height);

private:
    struct Glue;
    friend struct Glue;

    // The GObject instance: the parent widget first; the rest set by create() (the memory arrives
    // zero-filled); the child is unparented on dispose.
    GtkWidget parent_instance_;
    int width_;
    int min_height_;
    GtkWidget* child_;  // a child of the widget, not an extra reference
};

// The title bar's height in px: compact, room for the title and the window controls and no more,
// so that the bar reads as part of the window rather than as a toolbar.
inline constexpr int kTitleBarHeight = 28;

// A new window in the shared style, titled `title`, its child a WharfWindowContent of the given
// size:
// - it cannot be resized, and hides rather than being destroyed when closed (its owner shows the
//   same window again with gtk_window_present);
// - its title bar is a header bar painted in `windowBackground`, with no rule under it, so that it
//   blends into the content; it shows the title and keeps the close control;
// - it is dark: the display's GTK settings prefer the dark theme variant (a process-wide setting,
//   the nearest GTK has to a window's own appearance), and a style sheet installed once per
//   display replaces the theme's colours on these windows, their title bars, window controls,
//   text selections, focus rings and tooltips with the palette's.
// GTK 4 leaves a window's position to the window manager: there is no call to centre it.
// Null when GTK has no default display.
GtkWindow* make_styled_window(std::string_view title, int content_width, int content_height);

// The content area of a window made by make_styled_window, or null for any other window.
WharfWindowContent* styled_window_content(GtkWindow* window) noexcept;

// The CSS class that marks a styled window; the style sheet applies to windows carrying it.
inline constexpr const char* kStyledWindowClass = "wharf-window";

// The CSS class that draws a symbolic icon of a styled window in `lampYellow` (GTK takes a
// symbolic icon's colour from the style sheet).
inline constexpr const char* kLampIconClass = "wharf-lamp-icon";

// Installs the style sheet on the display, once; later calls do nothing.
void install_window_style(GdkDisplay* display);

}  // namespace inkleaf::windows
