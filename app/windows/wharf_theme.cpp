/*
 * Converts a GDK colour into a CSS colour literal, clamping each channel to 0..1 and rounding it
 * to one of 256 byte levels first.
 */
#include "wharf_theme.h"

#include <cmath>
#include <cstdio>

namespace inkleaf::windows {

namespace {

int to_byte(float channel) {
    const double clamped = std::fmin(1.0, std::fmax(0.0, static_cast<double>(channel)));
    // Rounds half away from zero: a channel of 0.5 gives lround(127.5) = 128, and 1.2 saturates to
    // 255.
    return static_cast<int>(std::lround(clamped * 255.0));
}

}  // namespace

std::string css_color(const GdkRGBA& color) {
    char text[48];
    if (color.alpha >= 1.0f) {
        std::snprintf(text, sizeof text, "#%02x%02x%02x", to_byte(color.red), to_byte(color.green),
                      to_byte(color.blue));
    } else {
        // Alpha is below 1 here and is clamped only from below, then printed with three decimals.
        std::snprintf(text, sizeof text, "rgba(%d,%d,%d,%.3f)", to_byte(color.red), to_byte(color.green),
                      to_byte(color.blue), static_cast<double>(std::fmax(0.0f, color.alpha)));
    }
    return text;
}

}  // namespace inkleaf::windows
