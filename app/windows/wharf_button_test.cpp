/*
 * GoogleTest cases that show the button in a real window and check it through pixel captures,
 * synthetic pointer input and accessibility queries. The fixture builds a simple action group with
 * one parameterless action, "press", whose activations are counted. show_button places a button
 * targeting it, at least 132 px wide and start-aligned, in a 200×80 window. Picture reads the
 * background at a clear spot and the title's ink, which the tests compare against the theme
 * colours in each state. Tests that loop over colour sets call WindowTest::TearDown at the end of
 * each pass before the next button is shown.
 */
#include "wharf_button.h"

#include <gtest/gtest.h>

#include <cmath>

#include "text_probe.h"
#include "wharf_font.h"
#include "wharf_theme.h"
#include "x11_probe.h"

namespace inkleaf::windows {
namespace {

using probe::Capture;
using probe::EventCounter;
using probe::Pointer;
using probe::Rgb;
using probe::run_until;

// Six full-width characters; at 14 px they measure 84 px, as the last test checks.
constexpr const char* kTitle = "打开设置文件";
// Leaves 24 px on each side of the 84 px title, from floor((132 - 84) / 2).
constexpr int kWidth = 132;
// A point of the background clear of the title and of the border.
constexpr int kGroundX = 5;
// x = 5 lies past the 1 px border and left of the title, which starts at x = 24. y = 18 is
// mid-height, clear of the 8 px corner arcs, which only reach y < 8 and y > 28.
constexpr int kGroundY = 18;

// The primary set has no border, so its edge pixels show the background.
const WharfButtonColors kPrimary{WharfTheme::lampYellow, WharfTheme::lampYellowHover, WharfTheme::lampYellowPressed,
                                 WharfTheme::onLamp, std::nullopt};
// The ghost set has a border, and a normal background that the shown() helper maps to the window
// colour.
const WharfButtonColors kGhost{kClearColor, WharfTheme::ghostHover, WharfTheme::ghostPressed, WharfTheme::textStep,
                               WharfTheme::border};

// What a clear background shows: the window beneath.
Rgb shown(const GdkRGBA& background) {
    // Only an alpha of exactly 0 counts as clear; any other background is compared as its own RGB.
    return background.alpha == 0.0f ? probe::rgb(WharfTheme::windowBackground) : probe::rgb(background);
}

class WharfButtonTest : public probe::WindowTest {
protected:
    // The action map holds its own reference to the action, so the local one is dropped at once.
    void SetUp() override {
        WindowTest::SetUp();
        actions_ = g_simple_action_group_new();
        GSimpleAction* press = g_simple_action_new("press", nullptr);
        g_signal_connect_swapped(press, "activate", G_CALLBACK(+[](int* count) { ++*count; }), &activations_);
        g_action_map_add_action(G_ACTION_MAP(actions_), G_ACTION(press));
        g_object_unref(press);
    }
    // The window goes first, so no button still holds the action group when the fixture's
    // reference is dropped.
    void TearDown() override {
        WindowTest::TearDown();
        g_object_unref(actions_);
    }

    // The caller gets a pointer only; the window's widget tree owns the button.
    WharfButton* show_button(const WharfButtonColors& colors, int min_width = kWidth) {
        WharfButton* button = WharfButton::create(kTitle, G_ACTION_GROUP(actions_), "press", colors);
        gtk_widget_set_size_request(button->widget(), min_width, -1);
        // As in a row: the button gets its own width, not the window's.
        gtk_widget_set_halign(button->widget(), GTK_ALIGN_START);
        window_ = show_in_window(button->widget(), 200, 80);
        return button;
    }

    // The background at a clear spot, and the ink of the title (the pixel farthest from it).
    struct Picture {
        Rgb ground;
        Rgb title;
    };
    // A failed capture records a test failure and returns a default Picture, so the calling test
    // goes on and fails its comparisons.
    Picture picture(WharfButton* button) {
        const std::optional<Capture> capture = Capture::of(button->widget());
        if (!capture) {
            ADD_FAILURE() << "no capture";
            return {};
        }
        const Rgb ground = capture->at(kGroundX, kGroundY);
        return Picture{ground, capture->farthest_from(ground, 20, 4, capture->width() - 40, 28)};
    }

    GSimpleActionGroup* actions_ = nullptr;
    GtkWindow* window_ = nullptr;
    int activations_ = 0;
};

// A minimum width of -1 clears the size request, so the width comes from measure alone.
TEST_F(WharfButtonTest, Is36HighAndExactlyAsWideAsItsTitle) {
    WharfButton* button = show_button(kGhost, -1);
    const graphene_rect_t bounds = probe::bounds_in(button->widget());
    EXPECT_EQ(bounds.size.height, 36.0f);
    PangoLayout* layout = button->create_title_layout();
    PangoRectangle logical;
    pango_layout_get_pixel_extents(layout, nullptr, &logical);
    g_object_unref(layout);
    EXPECT_EQ(bounds.size.width, static_cast<float>(logical.width)) << "no insets around the title";
}

// Runs once per colour set; edge pixels must equal the border colour when one is given, and the
// background otherwise.
TEST_F(WharfButtonTest, HasA1pxBorderOnlyWhenGivenOneAndRoundedCorners) {
    struct Case {
        const char* name;
        WharfButtonColors colors;
    };
    for (const Case& c : {Case{"primary", kPrimary}, Case{"ghost", kGhost}}) {
        SCOPED_TRACE(c.name);
        WharfButton* button = show_button(c.colors);
        const std::optional<Capture> capture = Capture::of(button->widget());
        ASSERT_TRUE(capture);
        const Rgb ground = shown(c.colors.normal_background);
        const Rgb edge = c.colors.border ? probe::rgb(*c.colors.border) : ground;
        const int right = capture->width() - 1;
        const int bottom = capture->height() - 1;
        // Left, right, top and bottom edges, away from the corners and the title.
        EXPECT_EQ(capture->at(0, 18), edge);
        EXPECT_EQ(capture->at(right, 18), edge);
        EXPECT_EQ(capture->at(20, 0), edge);
        EXPECT_EQ(capture->at(20, bottom), edge);
        // One pixel in, the background.
        EXPECT_EQ(capture->at(1, 18), ground);
        EXPECT_EQ(capture->at(right - 1, 18), ground);
        EXPECT_EQ(capture->at(20, 1), ground);
        // The 8 px corners are cut: the window shows there.
        EXPECT_EQ(capture->at(0, 0), probe::rgb(WharfTheme::windowBackground));
        EXPECT_EQ(capture->at(right, bottom), probe::rgb(WharfTheme::windowBackground));
        WindowTest::TearDown();
    }
}

// One real pointer sequence per colour set: normal, hover, pressed, a release that sends once,
// then normal again. The title's ink is checked in every state.
TEST_F(WharfButtonTest, RealPointerShowsHoverPressedAndNormalAndTheTitleNeverChanges) {
    for (const WharfButtonColors& colors : {kPrimary, kGhost}) {
        WharfButton* button = show_button(colors);
        EventCounter events(window_);
        const Rgb title = probe::rgb(colors.title);

        Picture now = picture(button);
        EXPECT_EQ(now.ground, shown(colors.normal_background));
        EXPECT_TRUE(probe::near(now.title, title, 2)) << now.title;

        Pointer::move_to(button->widget(), 60, 18);
        ASSERT_TRUE(run_until([&] { return button->is_hovering(); }));
        now = picture(button);
        EXPECT_EQ(now.ground, shown(colors.hover_background));
        EXPECT_TRUE(probe::near(now.title, title, 2)) << now.title;

        Pointer::press();
        ASSERT_TRUE(run_until([&] { return button->is_pressing(); }));
        now = picture(button);
        EXPECT_EQ(now.ground, shown(colors.pressed_background));
        EXPECT_TRUE(probe::near(now.title, title, 2)) << now.title;
        EXPECT_EQ(activations_, 0) << "nothing is sent before the release";

        const int activations = activations_;
        Pointer::release();
        // The wait is on the window's release count rather than on button state, since the state
        // alone cannot show that the release has been handled.
        ASSERT_TRUE(run_until([&] { return events.releases() == 1; }));
        EXPECT_EQ(activations_, activations + 1);
        EXPECT_FALSE(button->is_pressing());
        EXPECT_TRUE(button->is_hovering());
        EXPECT_EQ(picture(button).ground, shown(colors.hover_background));

        // Moving the pointer away must drop hover and bring back the normal background.
        Pointer::park();
        ASSERT_TRUE(run_until([&] { return !button->is_hovering(); }));
        now = picture(button);
        EXPECT_EQ(now.ground, shown(colors.normal_background));
        EXPECT_TRUE(probe::near(now.title, title, 2)) << now.title;

        // Reset so the next pass's "before the release" check starts from zero.
        activations_ = 0;
        WindowTest::TearDown();
    }
}

TEST_F(WharfButtonTest, LeavingDuringAClickClearsThePressAndOnlyAReleaseOverTheButtonSends) {
    WharfButton* button = show_button(kPrimary);
    EventCounter events(window_);
    GtkWidget* widget = button->widget();

    // Press, leave, release outside: normal at once, nothing sent.
    Pointer::move_to(widget, 60, 18);
    ASSERT_TRUE(run_until([&] { return button->is_hovering(); }));
    Pointer::press();
    ASSERT_TRUE(run_until([&] { return button->is_pressing(); }));
    // y = 60 is below the 36 px button, so motion during the click clears both flags.
    Pointer::move_to(widget, 60, 60);
    ASSERT_TRUE(run_until([&] { return !button->is_hovering(); }));
    EXPECT_FALSE(button->is_pressing());
    // The primary set's normal colour shows at once, not after the release.
    EXPECT_EQ(picture(button).ground, probe::rgb(WharfTheme::lampYellow));
    Pointer::release();
    ASSERT_TRUE(run_until([&] { return events.releases() == 1; }));
    EXPECT_EQ(activations_, 0);

    // Press, leave, come back, release over the button: hover (the press stays cleared), one send.
    Pointer::move_to(widget, 60, 18);
    ASSERT_TRUE(run_until([&] { return button->is_hovering(); }));
    Pointer::press();
    ASSERT_TRUE(run_until([&] { return button->is_pressing(); }));
    // y = -20 is above the button; then x = 70, y = 18 brings the pointer back inside.
    Pointer::move_to(widget, 60, -20);
    ASSERT_TRUE(run_until([&] { return !button->is_hovering(); }));
    Pointer::move_to(widget, 70, 18);
    ASSERT_TRUE(run_until([&] { return button->is_hovering(); }));
    // Only press_began sets pressing_, so re-entering during the click shows hover, not pressed.
    EXPECT_FALSE(button->is_pressing());
    EXPECT_EQ(picture(button).ground, probe::rgb(WharfTheme::lampYellowHover));
    Pointer::release();
    ASSERT_TRUE(run_until([&] { return events.releases() == 2; }));
    EXPECT_EQ(activations_, 1);
}

// A null target and an invalid action name are each rejected at creation.
TEST_F(WharfButtonTest, SendsOnlyToAnEnabledParameterlessActionOfItsTarget) {
    EXPECT_EQ(WharfButton::create(kTitle, nullptr, "press", kPrimary), nullptr);
    EXPECT_EQ(WharfButton::create(kTitle, G_ACTION_GROUP(actions_), "not an action name", kPrimary), nullptr);

    // Disabled, but counted separately, to show its handler never runs.
    GSimpleAction* disabled = g_simple_action_new("disabled", nullptr);
    g_simple_action_set_enabled(disabled, FALSE);
    g_action_map_add_action(G_ACTION_MAP(actions_), G_ACTION(disabled));
    int disabled_activations = 0;
    g_signal_connect_swapped(disabled, "activate", G_CALLBACK(+[](int* count) { ++*count; }), &disabled_activations);
    g_object_unref(disabled);

    GtkWidget* row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
    // The action "missing" is never added to the group, yet create accepts the name.
    WharfButton* missing = WharfButton::create("完成", G_ACTION_GROUP(actions_), "missing", kPrimary);
    WharfButton* off = WharfButton::create("重新载入", G_ACTION_GROUP(actions_), "disabled", kPrimary);
    gtk_box_append(GTK_BOX(row), missing->widget());
    gtk_box_append(GTK_BOX(row), off->widget());
    window_ = show_in_window(row, 200, 80);
    for (WharfButton* button : {missing, off}) {
        // (10, 18) lies inside each button, so only the action checks in press_ended stop the
        // send.
        Pointer::click(button->widget(), 10, 18);
    }
    EXPECT_EQ(disabled_activations, 0);
    EXPECT_EQ(activations_, 0);
}

TEST_F(WharfButtonTest, IsAnAccessibleButtonLabelledWithItsTitle) {
    WharfButton* button = show_button(kGhost);
    GtkAccessible* accessible = GTK_ACCESSIBLE(button->widget());
    EXPECT_TRUE(gtk_test_accessible_has_role(accessible, GTK_ACCESSIBLE_ROLE_BUTTON));
    char* mismatch = gtk_test_accessible_check_property(accessible, GTK_ACCESSIBLE_PROPERTY_LABEL, kTitle);
    EXPECT_EQ(mismatch, nullptr) << mismatch;
    g_free(mismatch);
}

// Every run must come from the pinned family at weight 500, Medium, with no glyph missing.
TEST_F(WharfButtonTest, TheChineseTitleIsSetInThePinnedFamilysMediumFace) {
    WharfButton* button = show_button(kPrimary);
    PangoLayout* layout = button->create_title_layout();
    EXPECT_EQ(pango_layout_get_unknown_glyphs_count(layout), 0);
    const std::vector<probe::RunFace> faces = probe::run_faces(layout);
    ASSERT_FALSE(faces.empty());
    for (const probe::RunFace& face : faces) {
        EXPECT_EQ(face.family, kFontFamily) << face;
        EXPECT_EQ(face.weight, 500) << face;
        EXPECT_EQ(face.unknown_glyphs, 0) << face;
    }
    // 14 px glyphs: six full-width characters take 84 px.
    PangoRectangle logical;
    pango_layout_get_pixel_extents(layout, nullptr, &logical);
    // 6 characters × 14 px = 84.
    EXPECT_EQ(logical.width, 84);
    g_object_unref(layout);
}

}  // namespace
}  // namespace inkleaf::windows
