// Small UTF-8 helpers shared by the engine's modules. The engine counts text in
// characters (Unicode scalar values), never bytes, except at the C boundary.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace ime_core::utf8 {

inline constexpr char32_t kReplacement = 0xFFFD;

// Decodes the character starting at text[pos] and advances pos past it. An invalid
// or truncated sequence yields U+FFFD and advances by the maximal invalid prefix
// (at least one byte), so every byte string decodes without failing.
char32_t decode_next(std::string_view text, std::size_t& pos) noexcept;

// Appends the UTF-8 encoding of a scalar value (surrogates and values above
// U+10FFFF are encoded as U+FFFD).
void append(std::string& out, char32_t ch);

std::string encode(char32_t ch);

// Re-encodes text, replacing every invalid sequence with U+FFFD.
std::string sanitize(std::string_view bytes);

bool is_valid(std::string_view bytes) noexcept;

// Valid UTF-8 holding no control character (U+0000 to U+001F, U+007F to U+009F):
// text that can be shown and written into a line of tab-separated text as it is.
bool is_plain_text(std::string_view bytes) noexcept;

// Number of characters (invalid sequences count one each).
std::size_t char_count(std::string_view text) noexcept;

// The Unicode White_Space property.
bool is_white_space(char32_t ch) noexcept;

// The text without leading and trailing Unicode white space.
std::string_view trim(std::string_view text) noexcept;

}  // namespace ime_core::utf8
