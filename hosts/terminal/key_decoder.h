// Terminal bytes to key events. A terminal sends characters, control bytes and escape
// sequences, never key positions; the decoder gives each keystroke the key event a US
// keyboard would have produced for it, so the controller's key rules (which decide by key
// position) see the same events as on the desktop.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "key_event.h"

namespace inkleaf::terminal {

// The control keys the host keeps for itself; they never reach the controller.
inline constexpr char kQuitKey = 0x03;      // Ctrl-C
inline constexpr char kEndKey = 0x04;       // Ctrl-D, quits as well
inline constexpr char kMenuKey = 0x0F;      // Ctrl-O
inline constexpr char kShiftTapKey = 0x14;  // Ctrl-T

// The key code of text that no US key produces (a pasted "é", a Chinese character). No
// real key has it, so the controller leaves such text to the client.
inline constexpr std::uint16_t kNoKeyPosition = 0xFFFF;

// One keystroke, decoded.
struct TerminalInput {
    enum class Kind {
        key,       // `event` is a key-down (its timestamp is 0: the host stamps it)
        shiftTap,  // the reserved Shift-tap key
        menu,      // the reserved menu key
        quit,      // a reserved quit key
    };
    Kind kind = Kind::key;
    platform::KeyEvent event;
};

// The key-down a printable ASCII character gives on a US keyboard: its key position,
// Shift for uppercase letters and shifted symbols, and the character itself. Nothing for
// bytes that are not printable ASCII.
std::optional<platform::KeyEvent> keyDownForCharacter(char c);

struct DecodeStep {
    // Bytes taken from the front of the input; 0 when they may be the start of a longer
    // sequence and more bytes are needed to tell.
    std::size_t consumed = 0;
    // Nothing when the bytes taken stand for no key (an unknown escape sequence, a
    // malformed UTF-8 byte).
    std::optional<TerminalInput> input;
};

// Decodes the first keystroke of `bytes`, which must not be empty. With `atEnd` false an
// incomplete sequence gives `consumed` 0; with `atEnd` true (no more bytes are coming
// soon) a lone Escape is the Escape key, and an incomplete escape sequence is the Escape
// key followed by its remaining bytes as keys of their own.
DecodeStep decodeKeystroke(std::string_view bytes, bool atEnd);

// Every keystroke of a complete input.
std::vector<TerminalInput> decodeKeystrokes(std::string_view bytes);

}  // namespace inkleaf::terminal
