// The key mapper: from the seam's key events to the engine's key vocabulary.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "key_event.h"

namespace inkleaf {

// The engine's key codes (ImeKeyEvent.key_code); both sides use exactly these values.
// 6 (Ctrl+Space) and 7 (Caps Lock) are never sent by the application.
struct ImeKeyCodeValue {
    ImeKeyCodeValue() = delete;
    static constexpr std::int32_t unknown = 0;
    static constexpr std::int32_t space = 1;
    static constexpr std::int32_t enter = 2;
    static constexpr std::int32_t backspace = 3;
    static constexpr std::int32_t escape = 4;
    static constexpr std::int32_t shift = 5;
    static constexpr std::int32_t comma = 8;
    static constexpr std::int32_t period = 9;
    static constexpr std::int32_t minus = 10;
    static constexpr std::int32_t equal = 11;
    static constexpr std::int32_t apostrophe = 12;
    static constexpr std::int32_t semicolon = 13;
    static constexpr std::int32_t pageUp = 14;
    static constexpr std::int32_t pageDown = 15;
    static constexpr std::int32_t arrowUp = 16;
    static constexpr std::int32_t arrowDown = 17;
    static constexpr std::int32_t character = 100;
    static constexpr std::int32_t digit = 101;
};

// A key the engine is to see.
struct MappedKey {
    std::int32_t keyCode = ImeKeyCodeValue::unknown;
    std::string text;  // "" for keys without text
    bool shift = false;
    bool ctrl = false;
    bool alt = false;
    bool meta = false;
    bool isRepeat = false;
    std::int64_t timestampMs = 0;
};

// Stateless; decides by key position (virtual key code), not by the layout's character,
// except for letters and digits, which are read from the event's characters.
struct MacKeyMapper {
    MacKeyMapper() = delete;

    // The mapped key of a key-down, or nullopt when the key belongs to the client: any
    // key with Control, Option or Command; a letter, digit or punctuation key with
    // Shift; every key that is not mapped.
    static std::optional<MappedKey> mapKeyDown(const platform::KeyEvent& event);
    // The synthetic key of a Shift tap: key code `shift`, no text, no flags.
    static MappedKey shiftToggleEvent(double timestamp);

    static bool isShiftKey(const platform::KeyEvent& event);   // virtual key 56 or 60
    static bool isShiftDown(const platform::KeyEvent& event);  // Shift in the flags
    // Control, Option or Command in the flags.
    static bool hasSystemModifier(const platform::KeyEvent& event);

    // Seconds to whole milliseconds, truncated toward zero. Not-a-number gives 0; a
    // value beyond the signed 64-bit range saturates at its nearest end.
    static std::int64_t millisecondsFromSeconds(double seconds);
};

}  // namespace inkleaf
