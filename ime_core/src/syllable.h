// The table of legal toneless pinyin syllables and the two syllable tests.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

namespace ime_core {

inline constexpr std::size_t kLegalSyllableCount = 407;
// The longest syllables (chuang, shuang, zhuang) have this many characters.
inline constexpr std::size_t kMaxSyllableChars = 6;

// Sorted ascending by UTF-8 bytes; "ü" (two bytes) sorts lü/lüe after luo and nü/nüe after nuo.
extern const std::array<std::string_view, kLegalSyllableCount> LEGAL_SYLLABLES;

// True when text is one of the legal syllables (exact byte equality).
bool is_legal_syllable(std::string_view text) noexcept;

// True when at least one legal syllable begins with text; false for the empty text.
bool is_syllable_prefix(std::string_view text) noexcept;

}  // namespace ime_core
