// The few facts about UTF-8 text the application needs, written once.
#pragma once

#include <cstddef>
#include <string_view>

namespace inkleaf {

// What starts `bytes` (which must not be empty), read as one UTF-8 sequence.
struct Utf8Sequence {
    // Well formed: the sequence's length. Otherwise the length of its maximal ill-formed part
    // (at least 1), the part that one U+FFFD stands for.
    std::size_t length;
    bool wellFormed;
    // Not well formed only because `bytes` ends inside it: more bytes could still complete it.
    bool truncated;
};
// Overlong forms, surrogates and values above U+10FFFF are ill formed.
Utf8Sequence leadingUtf8Sequence(std::string_view bytes);

// The characters (Unicode scalar values) of well-formed UTF-8 text.
std::size_t characterCount(std::string_view text);

}  // namespace inkleaf
