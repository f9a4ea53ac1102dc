// The windows' fonts: one pinned CJK family at fixed pixel sizes, so that text measures the same
// on every machine that has the family installed (Debian: fonts-noto-cjk, fonts-noto-cjk-extra).
#pragma once

#include <gtk/gtk.h>

namespace inkleaf::windows {

// The family every window text is set in, and its fixed-pitch sibling. The family has real
// Regular (400), Medium (500) and Bold (700) faces; it has no 600 face, so semibold text is drawn
// with Bold, the nearest heavier face. It has no italic face: italic text is slanted by the
// font renderer.
inline constexpr const char* kFontFamily = "Noto Sans CJK SC";
inline constexpr const char* kMonospacedFontFamily = "Noto Sans Mono CJK SC";

enum class FontWeight { Regular, Medium, Semibold };

// A font of the windows: a size in logical pixels, a weight, and optionally the fixed-pitch
// design or an italic slant.
struct WharfFont {
    double size_px = 13.0;
    FontWeight weight = FontWeight::Regular;
    bool monospaced = false;
    bool italic = false;

    static constexpr WharfFont system(double size_px, FontWeight weight) noexcept {
        return WharfFont{size_px, weight, false, false};
    }
    static constexpr WharfFont monospaced_system(double size_px, FontWeight weight) noexcept {
        return WharfFont{size_px, weight, true, false};
    }
    // The same font with the italic trait.
    constexpr WharfFont italicized() const noexcept { return WharfFont{size_px, weight, monospaced, true}; }

    friend constexpr bool operator==(const WharfFont&, const WharfFont&) = default;
};

// A new Pango description of the font, sized in device-independent pixels. The caller frees it
// with pango_font_description_free. Never null.
PangoFontDescription* font_description(const WharfFont& font);

// Sets the label's text font and text colour, each as an attribute over the whole text, so that
// the theme's label font and colour never show. Either can be changed again later on its own.
// A null label is ignored.
void style_label(GtkLabel* label, const WharfFont& font, const GdkRGBA& color);
void set_label_font(GtkLabel* label, const WharfFont& font);
void set_label_color(GtkLabel* label, const GdkRGBA& color);

// The text attributes for the font and colour: what style_label gives a label, for text that a
// widget lays out itself. The caller unrefs the list. Never null.
PangoAttrList* text_attributes(const WharfFont& font, const GdkRGBA& color);

}  // namespace inkleaf::windows
