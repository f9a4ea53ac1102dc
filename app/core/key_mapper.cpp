#include "key_mapper.h"

#include <cmath>
#include <limits>
#include <utility>

namespace inkleaf {
namespace {

namespace Flag = platform::ModifierFlag;
namespace Key = platform::VirtualKey;

std::uint64_t deviceIndependentFlags(const platform::KeyEvent& event) {
    return event.modifierFlags & Flag::deviceIndependentMask;
}

// Everything of a mapped key except what the key itself decides.
struct KeyBase {
    bool shift;
    bool ctrl;
    bool alt;
    bool meta;
    bool isRepeat;
    std::int64_t timestampMs;

    MappedKey make(std::int32_t code, std::string text = "") const {
        return MappedKey{code, std::move(text), shift, ctrl, alt, meta, isRepeat, timestampMs};
    }
};

// A key mapped by its position, whatever the layout prints on it.
struct PositionalKey {
    std::uint16_t virtualKey;
    std::int32_t code;
    const char* text;
    bool mappedWithShift;  // false: with Shift the key gives its shifted symbol to the client
};

constexpr PositionalKey kPositionalKeys[] = {
    {Key::space, ImeKeyCodeValue::space, " ", true},
    {Key::returnKey, ImeKeyCodeValue::enter, "\n", true},
    {Key::keypadEnter, ImeKeyCodeValue::enter, "\n", true},
    {Key::deleteBackward, ImeKeyCodeValue::backspace, "", true},
    {Key::escape, ImeKeyCodeValue::escape, "", true},
    {Key::upArrow, ImeKeyCodeValue::arrowUp, "", true},
    {Key::downArrow, ImeKeyCodeValue::arrowDown, "", true},
    {Key::pageUp, ImeKeyCodeValue::pageUp, "", true},
    {Key::pageDown, ImeKeyCodeValue::pageDown, "", true},
    {43, ImeKeyCodeValue::comma, ",", false},
    {47, ImeKeyCodeValue::period, ".", false},
    {27, ImeKeyCodeValue::minus, "-", false},
    {24, ImeKeyCodeValue::equal, "=", false},
    {39, ImeKeyCodeValue::apostrophe, "'", false},
    {41, ImeKeyCodeValue::semicolon, ";", false},
};

bool isAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isAsciiDigit(char c) { return c >= '0' && c <= '9'; }

// Keys outside the positional table count only when they type an ASCII letter or digit;
// only the first character of the event's text decides.
std::optional<MappedKey> mapPrintable(const platform::KeyEvent& event, const KeyBase& base) {
    const auto& characters = event.charactersIgnoringModifiers;
    if (!characters.has_value() || characters->empty()) return std::nullopt;
    const char first = characters->front();
    if (isAsciiLetter(first)) {
        if (base.shift) return std::nullopt;
        // Caps Lock reports uppercase letters; the engine is given the letter itself.
        const char lower = (first >= 'A' && first <= 'Z') ? static_cast<char>(first - 'A' + 'a') : first;
        return base.make(ImeKeyCodeValue::character, std::string(1, lower));
    }
    if (isAsciiDigit(first)) {
        if (base.shift) return std::nullopt;
        return base.make(ImeKeyCodeValue::digit, std::string(1, first));
    }
    return std::nullopt;
}

}  // namespace

std::optional<MappedKey> MacKeyMapper::mapKeyDown(const platform::KeyEvent& event) {
    // Shortcuts belong to the client; nothing else of such an event is looked at.
    if (hasSystemModifier(event)) return std::nullopt;
    const KeyBase base{isShiftDown(event), false, false, false, event.isRepeat,
                       millisecondsFromSeconds(event.timestamp)};
    for (const PositionalKey& key : kPositionalKeys) {
        if (key.virtualKey != event.keyCode) continue;
        if (base.shift && !key.mappedWithShift) return std::nullopt;
        return base.make(key.code, key.text);
    }
    return mapPrintable(event, base);
}

MappedKey MacKeyMapper::shiftToggleEvent(double timestamp) {
    const KeyBase base{false, false, false, false, false, millisecondsFromSeconds(timestamp)};
    return base.make(ImeKeyCodeValue::shift);
}

bool MacKeyMapper::isShiftKey(const platform::KeyEvent& event) {
    return event.keyCode == Key::shift || event.keyCode == Key::rightShift;
}

bool MacKeyMapper::isShiftDown(const platform::KeyEvent& event) {
    return (deviceIndependentFlags(event) & Flag::shift) != 0;
}

bool MacKeyMapper::hasSystemModifier(const platform::KeyEvent& event) {
    return (deviceIndependentFlags(event) & (Flag::control | Flag::option | Flag::command)) != 0;
}

std::int64_t MacKeyMapper::millisecondsFromSeconds(double seconds) {
    // Converting a double outside the target's range is undefined behaviour, so the
    // ends are decided here. Events from the system never come near them; a broken
    // host's time stamp must not crash typing, and the engine does not read it.
    const double ms = seconds * 1000.0;
    if (std::isnan(ms)) return 0;
    constexpr double kTwoTo63 = 9223372036854775808.0;  // exactly representable
    if (ms >= kTwoTo63) return std::numeric_limits<std::int64_t>::max();
    if (ms < -kTwoTo63) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(ms);  // truncates toward zero
}

}  // namespace inkleaf
