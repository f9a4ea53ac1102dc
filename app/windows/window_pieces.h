// The small view-building pieces that the preferences and setup windows share: labels, rounded
// boxes, badges, rules, stacks, and the brand and footer rows that frame both windows.
//
// Every call makes new widgets and returns the outermost one, floating: the caller adds it to its
// widget tree, which then owns it. Sizes are logical pixels. Main thread only.
#pragma once

#include <gio/gio.h>
#include <gtk/gtk.h>

#include <initializer_list>
#include <optional>
#include <string_view>

#include "wharf_box.h"
#include "wharf_font.h"

namespace inkleaf::windows {

// ---------------------------------------------------------------------------------------------
// Stacks. A stack lines its views up along its orientation with a fixed spacing; its alignment
// places every view across it:
//   Leading  (vertical stacks)   each view keeps its natural width, at the leading edge;
//   Width    (vertical stacks)   each view is stretched to the stack's width;
//   CenterY  (horizontal stacks) each view keeps its natural height, centred vertically.
// (Leading in a horizontal stack puts views at the top; CenterY in a vertical one centres them
// horizontally.) The alignment is set on each view as it is added; to make one view of a
// Leading stack as wide as the stack, set its halign to GTK_ALIGN_FILL afterwards.
enum class StackAlignment { Leading, CenterY, Width };

// A GtkBox holding the views in order. Null views are skipped.
GtkWidget* stack(GtkOrientation orientation, StackAlignment alignment, int spacing,
                 std::initializer_list<GtkWidget*> views);
// Adds one more view at the end of a stack made by stack(), with that stack's alignment.
void stack_append(GtkWidget* stack, GtkWidget* view);
// An empty view that takes up all the free width of a horizontal stack.
GtkWidget* spacer();
// Space between a view and the edges of the space it is given, in px (its margins): what a
// stack's edge insets do for the stack's content.
void set_edge_insets(GtkWidget* view, int top, int left, int bottom, int right);

// ---------------------------------------------------------------------------------------------
// The pieces.

// A one-line text in the font and colour, with a clear background, drawn at the leading edge of
// the space it gets (gtk_label_set_xalign changes that). It is never squeezed below its text's
// height. Not selectable.
GtkWidget* label(std::string_view text, const WharfFont& font, const GdkRGBA& color);

// A rounded box with the background and corner radius, and a 1 px border only when a border
// colour is given. No size of its own: put content in with set_child (its margins are the
// insets) or give it one with gtk_widget_set_size_request.
WharfBox* rounded_box(const GdkRGBA& background, double corner_radius, std::optional<GdkRGBA> border);

// A pill-shaped badge: the text in 11 px regular `lampYellow` in a `badgeBackground` box of
// radius 11 with a `border` border, 10 px of space left and right of the text and 4 px above and
// below, so it grows with its text. Returns the box.
GtkWidget* padded_badge(std::string_view text);

// A `divider` rule exactly 1 px high; its width comes from the stack that holds it (a Width
// stack stretches it across).
GtkWidget* hairline();

// ---------------------------------------------------------------------------------------------
// The two rows that frame each window, with the values that differ per window.

struct WindowRowValues {
    std::string_view badge_text;       // the brand row's badge
    std::string_view primary_title;    // the yellow footer button
    std::string_view primary_action;   // its action, activated in the footer's target
    std::string_view ghost_title;      // the outlined footer button
    std::string_view ghost_action;
    int ghost_min_width;               // px
    int button_spacing;                // px between the two buttons
    WharfFont tagline_font;
};

inline constexpr WindowRowValues kPreferencesRowValues{
    "preferences", "打开设置文件", "openSettingsFile", "重新载入", "reloadButtonPressed", 92, 11,
    WharfFont::system(11.0, FontWeight::Regular).italicized()};

inline constexpr WindowRowValues kOnboardingRowValues{
    "setup", "打开键盘设置", "openKeyboardSettings", "完成", "closeWindow", 72, 10,
    WharfFont::system(11.0, FontWeight::Regular)};

// The brand row: a horizontal CenterY stack, spacing 12, of the 40 × 40 `lampYellow` mark
// (radius 10) with "拼" (17 px semibold `onLamp`) centred in it; the title stack (Leading,
// spacing 1) of "墨笺拼音" (13 px medium `textPrimary`) over "wharf heron · input method"
// (11 px regular `textSecondary`); a spacer; and the window's badge at the right edge.
GtkWidget* make_brand_row(const WindowRowValues& values);

// The footer row: a horizontal CenterY stack, spacing 14, of the button stack (CenterY, the
// window's button spacing) with the primary button (`lampYellow` / `lampYellowHover` /
// `lampYellowPressed`, title `onLamp`, no border, at least 132 px wide) and the ghost button
// (clear / `ghostHover` / `ghostPressed`, title `textStep`, border `border`, at least the window's
// minimum width); a spacer; and the tagline "a small wharf, still lit at night" in the window's
// tagline font, `textFaint`, right-aligned at the row's right edge. Both buttons send their
// actions to `target`. Null when the target is null or an action name is invalid.
GtkWidget* make_footer_row(const WindowRowValues& values, GActionGroup* target);

}  // namespace inkleaf::windows
