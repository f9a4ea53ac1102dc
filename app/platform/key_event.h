// A key event as the input side hands it to the application.
//
// The values are the original desktop platform's: virtual key position codes (49 is
// the space bar wherever the layout puts its letters), modifier bits in the high word,
// event times in seconds since system start-up. Every host translates its own events
// into these, so the application's key rules are written once, against one vocabulary.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace inkleaf::platform {

// The event kinds the input controller receives (the platform's event type numbers).
enum class KeyEventType : int {
    keyDown = 10,
    flagsChanged = 12,  // a modifier key went down or up; `modifierFlags` is the state after it
};

// Modifier bits of `KeyEvent::modifierFlags`.
namespace ModifierFlag {
inline constexpr std::uint64_t capsLock = 0x10000;
inline constexpr std::uint64_t shift = 0x20000;
inline constexpr std::uint64_t control = 0x40000;
inline constexpr std::uint64_t option = 0x80000;  // Alt
inline constexpr std::uint64_t command = 0x100000;  // Super
inline constexpr std::uint64_t numericPad = 0x200000;
// The device-independent part of the flags; the lower word is device specific.
inline constexpr std::uint64_t deviceIndependentMask = 0xFFFF0000;
}  // namespace ModifierFlag

// Virtual key position codes the application and the hosts name.
namespace VirtualKey {
inline constexpr std::uint16_t a = 0;
inline constexpr std::uint16_t returnKey = 36;
inline constexpr std::uint16_t tab = 48;
inline constexpr std::uint16_t space = 49;
inline constexpr std::uint16_t deleteBackward = 51;
inline constexpr std::uint16_t escape = 53;
inline constexpr std::uint16_t command = 55;
inline constexpr std::uint16_t shift = 56;
inline constexpr std::uint16_t capsLock = 57;
inline constexpr std::uint16_t option = 58;
inline constexpr std::uint16_t control = 59;
inline constexpr std::uint16_t rightShift = 60;
inline constexpr std::uint16_t rightOption = 61;
inline constexpr std::uint16_t rightControl = 62;
inline constexpr std::uint16_t rightCommand = 54;
inline constexpr std::uint16_t keypadEnter = 76;
inline constexpr std::uint16_t pageUp = 116;
inline constexpr std::uint16_t pageDown = 121;
inline constexpr std::uint16_t leftArrow = 123;
inline constexpr std::uint16_t rightArrow = 124;
inline constexpr std::uint16_t downArrow = 125;
inline constexpr std::uint16_t upArrow = 126;
}  // namespace VirtualKey

struct KeyEvent {
    KeyEventType type = KeyEventType::keyDown;
    std::uint16_t keyCode = 0;        // virtual key position code
    std::uint64_t modifierFlags = 0;  // ModifierFlag bits; for flagsChanged, after the change
    double timestamp = 0.0;           // seconds since system start-up
    bool isRepeat = false;            // an auto-repeat of a key already down
    // The characters the key gives with no modifier applied except Shift's effect on
    // letters' case; nullopt when the event carries none (modifier changes).
    std::optional<std::string> charactersIgnoringModifiers;
};

}  // namespace inkleaf::platform
