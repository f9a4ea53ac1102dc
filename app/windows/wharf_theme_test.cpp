/*
 * Checks that every palette colour is opaque and, drawn in a real window, captures back as exactly
 * the bytes it was built from. One 10 × 10 swatch per colour sits side by side in a single row.
 * The row is shown once, and then each swatch is captured and sampled on its own.
 */
#include "wharf_theme.h"

#include <gtest/gtest.h>

#include "wharf_box.h"
#include "x11_probe.h"

namespace inkleaf::windows {
namespace {

class WharfThemeTest : public probe::WindowTest {};

TEST_F(WharfThemeTest, EveryColourRendersAsExactlyItsBytes) {
    struct Case {
        const char* name;
        GdkRGBA color;
        probe::Rgb bytes;
    };
    // The expected bytes are written out again rather than read from the palette, so changing a
    // constant fails here until both agree.
    const Case cases[] = {
        {"windowBackground", WharfTheme::windowBackground, {19, 26, 38}},
        {"cardBackground", WharfTheme::cardBackground, {27, 36, 52}},
        {"pathField", WharfTheme::pathField, {16, 22, 31}},
        {"border", WharfTheme::border, {42, 53, 71}},
        {"divider", WharfTheme::divider, {35, 46, 65}},
        {"lampYellow", WharfTheme::lampYellow, {240, 178, 78}},
        {"lampYellowHover", WharfTheme::lampYellowHover, {255, 196, 100}},
        {"lampYellowPressed", WharfTheme::lampYellowPressed, {217, 156, 62}},
        {"onLamp", WharfTheme::onLamp, {58, 38, 5}},
        {"badgeBackground", WharfTheme::badgeBackground, {36, 30, 18}},
        {"toggleOffTrack", WharfTheme::toggleOffTrack, {39, 49, 63}},
        {"toggleOffKnob", WharfTheme::toggleOffKnob, {124, 136, 155}},
        {"textPrimary", WharfTheme::textPrimary, {242, 237, 227}},
        {"textStep", WharfTheme::textStep, {217, 223, 233}},
        {"textSecondary", WharfTheme::textSecondary, {147, 160, 180}},
        {"textFaint", WharfTheme::textFaint, {92, 104, 120}},
        {"ghostHover", WharfTheme::ghostHover, {32, 43, 61}},
        {"ghostPressed", WharfTheme::ghostPressed, {24, 33, 49}},
    };
    GtkWidget* row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
    std::vector<GtkWidget*> swatches;
    for (const Case& c : cases) {
        EXPECT_EQ(c.color.alpha, 1.0f) << c.name;
        // A box with corner radius 0 and no border, so the sampled pixel shows only the fill
        // colour.
        GtkWidget* swatch = WharfBox::create(c.color, 0.0, std::nullopt)->widget();
        gtk_widget_set_size_request(swatch, 10, 10);
        gtk_box_append(GTK_BOX(row), swatch);
        swatches.push_back(swatch);
    }
    show_in_window(row, 200, 20);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const std::optional<probe::Capture> capture = probe::Capture::of(swatches[i]);
        ASSERT_TRUE(capture);
        // (5, 5) is the middle of the 10 px swatch, away from any edge where neighbouring swatches
        // or the background could blend in.
        EXPECT_EQ(capture->at(5, 5), cases[i].bytes) << cases[i].name;
    }
}

}  // namespace
}  // namespace inkleaf::windows
