/*
 * Decodes, encodes and checks UTF-8 one scalar value at a time. decode_next is the one decoder
 * behind validation, sanitizing, counting and trimming, so these functions agree on where each
 * character ends and on U+FFFD for bad bytes. sanitize copies input that is_valid accepts and
 * otherwise re-encodes each decoded value through append. No state is shared between calls.
 */
#include "utf8.h"

namespace ime_core::utf8 {

char32_t decode_next(std::string_view text, std::size_t& pos) noexcept {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(pos);
    if (lead < 0x80) {
        ++pos;
        return lead;
    }
    std::size_t need = 0;
    char32_t cp = 0;
    // Bounds for the second byte exclude overlong forms and surrogates up front.
    unsigned char lo = 0x80, hi = 0xBF;
    // C0 and C1 are left out because they could only start overlong two-byte forms; they fall to
    // the one-byte replacement below.
    if (lead >= 0xC2 && lead <= 0xDF) {
        need = 1;
        cp = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        need = 2;
        cp = lead & 0x0F;
        // With E0 the second byte must be at least A0, so an overlong form such as E0 80 80 is
        // rejected.
        if (lead == 0xE0) lo = 0xA0;
        // With ED the second byte stops at 9F, which keeps the surrogates U+D800 to U+DFFF out.
        if (lead == 0xED) hi = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        need = 3;
        cp = lead & 0x07;
        // F0 needs a second byte of at least 90 to rule out overlong four-byte forms, and F4 caps
        // it at 8F so nothing above U+10FFFF decodes.
        if (lead == 0xF0) lo = 0x90;
        if (lead == 0xF4) hi = 0x8F;
    } else {
        ++pos;
        return kReplacement;
    }
    std::size_t i = pos + 1;
    for (std::size_t k = 0; k < need; ++k, ++i) {
        if (i >= text.size()) {
            // A truncated sequence consumes the rest of the text: "\xE2\x82" at the end gives one
            // U+FFFD and advances pos by two.
            pos = i;
            return kReplacement;
        }
        const unsigned char b = byte(i);
        const unsigned char min = (k == 0) ? lo : 0x80;
        const unsigned char max = (k == 0) ? hi : 0xBF;
        if (b < min || b > max) {
            // pos stops before the offending byte so it is decoded again as a lead: "\xE2A" gives
            // U+FFFD, then 'A'.
            pos = i;
            return kReplacement;
        }
        // For E2 82 AC: cp starts at 0x2, becomes 0x82, then 0x20AC.
        cp = (cp << 6) | (b & 0x3F);
    }
    pos = i;
    return cp;
}

void append(std::string& out, char32_t ch) {
    if ((ch >= 0xD800 && ch <= 0xDFFF) || ch > 0x10FFFF) ch = kReplacement;
    if (ch < 0x80) {
        out.push_back(static_cast<char>(ch));
    } else if (ch < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (ch >> 6)));
        out.push_back(static_cast<char>(0x80 | (ch & 0x3F)));
    } else if (ch < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (ch >> 12)));
        out.push_back(static_cast<char>(0x80 | ((ch >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (ch & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (ch >> 18)));
        out.push_back(static_cast<char>(0x80 | ((ch >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((ch >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (ch & 0x3F)));
    }
}

std::string encode(char32_t ch) {
    std::string out;
    append(out, ch);
    return out;
}

std::string sanitize(std::string_view bytes) {
    if (is_valid(bytes)) return std::string(bytes);
    std::string out;
    // The reserve is only a hint; each replaced byte can grow to three output bytes.
    out.reserve(bytes.size() + 8);
    for (std::size_t pos = 0; pos < bytes.size();) append(out, decode_next(bytes, pos));
    return out;
}

bool is_valid(std::string_view bytes) noexcept {
    for (std::size_t pos = 0; pos < bytes.size();) {
        const std::size_t start = pos;
        const char32_t ch = decode_next(bytes, pos);
        // A genuine U+FFFD in the text is three bytes long; a replacement for an
        // invalid sequence never is (the maximal invalid prefix is at most 3 bytes
        // but is never a valid encoding of U+FFFD).
        if (ch == kReplacement && !(pos - start == 3 && bytes.substr(start, 3) == "\xEF\xBF\xBD")) return false;
    }
    return true;
}

bool is_plain_text(std::string_view bytes) noexcept {
    // In valid UTF-8 a byte below 0x80 is always a character of its own, so this byte scan finds
    // U+0000 to U+001F and U+007F exactly.
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        if (b < 0x20 || b == 0x7F) return false;
    }
    if (!is_valid(bytes)) return false;
    // U+0080 to U+009F are the only other controls; in UTF-8 they are C2 80 to C2 9F.
    for (std::size_t i = 0; i + 1 < bytes.size(); ++i) {
        // In valid text C2 is always a lead byte, so this pair is exactly a character from U+0080
        // to U+009F.
        if (static_cast<unsigned char>(bytes[i]) == 0xC2 && static_cast<unsigned char>(bytes[i + 1]) <= 0x9F) {
            return false;
        }
    }
    return true;
}

std::size_t char_count(std::string_view text) noexcept {
    std::size_t n = 0;
    // Each decode_next call counts once, so a maximal invalid prefix counts as a single character.
    for (std::size_t pos = 0; pos < text.size(); ++n) decode_next(text, pos);
    return n;
}

bool is_white_space(char32_t ch) noexcept {
    switch (ch) {
        case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x20:
        case 0x85: case 0xA0: case 0x1680:
        case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000:
            return true;
        default:
            return ch >= 0x2000 && ch <= 0x200A;
    }
}

std::string_view trim(std::string_view text) noexcept {
    std::size_t begin = 0;
    while (begin < text.size()) {
        // Decoding into a copy lets begin stay on the first non-white-space character.
        std::size_t next = begin;
        if (!is_white_space(decode_next(text, next))) break;
        begin = next;
    }
    std::size_t end = begin;
    for (std::size_t pos = begin; pos < text.size();) {
        // end tracks the position after the last non-white-space character; text made only of
        // white space leaves end at begin and gives an empty view.
        if (!is_white_space(decode_next(text, pos))) end = pos;
    }
    return text.substr(begin, end - begin);
}

}  // namespace ime_core::utf8
