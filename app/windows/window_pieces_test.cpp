/*
 * Checks the shared window pieces by building each one, putting it in a column laid out as the
 * preferences and setup windows lay theirs out, and measuring what is actually shown: bounds
 * relative to a parent widget, captured pixels, and the Pango faces of every label run. The
 * fixture's show_in_column gives each piece the 496 px column width and the window's edge insets
 * before showing it in a 560 × 200 window, so widths and positions can be compared with exact
 * numbers. Tests that loop over both windows' row values call WindowTest::TearDown at the end of
 * each pass, before the next pass shows its own row.
 */
#include "window_pieces.h"

#include <gtest/gtest.h>

#include <string>

#include "text_probe.h"
#include "wharf_button.h"
#include "wharf_theme.h"
#include "x11_probe.h"

namespace inkleaf::windows {
namespace {

using probe::Capture;
using probe::Pointer;
using probe::Rgb;

// The column both windows put their rows in: 560 px content less 32 px either side.
constexpr int kColumnWidth = 496;

// Direct children only, in sibling order; the tests index the result by position (mark, titles,
// spacer, badge), so that order matters.
std::vector<GtkWidget*> children(GtkWidget* widget) {
    std::vector<GtkWidget*> found;
    for (GtkWidget* child = gtk_widget_get_first_child(widget); child != nullptr;
         child = gtk_widget_get_next_sibling(child)) {
        found.push_back(child);
    }
    return found;
}

// Every label below a widget, depth first.
void collect_labels(GtkWidget* widget, std::vector<GtkLabel*>& labels) {
    // The widget itself is checked before its children, so a label passed in directly is also
    // collected.
    if (GTK_IS_LABEL(widget)) {
        labels.push_back(GTK_LABEL(widget));
    }
    for (GtkWidget* child : children(widget)) {
        collect_labels(child, labels);
    }
}

// Copies the text into a std::string so EXPECT_EQ compares by value against literals and
// string_views.
std::string label_text(GtkWidget* widget) { return gtk_label_get_text(GTK_LABEL(widget)); }

// Every run of every label below `widget` set in the pinned family with no unknown glyph.
void expect_pinned_faces(GtkWidget* widget) {
    std::vector<GtkLabel*> labels;
    collect_labels(widget, labels);
    // Without this, a widget with no labels would pass with no expectations checked at all.
    ASSERT_FALSE(labels.empty());
    for (GtkLabel* text : labels) {
        PangoLayout* layout = gtk_label_get_layout(text);
        // Zero unknown glyphs means every character found a glyph in the faces Pango chose.
        EXPECT_EQ(pango_layout_get_unknown_glyphs_count(layout), 0) << gtk_label_get_text(text);
        for (const probe::RunFace& face : probe::run_faces(layout)) {
            EXPECT_EQ(face.family, kFontFamily) << gtk_label_get_text(text) << ": " << face;
        }
    }
}

// Fixture that adds the windows' column geometry to the probe window test.
class WindowPiecesTest : public probe::WindowTest {
protected:
    // A column as the windows have it: `kColumnWidth` wide, at (32, 30) of the content.
    GtkWindow* show_in_column(GtkWidget* piece) {
        // A height of -1 keeps the natural height; START alignment stops the 560 × 200 window from
        // stretching the piece, so it stays 496 wide at 32 + 496 + 32 = 560.
        gtk_widget_set_size_request(piece, kColumnWidth, -1);
        set_edge_insets(piece, 30, 32, 28, 32);
        gtk_widget_set_halign(piece, GTK_ALIGN_START);
        gtk_widget_set_valign(piece, GTK_ALIGN_START);
        return show_in_window(piece, 560, 200);
    }
};

TEST_F(WindowPiecesTest, LabelsUseThePinnedFamilyWithRealWeightsAndTheirColour) {
    struct Case {
        const char* text;
        WharfFont font;
        GdkRGBA color;
        const char* family;
        int weight;
        bool italic;
    };
    // Semibold is drawn with the family's Bold face, the monospaced medium with its Regular one:
    // the nearest faces the family has.
    const Case cases[] = {
        {"还差最后一步：把「墨笺拼音」加进系统输入源", WharfFont::system(14.0, FontWeight::Regular),
         WharfTheme::textSecondary, kFontFamily, 400, false},
        {"墨笺拼音", WharfFont::system(13.0, FontWeight::Medium), WharfTheme::textPrimary, kFontFamily, 500, false},
        {"输入法已经装好了。", WharfFont::system(24.0, FontWeight::Semibold), WharfTheme::textPrimary, kFontFamily, 700,
         false},
        {"nihao", WharfFont::monospaced_system(13.0, FontWeight::Medium), WharfTheme::textStep, kMonospacedFontFamily,
         400, false},
        {"a small wharf, still lit at night", WharfFont::system(11.0, FontWeight::Regular).italicized(),
         WharfTheme::textFaint, kFontFamily, 400, true},
    };
    // An empty Leading stack filled through stack_append, so each label keeps its natural width
    // and takes the stack's alignment as it is added.
    GtkWidget* column = stack(GTK_ORIENTATION_VERTICAL, StackAlignment::Leading, 8, {});
    std::vector<GtkWidget*> labels;
    for (const Case& c : cases) {
        labels.push_back(label(c.text, c.font, c.color));
        stack_append(column, labels.back());
    }
    show_in_column(column);
    // labels[i] was built from cases[i], so the same index pairs each label with its expectations.
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.text);
        PangoLayout* layout = gtk_label_get_layout(GTK_LABEL(labels[i]));
        EXPECT_EQ(pango_layout_get_unknown_glyphs_count(layout), 0);
        // Even the 24 px semibold text must fit on a single line in the 496 px column.
        EXPECT_EQ(pango_layout_get_line_count(layout), 1);
        for (const probe::RunFace& face : probe::run_faces(layout)) {
            EXPECT_EQ(face.family, c.family) << face;
            EXPECT_EQ(face.weight, c.weight) << face;
            EXPECT_EQ(face.italic, c.italic) << face;
        }
        // Its size is its font's: 24 px glyphs make a line about 24 px high or more.
        EXPECT_GE(probe::bounds_in(labels[i]).size.height, c.font.size_px);
        // The ink is the label's colour (the darkest or brightest pixel over the ground).
        const std::optional<Capture> capture = Capture::of(labels[i]);
        // A failed capture ends the whole test here, not just this case.
        ASSERT_TRUE(capture);
        // The pixel farthest from the window background across the whole label is taken as its
        // ink; probe::near then allows it to differ slightly from the label's colour.
        const Rgb ink =
            capture->farthest_from(probe::rgb(WharfTheme::windowBackground), 0, 0, capture->width(), capture->height());
        EXPECT_TRUE(probe::near(ink, probe::rgb(c.color), 6)) << ink;
    }
}

// Covers every combination of zero and non-zero radius with and without a border colour.
TEST_F(WindowPiecesTest, ARoundedBoxHasA1pxBorderOnlyWhenGivenAColourWhateverItsRadius) {
    struct Case {
        double radius;
        std::optional<GdkRGBA> border;
    };
    const Case cases[] = {{0.0, std::nullopt}, {0.0, WharfTheme::border}, {12.0, std::nullopt}, {12.0, WharfTheme::border}};
    GtkWidget* row = stack(GTK_ORIENTATION_HORIZONTAL, StackAlignment::CenterY, 10, {});
    std::vector<WharfBox*> boxes;
    for (const Case& c : cases) {
        boxes.push_back(rounded_box(WharfTheme::cardBackground, c.radius, c.border));
        // A fixed 80 × 40 size puts the edge pixels at x 0 and 79 and at y 0 and 39, with the
        // middle at (40, 20).
        gtk_widget_set_size_request(boxes.back()->widget(), 80, 40);
        stack_append(row, boxes.back()->widget());
    }
    show_in_column(row);
    const Rgb card = probe::rgb(WharfTheme::cardBackground);
    const Rgb ground = probe::rgb(WharfTheme::windowBackground);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(::testing::Message() << "radius " << c.radius << (c.border ? ", border" : ", no border"));
        // Exactly 80 shows the CenterY row left each box at its requested width.
        EXPECT_EQ(probe::bounds_in(boxes[i]->widget()).size.width, 80.0f);
        const std::optional<Capture> capture = Capture::of(boxes[i]->widget());
        ASSERT_TRUE(capture);
        // Without a border the outermost pixel is just the card colour, so the same pixel checks
        // serve all four cases.
        const Rgb edge = c.border ? probe::rgb(*c.border) : card;
        // The outermost pixel at the middle of each side carries the border colour.
        for (const auto& [x, y] : {std::pair{0, 20}, {79, 20}, {40, 0}, {40, 39}}) {
            EXPECT_EQ(capture->at(x, y), edge) << x << "," << y;
        }
        // One pixel further in is already card colour, which shows the border is exactly 1 px
        // thick.
        for (const auto& [x, y] : {std::pair{1, 20}, {78, 20}, {40, 1}, {40, 38}}) {
            EXPECT_EQ(capture->at(x, y), card) << x << "," << y;
        }
        // A radius of 12 leaves the corner pixel unpainted, showing the window ground; with radius
        // 0 it is an ordinary edge pixel.
        EXPECT_EQ(capture->at(0, 0), c.radius > 0.0 ? ground : edge);
    }
}

TEST_F(WindowPiecesTest, ABadgeIsItsLabelPlus10pxEitherSideAnd4pxAboveAndBelow) {
    const char* texts[] = {"setup", "preferences", "a badge with a much longer text"};
    GtkWidget* column = stack(GTK_ORIENTATION_VERTICAL, StackAlignment::Leading, 6, {});
    std::vector<GtkWidget*> badges;
    for (const char* text : texts) {
        badges.push_back(padded_badge(text));
        stack_append(column, badges.back());
    }
    show_in_column(column);
    // Starting at 0, the first badge passes trivially; each later, longer text must then give a
    // wider badge than the one before.
    float previous_width = 0.0f;
    for (std::size_t i = 0; i < std::size(texts); ++i) {
        SCOPED_TRACE(texts[i]);
        // from_widget recovers the WharfBox behind the widget padded_badge returned; null means it
        // was not one.
        WharfBox* box = WharfBox::from_widget(badges[i]);
        ASSERT_NE(box, nullptr);
        GtkWidget* text = box->child();
        ASSERT_TRUE(GTK_IS_LABEL(text));
        EXPECT_EQ(label_text(text), texts[i]);
        const graphene_rect_t outer = probe::bounds_in(badges[i]);
        // The label's bounds relative to the badge: origin (10, 4) is the padding, and, for
        // example, a 40 × 15 label gives a 60 × 23 badge.
        const graphene_rect_t inner = probe::bounds_in(text, badges[i]);
        EXPECT_EQ(inner.origin.x, 10.0f);
        EXPECT_EQ(inner.origin.y, 4.0f);
        EXPECT_EQ(outer.size.width, inner.size.width + 20.0f);
        EXPECT_EQ(outer.size.height, inner.size.height + 8.0f);
        EXPECT_GT(outer.size.width, previous_width);
        previous_width = outer.size.width;

        const std::optional<Capture> capture = Capture::of(badges[i]);
        ASSERT_TRUE(capture);
        const int middle = capture->height() / 2;
        // At mid-height the pill's round end reaches the left edge, so x 4 is past the 1 px border
        // and inside the badge background.
        EXPECT_EQ(capture->at(4, middle), probe::rgb(WharfTheme::badgeBackground));
        // The top pixel at the middle of the width lies on the border line.
        EXPECT_EQ(capture->at(capture->width() / 2, 0), probe::rgb(WharfTheme::border));
        // The ink search is limited to the label's own rectangle, so the border colour cannot be
        // picked up.
        const Rgb ink = capture->farthest_from(probe::rgb(WharfTheme::badgeBackground), 10, 4,
                                               static_cast<int>(inner.size.width), static_cast<int>(inner.size.height));
        EXPECT_TRUE(probe::near(ink, probe::rgb(WharfTheme::lampYellow), 12)) << ink;
    }
    // Faces are checked once for all three badges together.
    expect_pinned_faces(column);
}

TEST_F(WindowPiecesTest, AHairlineIs1pxHighInAnyStackAndSpansAWidthStack) {
    GtkWidget* across = hairline();
    // A Width stack stretches the rule across the column between the two labels.
    GtkWidget* column = stack(GTK_ORIENTATION_VERTICAL, StackAlignment::Width, 0,
                              {label("上", WharfFont::system(14.0, FontWeight::Regular), WharfTheme::textStep), across,
                               label("下", WharfFont::system(14.0, FontWeight::Regular), WharfTheme::textStep)});
    // A 40 px tall box beside a rule given an explicit 30 × 1 size checks that a CenterY row does
    // not make the rule taller than 1 px.
    GtkWidget* tall = rounded_box(WharfTheme::cardBackground, 0.0, std::nullopt)->widget();
    gtk_widget_set_size_request(tall, 40, 40);
    GtkWidget* beside = hairline();
    gtk_widget_set_size_request(beside, 30, 1);
    GtkWidget* row = stack(GTK_ORIENTATION_HORIZONTAL, StackAlignment::CenterY, 0, {tall, beside});
    // The outer Width stack stretches the inner column to 496 px, so the rule inside it must also
    // be 496 px wide.
    show_in_column(stack(GTK_ORIENTATION_VERTICAL, StackAlignment::Width, 12, {column, row}));

    const graphene_rect_t rule = probe::bounds_in(across);
    EXPECT_EQ(rule.size.height, 1.0f);
    EXPECT_EQ(rule.size.width, static_cast<float>(kColumnWidth));
    EXPECT_EQ(probe::bounds_in(beside).size.height, 1.0f);
    const std::optional<Capture> capture = Capture::of(across);
    ASSERT_TRUE(capture);
    // Both the first and the last pixel of the rule are divider colour, so it is drawn along its
    // full width.
    EXPECT_EQ(capture->at(0, 0), probe::rgb(WharfTheme::divider));
    EXPECT_EQ(capture->at(kColumnWidth - 1, 0), probe::rgb(WharfTheme::divider));
}

TEST_F(WindowPiecesTest, TheBrandRowHasItsMarkTitlesAndTheWindowsBadgeAtTheRightEdge) {
    // Runs once per window's values; WindowTest::TearDown at the end of each pass closes out the
    // previous row first.
    for (const WindowRowValues& values : {kOnboardingRowValues, kPreferencesRowValues}) {
        SCOPED_TRACE(std::string(values.badge_text));
        GtkWidget* row = make_brand_row(values);
        show_in_column(row);
        const std::vector<GtkWidget*> parts = children(row);
        // Four parts: mark, title stack, spacer, badge; the spacer at index 2 is not checked
        // directly.
        ASSERT_EQ(parts.size(), 4u);
        GtkWidget* mark = parts[0];
        GtkWidget* titles = parts[1];
        GtkWidget* badge = parts[3];

        // Bounds are relative to the row: the title stack's expected x of 52 is the 40 px mark
        // plus the row spacing of 12.
        const graphene_rect_t row_bounds = probe::bounds_in(row);
        const graphene_rect_t mark_bounds = probe::bounds_in(mark, row);
        EXPECT_EQ(mark_bounds.origin.x, 0.0f);
        EXPECT_EQ(mark_bounds.size.width, 40.0f);
        EXPECT_EQ(mark_bounds.size.height, 40.0f);
        // "拼" centred in the mark, to the pixel.
        GtkWidget* mark_text = WharfBox::from_widget(mark)->child();
        EXPECT_EQ(label_text(mark_text), "拼");
        const graphene_rect_t mark_text_bounds = probe::bounds_in(mark_text, mark);
        // The label's centre must land within half a pixel of the 40 × 40 mark's centre at (20,
        // 20).
        EXPECT_NEAR(mark_text_bounds.origin.x + mark_text_bounds.size.width / 2.0f, 20.0f, 0.5f);
        EXPECT_NEAR(mark_text_bounds.origin.y + mark_text_bounds.size.height / 2.0f, 20.0f, 0.5f);

        // The title stack 12 px after the mark, title over subtitle 1 px apart.
        EXPECT_EQ(probe::bounds_in(titles, row).origin.x, 52.0f);
        const std::vector<GtkWidget*> title_parts = children(titles);
        ASSERT_EQ(title_parts.size(), 2u);
        EXPECT_EQ(label_text(title_parts[0]), "墨笺拼音");
        EXPECT_EQ(label_text(title_parts[1]), "wharf heron · input method");
        const graphene_rect_t title = probe::bounds_in(title_parts[0], titles);
        // The subtitle starts 1 px below the title's bottom, the title stack's spacing.
        EXPECT_EQ(probe::bounds_in(title_parts[1], titles).origin.y, title.origin.y + title.size.height + 1.0f);

        // The badge, with the window's text, flush with the row's right edge and centred in it.
        EXPECT_EQ(label_text(WharfBox::from_widget(badge)->child()), std::string(values.badge_text));
        const graphene_rect_t badge_bounds = probe::bounds_in(badge, row);
        // The badge's right edge equals the row's full 496 px width, which shows the spacer took
        // up all the free width.
        EXPECT_EQ(badge_bounds.origin.x + badge_bounds.size.width, row_bounds.size.width);
        EXPECT_EQ(row_bounds.size.width, static_cast<float>(kColumnWidth));
        EXPECT_NEAR(badge_bounds.origin.y + badge_bounds.size.height / 2.0f, row_bounds.size.height / 2.0f, 0.5f);

        const std::optional<Capture> capture = Capture::of(mark);
        ASSERT_TRUE(capture);
        // (4, 20) is at mid-height inside the left side of the mark, clear of its rounded corners.
        EXPECT_EQ(capture->at(4, 20), probe::rgb(WharfTheme::lampYellow));
        EXPECT_EQ(capture->at(0, 0), probe::rgb(WharfTheme::windowBackground)) << "10 px corners";
        // The ink in the central 24 × 24 square starting at (8, 8) must be close to the onLamp
        // colour.
        EXPECT_TRUE(probe::near(capture->farthest_from(probe::rgb(WharfTheme::lampYellow), 8, 8, 24, 24),
                                probe::rgb(WharfTheme::onLamp), 6));
        expect_pinned_faces(row);
        WindowTest::TearDown();
    }
}

TEST_F(WindowPiecesTest, TheFooterRowHasEachWindowsButtonsSpacingAndTagline) {
    struct Case {
        WindowRowValues values;
        float ghost_width;
        float spacing;
        bool italic;
    };
    // The expected ghost widths and spacings repeat the two windows' values, 92/11 and 72/10; only
    // the preferences tagline is italic.
    const Case cases[] = {{kPreferencesRowValues, 92.0f, 11.0f, true}, {kOnboardingRowValues, 72.0f, 10.0f, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.values.badge_text));
        // A new action group per pass holds the two actions named by the values; each activation
        // appends its action's name to `sent`.
        GSimpleActionGroup* target = g_simple_action_group_new();
        std::vector<std::string> sent;
        for (std::string_view name : {c.values.primary_action, c.values.ghost_action}) {
            GSimpleAction* action = g_simple_action_new(std::string(name).c_str(), nullptr);
            // The unary + turns the capture-less lambda into a plain function pointer that
            // G_CALLBACK can cast.
            g_signal_connect(action, "activate", G_CALLBACK(+[](GSimpleAction* self, GVariant*, gpointer log) {
                                 static_cast<std::vector<std::string>*>(log)->push_back(g_action_get_name(G_ACTION(self)));
                             }),
                             &sent);
            g_action_map_add_action(G_ACTION_MAP(target), G_ACTION(action));
            // The map took its own reference in g_action_map_add_action, so this drops only the
            // local one.
            g_object_unref(action);
        }
        GtkWidget* row = make_footer_row(c.values, G_ACTION_GROUP(target));
        ASSERT_NE(row, nullptr);
        show_in_column(row);

        const std::vector<GtkWidget*> parts = children(row);
        // Three parts: the button stack, the spacer and the tagline.
        ASSERT_EQ(parts.size(), 3u);
        const std::vector<GtkWidget*> buttons = children(parts[0]);
        ASSERT_EQ(buttons.size(), 2u);
        WharfButton* primary = WharfButton::from_widget(buttons[0]);
        WharfButton* ghost = WharfButton::from_widget(buttons[1]);
        ASSERT_NE(primary, nullptr);
        ASSERT_NE(ghost, nullptr);
        EXPECT_STREQ(primary->title(), std::string(c.values.primary_title).c_str());
        EXPECT_STREQ(ghost->title(), std::string(c.values.ghost_title).c_str());
        EXPECT_FALSE(primary->colors().border.has_value());
        EXPECT_TRUE(ghost->colors().border.has_value());

        const graphene_rect_t primary_bounds = probe::bounds_in(primary->widget(), row);
        const graphene_rect_t ghost_bounds = probe::bounds_in(ghost->widget(), row);
        // The primary button sits at the row's left edge at exactly 132 × 36 px, so the ghost
        // starts at 132 plus the spacing: 143 for preferences, 142 for setup.
        EXPECT_EQ(primary_bounds.origin.x, 0.0f);
        EXPECT_EQ(primary_bounds.size.width, 132.0f);
        EXPECT_EQ(ghost_bounds.size.width, c.ghost_width);
        EXPECT_EQ(ghost_bounds.origin.x, primary_bounds.size.width + c.spacing);
        EXPECT_EQ(primary_bounds.size.height, 36.0f);

        GtkWidget* tagline = parts[2];
        EXPECT_EQ(label_text(tagline), "a small wharf, still lit at night");
        const graphene_rect_t tagline_bounds = probe::bounds_in(tagline, row);
        // The tagline's right edge is the column's 496 px edge.
        EXPECT_EQ(tagline_bounds.origin.x + tagline_bounds.size.width, static_cast<float>(kColumnWidth));
        for (const probe::RunFace& face : probe::run_faces(gtk_label_get_layout(GTK_LABEL(tagline)))) {
            EXPECT_EQ(face.italic, c.italic) << face;
            EXPECT_EQ(face.weight, 400) << face;
        }
        expect_pinned_faces(row);

        // A real click on each button sends its action to the target.
        for (WharfButton* button : {primary, ghost}) {
            // (30, 18) is inside both buttons: 18 is half the 36 px height and 30 is less than
            // either ghost width; clicking in order makes `sent` list primary then ghost.
            Pointer::click(button->widget(), 30, 18);
        }
        EXPECT_EQ(sent, (std::vector<std::string>{std::string(c.values.primary_action), std::string(c.values.ghost_action)}));

        // The window is torn down before the test drops its own reference to the target.
        WindowTest::TearDown();
        g_object_unref(target);
    }
}

// With no target to send actions to, make_footer_row builds nothing and returns null.
TEST_F(WindowPiecesTest, AFooterRowNeedsATarget) {
    EXPECT_EQ(make_footer_row(kOnboardingRowValues, nullptr), nullptr);
}

}  // namespace
}  // namespace inkleaf::windows
