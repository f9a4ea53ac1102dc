// The fixed palette of the preferences and setup windows: a dark ground with lamp-yellow accents.
#pragma once

#include <gdk/gdk.h>

#include <cstdint>
#include <string>

namespace inkleaf::windows {

// An opaque sRGB colour whose channels are the given integers over 255.
constexpr GdkRGBA srgb(std::uint8_t red, std::uint8_t green, std::uint8_t blue) noexcept {
    // Divided in double precision, then stored in GDK's float channels; every k / 255 survives
    // the round trip, so a colour renders as exactly the integers it was made from.
    return GdkRGBA{static_cast<float>(red / 255.0), static_cast<float>(green / 255.0),
                   static_cast<float>(blue / 255.0), 1.0f};
}

// The palette: a namespace of 18 named colours. Each is a compile-time constant, so it exists
// exactly once in the process, is the same object on every read and never changes.
struct WharfTheme {
    WharfTheme() = delete;

    static constexpr GdkRGBA windowBackground = srgb(19, 26, 38);
    static constexpr GdkRGBA cardBackground = srgb(27, 36, 52);
    static constexpr GdkRGBA pathField = srgb(16, 22, 31);
    static constexpr GdkRGBA border = srgb(42, 53, 71);
    static constexpr GdkRGBA divider = srgb(35, 46, 65);
    // Also the switch's track when it is on.
    static constexpr GdkRGBA lampYellow = srgb(240, 178, 78);
    static constexpr GdkRGBA lampYellowHover = srgb(255, 196, 100);
    static constexpr GdkRGBA lampYellowPressed = srgb(217, 156, 62);
    // Also the switch's knob when it is on.
    static constexpr GdkRGBA onLamp = srgb(58, 38, 5);
    static constexpr GdkRGBA badgeBackground = srgb(36, 30, 18);
    // The switch's track and knob when it is off.
    static constexpr GdkRGBA toggleOffTrack = srgb(39, 49, 63);
    static constexpr GdkRGBA toggleOffKnob = srgb(124, 136, 155);
    static constexpr GdkRGBA textPrimary = srgb(242, 237, 227);
    static constexpr GdkRGBA textStep = srgb(217, 223, 233);
    static constexpr GdkRGBA textSecondary = srgb(147, 160, 180);
    static constexpr GdkRGBA textFaint = srgb(92, 104, 120);
    static constexpr GdkRGBA ghostHover = srgb(32, 43, 61);
    static constexpr GdkRGBA ghostPressed = srgb(24, 33, 49);
};

// Fully transparent: a background that shows whatever lies beneath (the ghost button's rest state).
inline constexpr GdkRGBA kClearColor{0.0f, 0.0f, 0.0f, 0.0f};

// The colour as a CSS literal: "#rrggbb" when opaque, else "rgba(r,g,b,a)". The window style
// sheet is written from the palette through this, so no colour is spelled twice.
std::string css_color(const GdkRGBA& color);

}  // namespace inkleaf::windows
