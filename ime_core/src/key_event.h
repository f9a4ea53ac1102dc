// The engine's view of one key press.
#pragma once

#include <cstdint>
#include <string>

namespace ime_core {

enum class KeyCode : std::uint8_t {
    Char = 0,        // an ASCII letter, carried in lower case in KeyEvent::ch
    Digit = 1,       // a decimal digit, carried as its value in KeyEvent::digit
    Space = 2,
    Enter = 3,
    Backspace = 4,
    Escape = 5,
    Shift = 6,       // a tap of Shift
    CtrlSpace = 7,   // the Control+Space chord
    CapsLock = 8,
    Comma = 9,
    Period = 10,
    Minus = 11,
    Equal = 12,
    Apostrophe = 13,  // the syllable separator
    Semicolon = 14,
    PageUp = 15,
    PageDown = 16,
    ArrowUp = 17,
    ArrowDown = 18,
    Other = 19,
};

struct Modifiers {
    bool shift = false;
    bool ctrl = false;
    bool alt = false;   // Option
    bool meta = false;  // Command

    friend bool operator==(const Modifiers&, const Modifiers&) = default;
};

struct KeyEvent {
    KeyCode code = KeyCode::Other;
    char32_t ch = 0;          // the character of KeyCode::Char
    std::uint8_t digit = 0;   // the value of KeyCode::Digit
    std::string text;         // the key's text as the caller gave it (may be empty or longer)
    Modifiers modifiers;
    bool is_repeat = false;
    std::int64_t timestamp_ms = 0;

    KeyEvent() = default;
    // An event of the given kind with empty text, no modifiers, not a repeat, time 0.
    explicit KeyEvent(KeyCode kind) : code(kind) {}

    // A letter key carrying the given character.
    static KeyEvent character(char32_t c);
    // A digit key carrying the given value.
    static KeyEvent digit_key(std::uint8_t value);

    // Classifies one character; the text is that character, unchanged.
    static KeyEvent from_char(char32_t c);

    friend bool operator==(const KeyEvent&, const KeyEvent&) = default;
};

}  // namespace ime_core
