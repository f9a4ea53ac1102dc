#include "ibus_key_translator.h"

#include <ibus.h>

#include <array>
#include <string>

namespace inkleaf::ibus_host {
namespace {

namespace Flag = platform::ModifierFlag;

struct Position {
    unsigned evdev;
    std::uint16_t virtualKey;
};

// evdev key codes (linux/input-event-codes.h) to the virtual key positions of the
// ANSI keyboard the seam's codes describe. Modifier keys are absent: they are told
// apart by their key symbol, so a remapped modifier counts as what it now does.
constexpr Position kPositions[] = {
    {1, 53},                                                                 // Esc
    {2, 18},   {3, 19},   {4, 20},   {5, 21},  {6, 23},  {7, 22},  {8, 26},  // 1-7
    {9, 28},   {10, 25},  {11, 29},                                          // 8, 9, 0
    {12, 27},  {13, 24},  {14, 51},  {15, 48},                               // - = Backspace Tab
    {16, 12},  {17, 13},  {18, 14},  {19, 15}, {20, 17}, {21, 16}, {22, 32}, // Q W E R T Y U
    {23, 34},  {24, 31},  {25, 35},  {26, 33}, {27, 30}, {28, 36},           // I O P [ ] Enter
    {30, 0},   {31, 1},   {32, 2},   {33, 3},  {34, 5},  {35, 4},  {36, 38}, // A S D F G H J
    {37, 40},  {38, 37},  {39, 41},  {40, 39}, {41, 50}, {43, 42},           // K L ; ' ` backslash
    {44, 6},   {45, 7},   {46, 8},   {47, 9},  {48, 11}, {49, 45}, {50, 46}, // Z X C V B N M
    {51, 43},  {52, 47},  {53, 44},                                          // , . /
    {55, 67},  {57, 49},                                                     // keypad *, Space
    {59, 122}, {60, 120}, {61, 99},  {62, 118}, {63, 96}, {64, 97},          // F1-F6
    {65, 98},  {66, 100}, {67, 101}, {68, 109}, {87, 103}, {88, 111},        // F7-F12
    {69, 71},                                                                // Num Lock (keypad clear)
    {71, 89},  {72, 91},  {73, 92},  {74, 78}, {75, 86}, {76, 87}, {77, 88}, // keypad 7 8 9 - 4 5 6
    {78, 69},  {79, 83},  {80, 84},  {81, 85}, {82, 82}, {83, 65},           // keypad + 1 2 3 0 .
    {86, 10},                                                                // the ISO key beside left Shift
    {89, 94},  {124, 93}, {121, 95},                                         // JIS ro, yen, keypad comma
    {96, 76},  {98, 75},  {117, 81},                                         // keypad Enter / =
    {102, 115}, {103, 126}, {104, 116}, {105, 123}, {106, 124},              // Home Up PgUp Left Right
    {107, 119}, {108, 125}, {109, 121}, {110, 114}, {111, 117},              // End Down PgDn Insert Delete
    {113, 74},  {114, 73},  {115, 72},                                       // mute, volume down, up
    {127, 110},                                                              // menu (compose)
    {183, 105}, {184, 107}, {185, 113}, {186, 106}, {187, 64},               // F13-F17
    {188, 79},  {189, 80},  {190, 90},                                       // F18-F20
};

constexpr int kNone = -1;

constexpr std::array<int, 256> makeTable() {
    std::array<int, 256> table{};
    for (int& slot : table) slot = kNone;
    for (const Position& p : kPositions) table[p.evdev] = p.virtualKey;
    return table;
}
constexpr std::array<int, 256> kTable = makeTable();

bool isKeypad(unsigned evdev) {
    return (evdev >= 71 && evdev <= 83) || evdev == 55 || evdev == 96 || evdev == 98 || evdev == 117 ||
           evdev == 121;
}

std::string utf8(gunichar c) {
    char buffer[8] = {};
    const int length = g_unichar_to_utf8(c, buffer);
    return std::string(buffer, static_cast<std::size_t>(length));
}

}  // namespace

std::optional<std::uint16_t> virtualKeyForEvdevCode(unsigned evdevCode) {
    if (evdevCode >= kTable.size() || kTable[evdevCode] == kNone) return std::nullopt;
    return static_cast<std::uint16_t>(kTable[evdevCode]);
}

IbusKeyTranslator::ModifierKey IbusKeyTranslator::modifierKey(unsigned keyval) {
    switch (keyval) {
    case IBUS_KEY_Shift_L: return {Modifier::shift, platform::VirtualKey::shift};
    case IBUS_KEY_Shift_R: return {Modifier::shift, platform::VirtualKey::rightShift};
    case IBUS_KEY_Control_L: return {Modifier::control, platform::VirtualKey::control};
    case IBUS_KEY_Control_R: return {Modifier::control, platform::VirtualKey::rightControl};
    case IBUS_KEY_Alt_L:
    case IBUS_KEY_Meta_L: return {Modifier::option, platform::VirtualKey::option};
    case IBUS_KEY_Alt_R:
    case IBUS_KEY_Meta_R:
    case IBUS_KEY_ISO_Level3_Shift: return {Modifier::option, platform::VirtualKey::rightOption};
    case IBUS_KEY_Super_L:
    case IBUS_KEY_Hyper_L: return {Modifier::command, platform::VirtualKey::command};
    case IBUS_KEY_Super_R:
    case IBUS_KEY_Hyper_R: return {Modifier::command, platform::VirtualKey::rightCommand};
    case IBUS_KEY_Caps_Lock: return {Modifier::capsLock, platform::VirtualKey::capsLock};
    default: return {Modifier::none, kUnmappedVirtualKey};
    }
}

std::uint64_t IbusKeyTranslator::flagBit(Modifier kind) {
    switch (kind) {
    case Modifier::shift: return Flag::shift;
    case Modifier::control: return Flag::control;
    case Modifier::option: return Flag::option;
    case Modifier::command: return Flag::command;
    case Modifier::capsLock: return Flag::capsLock;
    case Modifier::none: break;
    }
    return 0;
}

std::uint64_t IbusKeyTranslator::flagsFromState(unsigned state) {
    std::uint64_t flags = 0;
    if (state & IBUS_SHIFT_MASK) flags |= Flag::shift;
    if (state & IBUS_LOCK_MASK) flags |= Flag::capsLock;
    if (state & IBUS_CONTROL_MASK) flags |= Flag::control;
    // Alt, and the third-level chooser (AltGr), which types what Option types.
    if (state & (IBUS_MOD1_MASK | IBUS_META_MASK | IBUS_MOD5_MASK)) flags |= Flag::option;
    if (state & (IBUS_MOD4_MASK | IBUS_SUPER_MASK | IBUS_HYPER_MASK)) flags |= Flag::command;
    return flags;
}

bool IbusKeyTranslator::anotherHeld(Modifier kind) const {
    for (const auto& [code, held] : held_) {
        if (held == kind) return true;
    }
    return false;
}

std::optional<platform::KeyEvent> IbusKeyTranslator::translate(unsigned keyval, unsigned keycode, unsigned state,
                                                             double timestamp) {
    const bool release = (state & IBUS_RELEASE_MASK) != 0;
    const ModifierKey modifier = modifierKey(keyval);
    // Key code 0 names no key: such events (synthesised by some clients) are never
    // counted as held, so they can never be taken for repeats.
    const bool tracked = keycode != 0;
    const bool wasHeld = tracked && held_.contains(keycode);
    if (tracked) {
        if (release) held_.erase(keycode);
        else held_[keycode] = modifier.kind;
    }

    platform::KeyEvent event;
    event.timestamp = timestamp;
    event.modifierFlags = flagsFromState(state);

    if (modifier.kind == Modifier::none) {
        if (release) return std::nullopt;
        event.type = platform::KeyEventType::keyDown;
        event.keyCode = virtualKeyForEvdevCode(keycode).value_or(kUnmappedVirtualKey);
        event.isRepeat = wasHeld;
        if (isKeypad(keycode)) event.modifierFlags |= Flag::numericPad;
        const gunichar character = ibus_keyval_to_unicode(keyval);
        event.charactersIgnoringModifiers = character != 0 ? utf8(character) : std::string();
        return event;
    }

    event.type = platform::KeyEventType::flagsChanged;
    event.keyCode = modifier.virtualKey;
    const std::uint64_t bit = flagBit(modifier.kind);
    if (modifier.kind == Modifier::capsLock) {
        // Caps Lock changes its lock as it goes down; the release changes nothing.
        if (release) return std::nullopt;
        event.modifierFlags ^= bit;
        return event;
    }
    // The state is the one before the event: after a press the modifier is down, after
    // a release it is down only while the other key of its kind is still held.
    const bool downAfter = !release || anotherHeld(modifier.kind);
    event.modifierFlags = downAfter ? (event.modifierFlags | bit) : (event.modifierFlags & ~bit);
    return event;
}

}  // namespace inkleaf::ibus_host
