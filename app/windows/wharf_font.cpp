/*
 * Turns WharfFont values into Pango font descriptions and whole-text attribute lists, and applies
 * them to GtkLabels. font_description is the base that font_attribute wraps. text_attributes pairs
 * that font with a colour attribute for widgets that lay out text themselves. style_label replaces
 * a label's whole list, while set_label_font and set_label_color swap a single attribute in a copy
 * of the existing list.
 */
#include "wharf_font.h"

#include <cmath>

namespace inkleaf::windows {

namespace {

PangoWeight pango_weight(FontWeight weight) {
    switch (weight) {
    case FontWeight::Regular:
        return PANGO_WEIGHT_NORMAL;
    case FontWeight::Medium:
        return PANGO_WEIGHT_MEDIUM;
    case FontWeight::Semibold:
        return PANGO_WEIGHT_SEMIBOLD;
    }
    // Reached only for a value outside the enumerators.
    return PANGO_WEIGHT_NORMAL;
}

// Clamps to [0, 1] and scales to 16 bits; 0.5 gives lround(32767.5) = 32768. Alpha is not carried,
// since a foreground attribute holds RGB only.
guint16 channel16(float channel) {
    const double clamped = std::fmin(1.0, std::fmax(0.0, static_cast<double>(channel)));
    return static_cast<guint16>(std::lround(clamped * 65535.0));
}

// Attributes over the whole text, whatever it becomes later.
PangoAttribute* whole_text(PangoAttribute* attribute) {
    attribute->start_index = PANGO_ATTR_INDEX_FROM_TEXT_BEGINNING;
    attribute->end_index = PANGO_ATTR_INDEX_TO_TEXT_END;
    return attribute;
}

PangoAttribute* font_attribute(const WharfFont& font) {
    PangoFontDescription* description = font_description(font);
    PangoAttribute* attribute = pango_attr_font_desc_new(description);
    pango_font_description_free(description);
    return whole_text(attribute);
}

PangoAttribute* color_attribute(const GdkRGBA& color) {
    return whole_text(pango_attr_foreground_new(channel16(color.red), channel16(color.green), channel16(color.blue)));
}

// Replaces one attribute of the label's list, keeping the others.
void change_label_attribute(GtkLabel* label, PangoAttribute* attribute) {
    // The label's list is copied rather than changed in place, and pango_attr_list_change replaces
    // the same-type attribute over the range while keeping the others.
    PangoAttrList* current = gtk_label_get_attributes(label);
    PangoAttrList* list = current != nullptr ? pango_attr_list_copy(current) : pango_attr_list_new();
    pango_attr_list_change(list, attribute);
    gtk_label_set_attributes(label, list);
    pango_attr_list_unref(list);
}

}  // namespace

PangoFontDescription* font_description(const WharfFont& font) {
    PangoFontDescription* description = pango_font_description_new();
    pango_font_description_set_family(description, font.monospaced ? kMonospacedFontFamily : kFontFamily);
    pango_font_description_set_weight(description, pango_weight(font.weight));
    pango_font_description_set_style(description, font.italic ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL);
    // Absolute size: pixels, not points, so the display's resolution setting cannot scale it.
    pango_font_description_set_absolute_size(description, font.size_px * PANGO_SCALE);
    return description;
}

PangoAttrList* text_attributes(const WharfFont& font, const GdkRGBA& color) {
    PangoAttrList* list = pango_attr_list_new();
    pango_attr_list_insert(list, font_attribute(font));
    pango_attr_list_insert(list, color_attribute(color));
    return list;
}

void style_label(GtkLabel* label, const WharfFont& font, const GdkRGBA& color) {
    if (label == nullptr) {
        return;
    }
    // The label's earlier attributes are all dropped; the new list holds only font and colour.
    PangoAttrList* list = text_attributes(font, color);
    gtk_label_set_attributes(label, list);
    pango_attr_list_unref(list);
}

void set_label_font(GtkLabel* label, const WharfFont& font) {
    if (label != nullptr) {
        change_label_attribute(label, font_attribute(font));
    }
}

void set_label_color(GtkLabel* label, const GdkRGBA& color) {
    if (label != nullptr) {
        change_label_attribute(label, color_attribute(color));
    }
}

}  // namespace inkleaf::windows
