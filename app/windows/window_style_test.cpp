/*
 * Checks make_styled_window on a real X11 display through the probe helpers. The tests cover the
 * content area's exact size and the window manager's size hints, growth for a tall, wrapping
 * child, that only palette colours are drawn and the title bar blends in, and that closing hides
 * the window and keeps it. Each test builds a window, shows it with the fixture's show, then reads
 * back geometry, pixels, Pango layouts or X properties. find_descendant and with_class reach
 * widgets that the header bar builds itself, such as its title label and close button.
 */
#include "window_style.h"

#include <gtest/gtest.h>

#include <string>

#include "text_probe.h"
#include "wharf_font.h"
#include "wharf_theme.h"
#include "window_pieces.h"
#include "x11_probe.h"
// After GoogleTest: Xlib defines macros (None, Bool) that GoogleTest's headers use as names.
#include <X11/Xutil.h>
#include <gdk/x11/gdkx.h>

namespace inkleaf::windows {
namespace {

using probe::Capture;
using probe::Pointer;
using probe::Rgb;
using probe::run_until;

// Depth-first, pre-order search that returns the first match, the root itself included, or null.
GtkWidget* find_descendant(GtkWidget* widget, const std::function<bool(GtkWidget*)>& match) {
    if (match(widget)) {
        return widget;
    }
    for (GtkWidget* child = gtk_widget_get_first_child(widget); child != nullptr;
         child = gtk_widget_get_next_sibling(child)) {
        if (GtkWidget* found = find_descendant(child, match)) {
            return found;
        }
    }
    return nullptr;
}

// Used to reach header bar parts by their CSS class, "title" and "close".
GtkWidget* with_class(GtkWidget* root, const char* css_class) {
    return find_descendant(root, [css_class](GtkWidget* widget) { return gtk_widget_has_css_class(widget, css_class); });
}

// True when the colour lies on the straight line from `from` to `to`, give or take `tolerance`:
// what text or an icon of one colour looks like, anti-aliased over a ground of the other.
bool between(const Rgb& color, const Rgb& from, const Rgb& to, int tolerance) {
    // The channel with the widest gap between the two ends decides how far along the line the
    // colour is; the other channels are then checked against that fraction.
    const int span = std::max({std::abs(to.red - from.red), std::abs(to.green - from.green), std::abs(to.blue - from.blue)});
    // With both ends equal, the span is 0 and t stays 0, so the colour must then be near `from`
    // itself.
    const auto along = [&](int c, int f, int t) { return span == 0 ? 0.0 : static_cast<double>(c - f) / (t - f); };
    double t = 0.0;
    // Ties go to blue, then green. Example: from (10,10,10) to (110,60,10), red has the span of
    // 100, so a red of 60 gives t = 0.5 and the expected colour (60,35,10).
    if (std::abs(to.blue - from.blue) == span) {
        t = along(color.blue, from.blue, to.blue);
    } else if (std::abs(to.green - from.green) == span) {
        t = along(color.green, from.green, to.green);
    } else {
        t = along(color.red, from.red, to.red);
    }
    // A colour past either end is compared with the nearer end rather than with a point off the
    // segment.
    t = std::clamp(t, 0.0, 1.0);
    const auto expected = [t](int f, int to_channel) { return static_cast<int>(std::lround(f + t * (to_channel - f))); };
    return probe::near(color, Rgb{expected(from.red, to.red), expected(from.green, to.green), expected(from.blue, to.blue)},
                       tolerance);
}

class WindowStyleTest : public probe::WindowTest {};

TEST_F(WindowStyleTest, TheContentIsExactlyTheAskedSizeUnderA28pxTitleBarAndCannotBeResized) {
    struct Case {
        int width;
        int height;
    };
    // Each case ends with the fixture's TearDown, as a separate test would.
    for (const Case& c : {Case{560, 430}, Case{468, 452}}) {
        SCOPED_TRACE(::testing::Message() << c.width << " x " << c.height);
        GtkWidget* column = stack(GTK_ORIENTATION_VERTICAL, StackAlignment::Leading, 20,
                                  {label("输入法已经装好了。", WharfFont::system(24.0, FontWeight::Semibold), WharfTheme::textPrimary)});
        set_edge_insets(column, 30, 32, 28, 32);
        gtk_widget_set_valign(column, GTK_ALIGN_START);
        GtkWindow* window = make_styled_window("墨笺拼音设置", c.width, c.height);
        styled_window_content(window)->set_child(column);
        show(window);

        EXPECT_FALSE(gtk_window_get_resizable(window));
        EXPECT_TRUE(gtk_window_get_hide_on_close(window));
        EXPECT_STREQ(gtk_window_get_title(window), "墨笺拼音设置");
        const graphene_rect_t content = probe::bounds_in(styled_window_content(window)->widget());
        EXPECT_EQ(content.origin.x, 0.0f);
        // The content starts right under the 28 px title bar, and the column's top margin of 30
        // places it at 58.
        EXPECT_EQ(content.origin.y, 28.0f);
        EXPECT_EQ(content.size.width, static_cast<float>(c.width));
        EXPECT_EQ(content.size.height, static_cast<float>(c.height));
        const graphene_rect_t bar = probe::bounds_in(gtk_window_get_titlebar(window));
        EXPECT_EQ(bar.size.height, 28.0f);
        EXPECT_EQ(bar.size.width, static_cast<float>(c.width));
        EXPECT_EQ(probe::bounds_in(column).origin.y, 28.0f + 30.0f);

        // What a window manager is told: the size is fixed at the window's own.
        GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(window));
        EXPECT_EQ(gdk_surface_get_width(surface), c.width);
        // The surface includes the bar, so its height is the content's plus 28.
        EXPECT_EQ(gdk_surface_get_height(surface), c.height + 28);
        XSizeHints hints{};
        long supplied = 0;
        ASSERT_TRUE(XGetWMNormalHints(gdk_x11_display_get_xdisplay(gdk_display_get_default()),
                                      gdk_x11_surface_get_xid(surface), &hints, &supplied));
        // Minimum and maximum hints both set, and equal to the surface size, tell the window
        // manager that the size is fixed.
        EXPECT_TRUE((hints.flags & PMinSize) && (hints.flags & PMaxSize));
        EXPECT_EQ(hints.min_width, c.width);
        EXPECT_EQ(hints.max_width, c.width);
        EXPECT_EQ(hints.min_height, c.height + 28);
        EXPECT_EQ(hints.max_height, c.height + 28);
        WindowTest::TearDown();
    }
}

TEST_F(WindowStyleTest, TheContentGrowsTallerForItsChildButNeverWiderForAWrappingText) {
    // On one line this text would be wider than the window, so the test can tell a width that grew
    // from a text that wrapped.
    GtkWidget* wrapping = gtk_label_new(
        "列表里没看到？清空搜索后选「中文（简体）」，或关掉系统设置再打开一次。列表里没看到？清空搜索后选「中文（简体）」，"
        "或关掉系统设置再打开一次。列表里没看到？清空搜索后选「中文（简体）」，或关掉系统设置再打开一次。");
    gtk_label_set_wrap(GTK_LABEL(wrapping), TRUE);
    style_label(GTK_LABEL(wrapping), WharfFont::system(12.0, FontWeight::Regular), WharfTheme::textSecondary);
    GtkWidget* tall = rounded_box(WharfTheme::cardBackground, 12.0, WharfTheme::border)->widget();
    // A 500 px height request alone exceeds the 430 px asked for, which forces the content area to
    // grow.
    gtk_widget_set_size_request(tall, -1, 500);
    GtkWidget* column = stack(GTK_ORIENTATION_VERTICAL, StackAlignment::Width, 22, {wrapping, tall});
    set_edge_insets(column, 30, 32, 28, 32);
    gtk_widget_set_valign(column, GTK_ALIGN_START);
    GtkWindow* window = make_styled_window("墨笺拼音设置", 560, 430);
    styled_window_content(window)->set_child(column);
    show(window);

    const graphene_rect_t content = probe::bounds_in(styled_window_content(window)->widget());
    EXPECT_EQ(content.size.width, 560.0f);
    const graphene_rect_t column_bounds = probe::bounds_in(column, styled_window_content(window)->widget());
    // 496 is 560 less the two 32 px side margins, so the column kept the fixed width.
    EXPECT_EQ(column_bounds.size.width, 496.0f);
    // More than one line shows that the label wrapped instead of widening the window.
    EXPECT_GT(pango_layout_get_line_count(gtk_label_get_layout(GTK_LABEL(wrapping))), 1);
    // All of the column shows, with its 28 px below it.
    EXPECT_EQ(content.size.height, column_bounds.origin.y + column_bounds.size.height + 28.0f);
    EXPECT_GT(content.size.height, 430.0f);
}

TEST_F(WindowStyleTest, OnlyPaletteColoursShowAndTheTitleBarBlendsIntoTheContent) {
    GtkWindow* window = make_styled_window("墨笺拼音偏好设置", 468, 200);
    show(window);
    gboolean dark = FALSE;
    // Installing the style must have turned on the display's dark preference.
    g_object_get(gtk_settings_get_for_display(gdk_display_get_default()), "gtk-application-prefer-dark-theme", &dark,
                 nullptr);
    EXPECT_TRUE(dark);

    const std::optional<Capture> capture = Capture::of(GTK_WIDGET(window));
    ASSERT_TRUE(capture);
    const Rgb ground = probe::rgb(WharfTheme::windowBackground);
    const Rgb ink = probe::rgb(WharfTheme::textSecondary);
    int off_palette = 0;
    for (int y = 0; y < capture->height(); ++y) {
        for (int x = 0; x < capture->width(); ++x) {
            // Every pixel must be the ground, textSecondary, or an anti-aliased blend of the two
            // within 3 per channel. Only the first five strays are reported, but off_palette
            // counts all of them.
            if (!between(capture->at(x, y), ground, ink, 3) && off_palette++ < 5) {
                ADD_FAILURE() << "pixel " << x << "," << y << " is " << capture->at(x, y);
            }
        }
    }
    EXPECT_EQ(off_palette, 0);
    // No rule between the title bar and the content.
    for (int y = 24; y < 32; ++y) {
        EXPECT_EQ(capture->at(8, y), ground) << "row " << y;
    }

    // The title: in the pinned family, every glyph known, in textSecondary.
    GtkWidget* title = with_class(gtk_window_get_titlebar(window), "title");
    ASSERT_TRUE(title != nullptr && GTK_IS_LABEL(title));
    EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(title)), "墨笺拼音偏好设置");
    PangoLayout* layout = gtk_label_get_layout(GTK_LABEL(title));
    // No unknown glyphs means the pinned font covers every character of the Chinese title.
    EXPECT_EQ(pango_layout_get_unknown_glyphs_count(layout), 0);
    for (const probe::RunFace& face : probe::run_faces(layout)) {
        EXPECT_EQ(face.family, kFontFamily) << face;
    }
    const std::optional<Capture> title_capture = Capture::of(title);
    ASSERT_TRUE(title_capture);
    // The pixel farthest from the ground is the glyph ink, which must be close to textSecondary.
    EXPECT_TRUE(probe::near(
        title_capture->farthest_from(ground, 0, 0, title_capture->width(), title_capture->height()), ink, 8));
}

TEST_F(WindowStyleTest, TheCloseControlHidesTheWindowWhichComesBackTheSame) {
    GtkWindow* window = make_styled_window("墨笺拼音设置", 560, 430);
    GtkWidget* content = styled_window_content(window)->widget();
    show(window);
    bool finalized = false;
    // A weak reference sets the flag if the window is ever finalized, which hiding on close must
    // not do.
    const GWeakNotify note = [](gpointer flag, GObject*) { *static_cast<bool*>(flag) = true; };
    g_object_weak_ref(G_OBJECT(window), note, &finalized);

    GtkWidget* close = with_class(gtk_window_get_titlebar(window), "close");
    ASSERT_NE(close, nullptr);
    EXPECT_TRUE(gtk_widget_is_visible(close));
    // The control itself follows the palette: textSecondary on windowBackground, ghostHover under the pointer.
    std::optional<Capture> capture = Capture::of(close);
    ASSERT_TRUE(capture);
    EXPECT_TRUE(probe::near(capture->farthest_from(probe::rgb(WharfTheme::windowBackground), 0, 0, capture->width(),
                                                   capture->height()),
                            probe::rgb(WharfTheme::textSecondary), 8));
    const graphene_rect_t bounds = probe::bounds_in(close);
    // The pointer goes to the button's centre, and the test waits until GTK marks the button as
    // hovered (prelight).
    Pointer::move_to(close, bounds.size.width / 2.0, bounds.size.height / 2.0);
    ASSERT_TRUE(run_until([&] { return (gtk_widget_get_state_flags(close) & GTK_STATE_FLAG_PRELIGHT) != 0; }));
    capture = Capture::of(close);
    ASSERT_TRUE(capture);
    // x = 1 at mid-height is inside the button but clear of its icon, so it shows the hover
    // background alone.
    EXPECT_EQ(capture->at(1, capture->height() / 2), probe::rgb(WharfTheme::ghostHover));

    // A real click on it hides the window, which stays alive.
    Pointer::press();
    Pointer::release();
    ASSERT_TRUE(run_until([&] { return !gtk_widget_get_visible(GTK_WIDGET(window)); }));
    EXPECT_FALSE(finalized);

    Pointer::park();
    // Shown again, the window keeps the same content widget at its asked height of 430 px.
    show(window);
    EXPECT_EQ(styled_window_content(window)->widget(), content);
    EXPECT_EQ(probe::bounds_in(content).size.height, 430.0f);
    // The weak reference is dropped before finalized goes out of scope, so a later finalization
    // cannot write to it.
    g_object_weak_unref(G_OBJECT(window), note, &finalized);
}

}  // namespace
}  // namespace inkleaf::windows
