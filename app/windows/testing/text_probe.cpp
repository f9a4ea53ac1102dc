/*
 * Walks a Pango layout run by run and reports, in layout order, the family, weight and slant of
 * the font Pango actually chose for each run, with a count of that run's glyphs marked unknown,
 * meaning the chosen font had no glyph for the character.
 */
#include "text_probe.h"

namespace inkleaf::windows::probe {

std::ostream& operator<<(std::ostream& out, const RunFace& face) {
    return out << face.family << " " << face.weight << (face.italic ? " italic" : "") << " (" << face.unknown_glyphs
               << " unknown glyphs)";
}

std::vector<RunFace> run_faces(PangoLayout* layout) {
    std::vector<RunFace> faces;
    PangoLayoutIter* iter = pango_layout_get_iter(layout);
    do {
        PangoLayoutRun* run = pango_layout_iter_get_run_readonly(iter);
        if (run == nullptr) {
            continue;  // the end of a line
        }
        // The description is a fresh copy owned here, so it is freed once read; the family string
        // has already been copied into the std::string by then.
        PangoFontDescription* description = pango_font_describe(run->item->analysis.font);
        RunFace face;
        face.family = pango_font_description_get_family(description);
        face.weight = static_cast<int>(pango_font_description_get_weight(description));
        face.italic = pango_font_description_get_style(description) != PANGO_STYLE_NORMAL;
        pango_font_description_free(description);
        for (int i = 0; i < run->glyphs->num_glyphs; ++i) {
            if ((run->glyphs->glyphs[i].glyph & PANGO_GLYPH_UNKNOWN_FLAG) != 0) {
                ++face.unknown_glyphs;
            }
        }
        faces.push_back(face);
    } while (pango_layout_iter_next_run(iter));
    pango_layout_iter_free(iter);
    return faces;
}

}  // namespace inkleaf::windows::probe
