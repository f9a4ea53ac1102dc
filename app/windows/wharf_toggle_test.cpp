/*
 * Drives the switch in a real window through the probe helpers, checking its geometry, colours per
 * state, pill shape, pointer presses, disabled behaviour, accessibility and callback replacement.
 * The fixture creates one switch in a 120 × 80 window. It installs a callback that counts calls
 * and records the value and checked state seen at that moment. Pixels are compared with theme
 * colours blended at the given opacity over the window background.
 */
#include "wharf_toggle.h"

#include <gtest/gtest.h>

#include "wharf_theme.h"
#include "x11_probe.h"

namespace inkleaf::windows {
namespace {

using probe::Capture;
using probe::EventCounter;
using probe::Pointer;
using probe::run_until;

// Half of the 26 px height: the row through the middle of both track and knob.
constexpr int kMiddleRow = 13;

// The check returns null when the state is TRUE, and otherwise an allocated message that has to be
// freed.
bool accessible_checked(WharfToggle* toggle) {
    char* mismatch = gtk_test_accessible_check_state(GTK_ACCESSIBLE(toggle->widget()), GTK_ACCESSIBLE_STATE_CHECKED,
                                                     GTK_ACCESSIBLE_TRISTATE_TRUE);
    const bool checked = mismatch == nullptr;
    g_free(mismatch);
    return checked;
}

class WharfToggleTest : public probe::WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        toggle_ = WharfToggle::create();
        // Reads through the fixture's pointer, so it records what the switch reports at the moment
        // of the call.
        toggle_->set_on_toggle([this] {
            ++calls_;
            seen_on_ = toggle_->is_on();
            seen_checked_ = accessible_checked(toggle_);
        });
        window_ = show_in_window(toggle_->widget(), 120, 80);
    }

    // What the switch shows: the knob's run of pixels along the middle row, and the track beside it.
    struct Picture {
        std::pair<int, int> knob;
        probe::Rgb track;
    };
    // When nothing can be captured, it records a failure and returns an empty picture, so the
    // callers' comparisons fail instead of dereferencing nothing.
    Picture picture(const GdkRGBA& knob, double opacity) {
        const std::optional<Capture> capture = Capture::of(toggle_->widget());
        if (!capture) {
            ADD_FAILURE() << "no capture";
            return {};
        }
        // The knob is located as the run of pixels matching its colour as blended at this opacity
        // over the window background.
        const std::pair<int, int> run =
            capture->run_of(probe::blend(knob, opacity, WharfTheme::windowBackground), kMiddleRow, 2);
        // The track is sampled at the end the knob is not at.
        const int track_x = run.first < WharfToggle::kWidth / 2 ? 38 : 6;
        return Picture{run, capture->at(track_x, kMiddleRow)};
    }

    WharfToggle* toggle_ = nullptr;
    GtkWindow* window_ = nullptr;
    int calls_ = 0;
    bool seen_on_ = false;
    bool seen_checked_ = false;
};

TEST_F(WharfToggleTest, EachStateDrawsItsColoursKnobAndOpacityAndAssignmentsNeverCallBack) {
    // The switch keeps its fixed 44 × 26 size inside the larger window.
    const graphene_rect_t bounds = probe::bounds_in(toggle_->widget());
    EXPECT_EQ(bounds.size.width, 44.0f);
    EXPECT_EQ(bounds.size.height, 26.0f);
    EXPECT_FALSE(toggle_->is_on());
    EXPECT_TRUE(toggle_->is_enabled_toggle());

    struct Case {
        bool on;
        bool enabled;
        GdkRGBA track;
        GdkRGBA knob;
        int knob_x;
        double opacity;
    };
    // In this order each step changes one property (the last but one assigns a value already held).
    const Case cases[] = {
        {false, true, WharfTheme::toggleOffTrack, WharfTheme::toggleOffKnob, 3, 1.0},
        {true, true, WharfTheme::lampYellow, WharfTheme::onLamp, 21, 1.0},
        {true, false, WharfTheme::lampYellow, WharfTheme::onLamp, 21, 0.4},
        {false, false, WharfTheme::toggleOffTrack, WharfTheme::toggleOffKnob, 3, 0.4},
        {false, false, WharfTheme::toggleOffTrack, WharfTheme::toggleOffKnob, 3, 0.4},
        {false, true, WharfTheme::toggleOffTrack, WharfTheme::toggleOffKnob, 3, 1.0},
    };
    // Both setters run at every step, so at least one of them reassigns an unchanged value, which
    // must still redraw and not call back.
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "on " << c.on << ", enabled " << c.enabled);
        toggle_->set_on(c.on);
        toggle_->set_enabled_toggle(c.enabled);
        EXPECT_EQ(toggle_->is_on(), c.on);

        const graphene_rect_t knob = toggle_->knob_frame();
        // 21 is 44 - 20 - 3 when on and 3 when off; the y of 3 is (26 - 20) / 2.
        EXPECT_EQ(knob.origin.x, static_cast<float>(c.knob_x));
        EXPECT_EQ(knob.origin.y, 3.0f);
        EXPECT_EQ(knob.size.width, 20.0f);

        const Picture shown = picture(c.knob, c.opacity);
        // The knob's widest row spans its 20 px, give or take the anti-aliased edge pixel.
        EXPECT_NEAR(shown.knob.first, c.knob_x, 1);
        EXPECT_NEAR(shown.knob.second, c.knob_x + 20, 1);
        // Blending at 0.4 may round either way by one.
        EXPECT_TRUE(probe::near(shown.track, probe::blend(c.track, c.opacity, WharfTheme::windowBackground), 1))
            << shown.track;
        EXPECT_EQ(accessible_checked(toggle_), c.on);
    }
    // Twelve assignments, and none called back.
    EXPECT_EQ(calls_, 0);
}

TEST_F(WharfToggleTest, TheTrackIsAPill) {
    const std::optional<Capture> capture = Capture::of(toggle_->widget());
    ASSERT_TRUE(capture);
    const probe::Rgb ground = probe::rgb(WharfTheme::windowBackground);
    const probe::Rgb track = probe::rgb(WharfTheme::toggleOffTrack);
    // Corners cut by the 13 px radius; the ends' middles and the long edges filled.
    for (const auto& [x, y] : {std::pair{0, 0}, {43, 0}, {0, 25}, {43, 25}}) {
        EXPECT_EQ(capture->at(x, y), ground) << x << "," << y;
    }
    // One pixel in from each end on the middle row lies inside the rounded ends.
    EXPECT_EQ(capture->at(42, 13), track);
    EXPECT_EQ(capture->at(1, 13), track);
    // At x = 30, past the 13 px curve, the top and bottom rows are straight edge and fully filled.
    EXPECT_EQ(capture->at(30, 0), track);
    EXPECT_EQ(capture->at(30, 25), track);
}

TEST_F(WharfToggleTest, ARealPressFlipsTheSwitchBeforeTheReleaseAndCallsBackOnce) {
    EventCounter events(window_);
    // The test waits for the motion to arrive so that the following press lands on the switch's
    // centre.
    Pointer::move_to(toggle_->widget(), 22, kMiddleRow);
    ASSERT_TRUE(run_until([&] { return events.motions() > 0; }));

    Pointer::press();
    // The test waits on the call count, not the release, which shows that the flip happens on the
    // press.
    ASSERT_TRUE(run_until([&] { return calls_ == 1; }));
    EXPECT_TRUE(toggle_->is_on());
    // The callback already saw the new value and the new state.
    EXPECT_TRUE(seen_on_);
    EXPECT_TRUE(seen_checked_);
    // Drawn on before the button comes up.
    Picture shown = picture(WharfTheme::onLamp, 1.0);
    EXPECT_NEAR(shown.knob.first, 21, 1);
    EXPECT_EQ(shown.track, probe::rgb(WharfTheme::lampYellow));

    Pointer::release();
    ASSERT_TRUE(run_until([&] { return events.releases() == 1; }));
    // After the release and another frame the count is still 1, so releasing neither flips the
    // switch nor calls back.
    ASSERT_TRUE(probe::wait_for_frame(window_));
    EXPECT_EQ(calls_, 1);
    EXPECT_TRUE(toggle_->is_on());

    // A second press flips it back, and the callback sees off and unchecked.
    Pointer::press();
    ASSERT_TRUE(run_until([&] { return calls_ == 2; }));
    EXPECT_FALSE(toggle_->is_on());
    EXPECT_FALSE(seen_on_);
    EXPECT_FALSE(seen_checked_);
    Pointer::release();
    ASSERT_TRUE(run_until([&] { return events.releases() == 2; }));
    shown = picture(WharfTheme::toggleOffKnob, 1.0);
    EXPECT_NEAR(shown.knob.first, 3, 1);
    EXPECT_EQ(shown.track, probe::rgb(WharfTheme::toggleOffTrack));
}

TEST_F(WharfToggleTest, ADisabledSwitchIgnoresRealClicksAndStillShowsItsValue) {
    EventCounter events(window_);
    Pointer::move_to(toggle_->widget(), 22, kMiddleRow);
    ASSERT_TRUE(run_until([&] { return events.motions() > 0; }));
    // Both values are tried, to show that a disabled switch keeps either value and draws it
    // dimmed.
    for (const bool on : {false, true}) {
        SCOPED_TRACE(on ? "on" : "off");
        toggle_->set_on(on);
        toggle_->set_enabled_toggle(false);
        const int presses = events.presses();
        Pointer::press();
        Pointer::release();
        ASSERT_TRUE(run_until([&] { return events.releases() == presses + 1; }));

        EXPECT_EQ(toggle_->is_on(), on);
        EXPECT_FALSE(toggle_->is_enabled_toggle());
        EXPECT_EQ(accessible_checked(toggle_), on);
        const GdkRGBA& knob = on ? WharfTheme::onLamp : WharfTheme::toggleOffKnob;
        const GdkRGBA& track = on ? WharfTheme::lampYellow : WharfTheme::toggleOffTrack;
        const Picture shown = picture(knob, 0.4);
        // Disabled, the knob still sits at 21 when on and 3 when off; only the opacity differs.
        EXPECT_NEAR(shown.knob.first, on ? 21 : 3, 1);
        EXPECT_TRUE(probe::near(shown.track, probe::blend(track, 0.4, WharfTheme::windowBackground), 1))
            << shown.track;
    }
    EXPECT_EQ(calls_, 0);
}

TEST_F(WharfToggleTest, IsAnAccessibleCheckboxWithoutALabel) {
    GtkAccessible* accessible = GTK_ACCESSIBLE(toggle_->widget());
    EXPECT_TRUE(gtk_test_accessible_has_role(accessible, GTK_ACCESSIBLE_ROLE_CHECKBOX));
    EXPECT_FALSE(gtk_test_accessible_has_property(accessible, GTK_ACCESSIBLE_PROPERTY_LABEL));
    EXPECT_FALSE(accessible_checked(toggle_));
    toggle_->set_on(true);
    EXPECT_TRUE(accessible_checked(toggle_));
}

// The first callback replaces itself while it runs; handle_press calls a copy, so the running
// function is not destroyed mid-call.
TEST_F(WharfToggleTest, ACallbackMayReplaceItselfAndAnEmptyOneRemovesIt) {
    int replaced_calls = 0;
    toggle_->set_on_toggle([&] {
        ++calls_;
        toggle_->set_on_toggle([&] { ++replaced_calls; });
    });
    EventCounter events(window_);
    Pointer::move_to(toggle_->widget(), 22, kMiddleRow);
    // Click 1 runs the original and installs the replacement, click 2 runs the replacement, and
    // click 3 runs nothing after removal; the three flips leave the switch on.
    for (int click = 1; click <= 3; ++click) {
        if (click == 3) {
            toggle_->set_on_toggle({});
        }
        Pointer::press();
        Pointer::release();
        ASSERT_TRUE(run_until([&] { return events.releases() == click; }));
    }
    EXPECT_EQ(calls_, 1);
    EXPECT_EQ(replaced_calls, 1);
    EXPECT_TRUE(toggle_->is_on());
}

}  // namespace
}  // namespace inkleaf::windows
