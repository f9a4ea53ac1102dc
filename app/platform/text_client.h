// The client: the text field of another application that receives the typed text.
#pragma once

#include <cstdint>
#include <limits>
#include <string>

namespace inkleaf::platform {

// A range in the client's text, counted in characters (Unicode scalar values).
struct TextRange {
    std::int64_t location = 0;
    std::int64_t length = 0;
    friend bool operator==(const TextRange&, const TextRange&) = default;
};

// "No location": as a replacement range it means "at the insertion point, replacing
// nothing but the marked text".
inline constexpr std::int64_t kNotFound = std::numeric_limits<std::int64_t>::max();

class TextClient {
public:
    virtual ~TextClient() = default;
    // Inserts committed text, replacing the marked text if there is any.
    virtual void insertText(const std::string& text, TextRange replacementRange) = 0;
    // Shows `text` as the marked (not yet committed) composition; "" removes it.
    // `selectionRange` is relative to `text`; a length of 0 places the caret.
    virtual void setMarkedText(const std::string& text, TextRange selectionRange,
                               TextRange replacementRange) = 0;
};

}  // namespace inkleaf::platform
