/*
 * Builds the shared pieces of the preferences and setup windows from GTK boxes, labels and the
 * themed box and button widgets. These are stacks, spacers, margins, labels, badges, rules, and
 * the brand and footer rows. A stack is a GtkBox that keeps its alignment as object data.
 * stack_append therefore applies that alignment to every view added later, not only to those given
 * at creation. The brand and footer rows are composed from these helpers and the fixed palette.
 */
#include "window_pieces.h"

#include <string>

#include "wharf_button.h"
#include "wharf_theme.h"

namespace inkleaf::windows {

namespace {

constexpr const char* kStackAlignmentKey = "inkleaf-stack-alignment";

constexpr WharfFont kBadgeFont = WharfFont::system(11.0, FontWeight::Regular);
constexpr double kBadgeCornerRadius = 11.0;
constexpr int kBadgeInsetVertical = 4;
constexpr int kBadgeInsetHorizontal = 10;

constexpr int kBrandRowSpacing = 12;
constexpr int kBrandMarkSize = 40;
constexpr double kBrandMarkCornerRadius = 10.0;
constexpr WharfFont kBrandMarkFont = WharfFont::system(17.0, FontWeight::Semibold);
constexpr WharfFont kBrandTitleFont = WharfFont::system(13.0, FontWeight::Medium);
constexpr WharfFont kBrandSubtitleFont = WharfFont::system(11.0, FontWeight::Regular);
constexpr int kBrandTitleSpacing = 1;

constexpr int kFooterRowSpacing = 14;
constexpr int kPrimaryMinWidth = 132;

// A stack's alignment places each view across the stack: horizontally in a vertical stack,
// vertically in a horizontal one.
void apply_alignment(GtkOrientation orientation, StackAlignment alignment, GtkWidget* view) {
    // The START default also covers any value outside the three listed.
    GtkAlign across = GTK_ALIGN_START;
    switch (alignment) {
    case StackAlignment::Leading:
        across = GTK_ALIGN_START;
        break;
    case StackAlignment::CenterY:
        across = GTK_ALIGN_CENTER;
        break;
    case StackAlignment::Width:
        across = GTK_ALIGN_FILL;
        break;
    }
    if (orientation == GTK_ORIENTATION_VERTICAL) {
        gtk_widget_set_halign(view, across);
    } else {
        gtk_widget_set_valign(view, across);
    }
}

}  // namespace

GtkWidget* stack(GtkOrientation orientation, StackAlignment alignment, int spacing,
                 std::initializer_list<GtkWidget*> views) {
    GtkWidget* box = gtk_box_new(orientation, spacing);
    // Stored as the enum value plus one, so that 0, which a box without this data reads as, means
    // no alignment.
    g_object_set_data(G_OBJECT(box), kStackAlignmentKey, GINT_TO_POINTER(static_cast<int>(alignment) + 1));
    for (GtkWidget* view : views) {
        stack_append(box, view);
    }
    return box;
}

void stack_append(GtkWidget* stack, GtkWidget* view) {
    // A null argument or a stack that is not a box is ignored silently; the view is then not added
    // and stays with the caller.
    if (stack == nullptr || view == nullptr || !GTK_IS_BOX(stack)) {
        return;
    }
    const int stored = GPOINTER_TO_INT(g_object_get_data(G_OBJECT(stack), kStackAlignmentKey));
    // A plain GtkBox not made by stack still gets the view, only without alignment.
    if (stored > 0) {
        apply_alignment(gtk_orientable_get_orientation(GTK_ORIENTABLE(stack)),
                        static_cast<StackAlignment>(stored - 1), view);
    }
    gtk_box_append(GTK_BOX(stack), view);
}

// An empty box that takes all the spare width, pushing the later views of a horizontal stack to
// the far end.
GtkWidget* spacer() {
    GtkWidget* view = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
    gtk_widget_set_hexpand(view, TRUE);
    return view;
}

void set_edge_insets(GtkWidget* view, int top, int left, int bottom, int right) {
    if (view == nullptr) {
        return;
    }
    gtk_widget_set_margin_top(view, top);
    // Left and right map to the start and end margins, which GTK swaps in right-to-left layouts.
    gtk_widget_set_margin_start(view, left);
    gtk_widget_set_margin_bottom(view, bottom);
    gtk_widget_set_margin_end(view, right);
}

GtkWidget* label(std::string_view text, const WharfFont& font, const GdkRGBA& color) {
    // gtk_label_new needs a terminated string, which a string_view does not promise.
    const std::string owned(text);
    GtkWidget* view = gtk_label_new(owned.c_str());
    gtk_label_set_xalign(GTK_LABEL(view), 0.0f);
    style_label(GTK_LABEL(view), font, color);
    return view;
}

WharfBox* rounded_box(const GdkRGBA& background, double corner_radius, std::optional<GdkRGBA> border) {
    return WharfBox::create(background, corner_radius, border);
}

GtkWidget* padded_badge(std::string_view text) {
    // The 4 and 10 px margins pad the text inside the rounded box with its border.
    GtkWidget* text_label = label(text, kBadgeFont, WharfTheme::lampYellow);
    set_edge_insets(text_label, kBadgeInsetVertical, kBadgeInsetHorizontal, kBadgeInsetVertical,
                    kBadgeInsetHorizontal);
    WharfBox* box = rounded_box(WharfTheme::badgeBackground, kBadgeCornerRadius, WharfTheme::border);
    box->set_child(text_label);
    return box->widget();
}

GtkWidget* hairline() {
    GtkWidget* rule = rounded_box(WharfTheme::divider, 0.0, std::nullopt)->widget();
    // -1 leaves the width to the layout; only the height is fixed at 1.
    gtk_widget_set_size_request(rule, -1, 1);
    // Never taller than its 1 px, also where a stack offers more height.
    gtk_widget_set_valign(rule, GTK_ALIGN_CENTER);
    return rule;
}

GtkWidget* make_brand_row(const WindowRowValues& values) {
    GtkWidget* mark_text = label("拼", kBrandMarkFont, WharfTheme::onLamp);
    // Centred both as text and as a widget in the 40 × 40 square with its 10 px radius.
    gtk_label_set_xalign(GTK_LABEL(mark_text), 0.5f);
    gtk_label_set_justify(GTK_LABEL(mark_text), GTK_JUSTIFY_CENTER);
    gtk_widget_set_halign(mark_text, GTK_ALIGN_CENTER);
    gtk_widget_set_valign(mark_text, GTK_ALIGN_CENTER);
    WharfBox* mark = rounded_box(WharfTheme::lampYellow, kBrandMarkCornerRadius, std::nullopt);
    mark->set_child(mark_text);
    gtk_widget_set_size_request(mark->widget(), kBrandMarkSize, kBrandMarkSize);

    GtkWidget* title = label("墨笺拼音", kBrandTitleFont, WharfTheme::textPrimary);
    GtkWidget* subtitle = label("wharf heron · input method", kBrandSubtitleFont, WharfTheme::textSecondary);
    GtkWidget* titles = stack(GTK_ORIENTATION_VERTICAL, StackAlignment::Leading, kBrandTitleSpacing, {title, subtitle});

    // The spacer pushes the badge to the row's right end, and CenterY centres the mark, the title
    // column and the badge vertically.
    return stack(GTK_ORIENTATION_HORIZONTAL, StackAlignment::CenterY, kBrandRowSpacing,
                 {mark->widget(), titles, spacer(), padded_badge(values.badge_text)});
}

GtkWidget* make_footer_row(const WindowRowValues& values, GActionGroup* target) {
    WharfButton* primary = WharfButton::create(
        values.primary_title, target, values.primary_action,
        {WharfTheme::lampYellow, WharfTheme::lampYellowHover, WharfTheme::lampYellowPressed, WharfTheme::onLamp,
         std::nullopt});
    WharfButton* ghost =
        WharfButton::create(values.ghost_title, target, values.ghost_action,
                            {kClearColor, WharfTheme::ghostHover, WharfTheme::ghostPressed, WharfTheme::textStep,
                             WharfTheme::border});
    // Either creation can fail, and the row is built only when both succeed.
    if (primary == nullptr || ghost == nullptr) {
        // Floating and never parented: sinking and dropping them frees them.
        if (primary != nullptr) {
            g_object_unref(g_object_ref_sink(primary->widget()));
        }
        if (ghost != nullptr) {
            g_object_unref(g_object_ref_sink(ghost->widget()));
        }
        return nullptr;
    }
    // The primary keeps at least 132 px, and the ghost's minimum width comes from the caller.
    gtk_widget_set_size_request(primary->widget(), kPrimaryMinWidth, -1);
    gtk_widget_set_size_request(ghost->widget(), values.ghost_min_width, -1);
    GtkWidget* buttons = stack(GTK_ORIENTATION_HORIZONTAL, StackAlignment::CenterY, values.button_spacing,
                               {primary->widget(), ghost->widget()});

    GtkWidget* tagline = label("a small wharf, still lit at night", values.tagline_font, WharfTheme::textFaint);
    // Right-aligned, so the tagline ends flush with the row's end after the spacer.
    gtk_label_set_xalign(GTK_LABEL(tagline), 1.0f);
    gtk_label_set_justify(GTK_LABEL(tagline), GTK_JUSTIFY_RIGHT);

    // The buttons sit on the left and the tagline is pushed right by the spacer, with 14 px
    // between the pieces.
    return stack(GTK_ORIENTATION_HORIZONTAL, StackAlignment::CenterY, kFooterRowSpacing, {buttons, spacer(), tagline});
}

}  // namespace inkleaf::windows
