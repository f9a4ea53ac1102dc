#include "key_decoder.h"

#include <array>
#include <charconv>

#include "utf8_text.h"

namespace inkleaf::terminal {
namespace {

using platform::KeyEvent;
using platform::KeyEventType;
namespace ModifierFlag = platform::ModifierFlag;
namespace VirtualKey = platform::VirtualKey;

constexpr char kEscape = 0x1b;

// One key of the US layout: the character it gives alone and with Shift.
struct KeyPosition {
    char plain;
    char shifted;
    std::uint16_t keyCode;
};

constexpr std::array<KeyPosition, 47> kUsKeys{{
    {'a', 'A', 0},   {'s', 'S', 1},   {'d', 'D', 2},   {'f', 'F', 3},   {'h', 'H', 4},    {'g', 'G', 5},
    {'z', 'Z', 6},   {'x', 'X', 7},   {'c', 'C', 8},   {'v', 'V', 9},   {'b', 'B', 11},   {'q', 'Q', 12},
    {'w', 'W', 13},  {'e', 'E', 14},  {'r', 'R', 15},  {'y', 'Y', 16},  {'t', 'T', 17},   {'1', '!', 18},
    {'2', '@', 19},  {'3', '#', 20},  {'4', '$', 21},  {'6', '^', 22},  {'5', '%', 23},   {'=', '+', 24},
    {'9', '(', 25},  {'7', '&', 26},  {'-', '_', 27},  {'8', '*', 28},  {'0', ')', 29},   {']', '}', 30},
    {'o', 'O', 31},  {'u', 'U', 32},  {'[', '{', 33},  {'i', 'I', 34},  {'p', 'P', 35},   {'l', 'L', 37},
    {'j', 'J', 38},  {'\'', '"', 39}, {'k', 'K', 40},  {';', ':', 41},  {'\\', '|', 42},  {',', '<', 43},
    {'/', '?', 44},  {'n', 'N', 45},  {'m', 'M', 46},  {'.', '>', 47},  {'`', '~', 50},
}};

// The characters the desktop gives for keys without a printable character (its
// private-use function-key characters for the arrows and page keys).
constexpr std::string_view kReturnCharacters = "\r";
constexpr std::string_view kTabCharacters = "\t";
constexpr std::string_view kBackspaceCharacters = "\x7f";
constexpr std::string_view kEscapeCharacters = "\x1b";
constexpr std::string_view kUpArrowCharacters = "\xEF\x9C\x80";     // U+F700
constexpr std::string_view kDownArrowCharacters = "\xEF\x9C\x81";   // U+F701
constexpr std::string_view kLeftArrowCharacters = "\xEF\x9C\x82";   // U+F702
constexpr std::string_view kRightArrowCharacters = "\xEF\x9C\x83";  // U+F703
constexpr std::string_view kPageUpCharacters = "\xEF\x9C\xAC";      // U+F72C
constexpr std::string_view kPageDownCharacters = "\xEF\x9C\xAD";    // U+F72D

// Escape sequences longer than this are not keys; giving up bounds what is buffered.
constexpr std::size_t kLongestSequence = 32;

KeyEvent keyDown(std::uint16_t keyCode, std::string_view characters, std::uint64_t flags = 0) {
    KeyEvent event;
    event.type = KeyEventType::keyDown;
    event.keyCode = keyCode;
    event.modifierFlags = flags;
    event.charactersIgnoringModifiers = std::string(characters);
    return event;
}

DecodeStep key(std::size_t consumed, KeyEvent event) {
    return DecodeStep{consumed, TerminalInput{TerminalInput::Kind::key, std::move(event)}};
}

DecodeStep reserved(TerminalInput::Kind kind) { return DecodeStep{1, TerminalInput{kind, {}}}; }

DecodeStep escapeKey() { return key(1, keyDown(VirtualKey::escape, kEscapeCharacters)); }

// A control byte: the reserved keys, the keys that send control bytes of their own
// (Return, Tab, Backspace), else the Control chord of the key that gives it.
DecodeStep decodeControl(unsigned char byte) {
    switch (byte) {
        case kQuitKey:
        case kEndKey: return reserved(TerminalInput::Kind::quit);
        case kMenuKey: return reserved(TerminalInput::Kind::menu);
        case kShiftTapKey: return reserved(TerminalInput::Kind::shiftTap);
        case '\r':
        case '\n': return key(1, keyDown(VirtualKey::returnKey, kReturnCharacters));
        case '\t': return key(1, keyDown(VirtualKey::tab, kTabCharacters));
        case 0x08:
        case 0x7f: return key(1, keyDown(VirtualKey::deleteBackward, kBackspaceCharacters));
        case 0x00: return key(1, keyDown(VirtualKey::space, " ", ModifierFlag::control));
        case 0x1c: return key(1, keyDown(42, "\\", ModifierFlag::control));
        case 0x1d: return key(1, keyDown(30, "]", ModifierFlag::control));
        case 0x1e: return key(1, keyDown(22, "^", ModifierFlag::control | ModifierFlag::shift));
        case 0x1f: return key(1, keyDown(27, "_", ModifierFlag::control | ModifierFlag::shift));
        default: break;
    }
    // 0x01..0x1a: Control with a letter; the event carries the letter, as the desktop does.
    const char letter = static_cast<char>('a' + byte - 1);
    std::optional<KeyEvent> event = keyDownForCharacter(letter);
    event->modifierFlags = ModifierFlag::control;
    return key(1, std::move(*event));
}

// The modifier parameter of a terminal's key sequence: 1 plus a bit set of Shift (1),
// Alt (2), Control (4) and Super (8).
std::uint64_t modifierFlags(std::string_view parameter) {
    int value = 0;
    auto [end, error] = std::from_chars(parameter.data(), parameter.data() + parameter.size(), value);
    if (error != std::errc{} || end != parameter.data() + parameter.size() || value < 2) return 0;
    const int bits = value - 1;
    std::uint64_t flags = 0;
    if (bits & 1) flags |= ModifierFlag::shift;
    if (bits & 2) flags |= ModifierFlag::option;
    if (bits & 4) flags |= ModifierFlag::control;
    if (bits & 8) flags |= ModifierFlag::command;
    return flags;
}

std::optional<KeyEvent> arrowKey(char final, std::uint64_t flags) {
    switch (final) {
        case 'A': return keyDown(VirtualKey::upArrow, kUpArrowCharacters, flags);
        case 'B': return keyDown(VirtualKey::downArrow, kDownArrowCharacters, flags);
        case 'C': return keyDown(VirtualKey::rightArrow, kRightArrowCharacters, flags);
        case 'D': return keyDown(VirtualKey::leftArrow, kLeftArrowCharacters, flags);
        default: return std::nullopt;
    }
}

// The key of a complete control sequence "ESC [ parameters final"; nothing for the
// sequences of keys the host does not serve (function keys, Home, End, ...).
std::optional<KeyEvent> csiKey(std::string_view parameters, char final) {
    const std::size_t separator = parameters.find(';');
    const std::string_view first = parameters.substr(0, separator);
    const std::uint64_t flags =
        separator == std::string_view::npos ? 0 : modifierFlags(parameters.substr(separator + 1));
    if (final == '~') {
        if (first == "5") return keyDown(VirtualKey::pageUp, kPageUpCharacters, flags);
        if (first == "6") return keyDown(VirtualKey::pageDown, kPageDownCharacters, flags);
        return std::nullopt;
    }
    if (first.empty() || first == "1") return arrowKey(final, flags);
    return std::nullopt;
}

// `bytes` starts with ESC.
DecodeStep decodeEscape(std::string_view bytes, bool atEnd) {
    if (bytes.size() == 1) return atEnd ? escapeKey() : DecodeStep{};
    if (bytes[1] == 'O') {  // SS3: the arrows in the terminal's application mode
        if (bytes.size() == 2) return atEnd ? escapeKey() : DecodeStep{};
        std::optional<KeyEvent> event = arrowKey(bytes[2], 0);
        if (!event) return DecodeStep{3, std::nullopt};
        return key(3, std::move(*event));
    }
    if (bytes[1] != '[') return escapeKey();
    // CSI: parameter bytes 0x30-0x3F, intermediate bytes 0x20-0x2F, one final byte 0x40-0x7E.
    for (std::size_t i = 2; i < bytes.size() && i < kLongestSequence; ++i) {
        const auto byte = static_cast<unsigned char>(bytes[i]);
        if (byte >= 0x40 && byte <= 0x7e) {
            std::optional<KeyEvent> event = csiKey(bytes.substr(2, i - 2), static_cast<char>(byte));
            if (!event) return DecodeStep{i + 1, std::nullopt};
            return key(i + 1, std::move(*event));
        }
        if (byte < 0x20 || byte > 0x3f) return escapeKey();  // not a sequence after all
    }
    if (bytes.size() < kLongestSequence && !atEnd) return DecodeStep{};
    return escapeKey();
}

// `bytes` starts with a byte of 0x80 or more. A whole, valid UTF-8 character is text
// without a key position; anything else is dropped.
DecodeStep decodeUtf8(std::string_view bytes, bool atEnd) {
    const Utf8Sequence sequence = leadingUtf8Sequence(bytes);
    if (sequence.truncated) return atEnd ? DecodeStep{bytes.size(), std::nullopt} : DecodeStep{};
    if (!sequence.wellFormed) return DecodeStep{1, std::nullopt};
    return key(sequence.length, keyDown(kNoKeyPosition, bytes.substr(0, sequence.length)));
}

}  // namespace

std::optional<KeyEvent> keyDownForCharacter(char c) {
    if (c == ' ') return keyDown(VirtualKey::space, " ");
    for (const KeyPosition& position : kUsKeys) {
        if (c == position.plain) return keyDown(position.keyCode, std::string_view(&c, 1));
        if (c == position.shifted) return keyDown(position.keyCode, std::string_view(&c, 1), ModifierFlag::shift);
    }
    return std::nullopt;
}

DecodeStep decodeKeystroke(std::string_view bytes, bool atEnd) {
    const auto byte = static_cast<unsigned char>(bytes.front());
    if (byte == kEscape) return decodeEscape(bytes, atEnd);
    if (byte < 0x20 || byte == 0x7f) return decodeControl(byte);
    if (byte >= 0x80) return decodeUtf8(bytes, atEnd);
    return key(1, *keyDownForCharacter(static_cast<char>(byte)));
}

std::vector<TerminalInput> decodeKeystrokes(std::string_view bytes) {
    std::vector<TerminalInput> inputs;
    while (!bytes.empty()) {
        DecodeStep step = decodeKeystroke(bytes, true);
        if (step.input) inputs.push_back(std::move(*step.input));
        bytes.remove_prefix(step.consumed);
    }
    return inputs;
}

}  // namespace inkleaf::terminal
