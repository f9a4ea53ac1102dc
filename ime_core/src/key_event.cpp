/*
 * Builds key events: the character and digit_key factories each fill one payload field, and
 * from_char classifies a single character before attaching its UTF-8 text.
 */
#include "key_event.h"

#include "ascii.h"
#include "utf8.h"

namespace ime_core {

KeyEvent KeyEvent::character(char32_t c) {
    KeyEvent event(KeyCode::Char);
    event.ch = c;
    return event;
}

KeyEvent KeyEvent::digit_key(std::uint8_t value) {
    KeyEvent event(KeyCode::Digit);
    event.digit = value;
    return event;
}

KeyEvent KeyEvent::from_char(char32_t c) {
    KeyEvent event;
    if (ascii::is_letter(c)) {
        // Letters are stored lower-cased, so 'A' and 'a' give the same kind and ch; only the text
        // keeps the case.
        event = character(ascii::to_lower(c));
    } else if (ascii::is_digit(c)) {
        event = digit_key(static_cast<std::uint8_t>(c - '0'));
    } else {
        switch (c) {
            case '\n': case '\r': event = KeyEvent(KeyCode::Enter); break;
            case ' ': event = KeyEvent(KeyCode::Space); break;
            case '\'': event = KeyEvent(KeyCode::Apostrophe); break;
            case ',': event = KeyEvent(KeyCode::Comma); break;
            case '-': event = KeyEvent(KeyCode::Minus); break;
            case '.': event = KeyEvent(KeyCode::Period); break;
            case ';': event = KeyEvent(KeyCode::Semicolon); break;
            case '=': event = KeyEvent(KeyCode::Equal); break;
            default: event = KeyEvent(KeyCode::Other); break;
        }
    }
    // Encodes the original c, not the lowered one.
    event.text = utf8::encode(c);
    return event;
}

}  // namespace ime_core
