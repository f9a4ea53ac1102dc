// The ASCII character tests every part of the key path shares.
#pragma once

namespace ime_core::ascii {

constexpr bool is_letter(char32_t c) noexcept { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
constexpr bool is_upper(char32_t c) noexcept { return c >= 'A' && c <= 'Z'; }
constexpr bool is_digit(char32_t c) noexcept { return c >= '0' && c <= '9'; }
// An upper-case ASCII letter in lower case; any other character unchanged.
constexpr char32_t to_lower(char32_t c) noexcept { return is_upper(c) ? c - 'A' + 'a' : c; }

}  // namespace ime_core::ascii
