#include "utf8_text.h"

#include <algorithm>

namespace inkleaf {

Utf8Sequence leadingUtf8Sequence(std::string_view bytes) {
    const auto at = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
    const unsigned char lead = at(0);
    if (lead < 0x80) return {1, true, false};
    std::size_t need = 0;
    // The second byte's range also rules out overlong forms, surrogates and values
    // above U+10FFFF.
    unsigned char low = 0x80, high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        need = 1;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        need = 2;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        need = 3;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        return {1, false, false};
    }
    for (std::size_t k = 1; k <= need; ++k) {
        if (k >= bytes.size()) return {k, false, true};
        if (at(k) < low || at(k) > high) return {k, false, false};
        low = 0x80;
        high = 0xBF;
    }
    return {need + 1, true, false};
}

std::size_t characterCount(std::string_view text) {
    // Every byte that does not continue a sequence starts a character.
    return static_cast<std::size_t>(std::count_if(
        text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

}  // namespace inkleaf
