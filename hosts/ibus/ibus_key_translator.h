// From IBus's key events (key symbol, evdev key code, modifier state) to the seam's.
//
// IBus hands the engine presses and releases; the seam speaks of key-downs and
// modifier changes, with the modifier state after the change and the key's position
// as a virtual key code. Positions come from the evdev code, so a letter key means the
// same wherever the layout puts its letters; characters come from the key symbol.
#pragma once

#include <cstdint>
#include <map>
#include <optional>

#include "key_event.h"

namespace inkleaf::ibus_host {

// The virtual key code given to keys the position table does not name. The key mapper
// knows no such position: these keys reach the engine only as the letter or digit
// they type, and otherwise go to the client.
inline constexpr std::uint16_t kUnmappedVirtualKey = 0xFFFF;

// The virtual key position of an evdev key code, or nullopt when the table names none.
std::optional<std::uint16_t> virtualKeyForEvdevCode(unsigned evdevCode);

// One per engine: it remembers which keys are down, for the repeat flag and for the
// modifier state a release leaves behind (IBus's state is the one before the event and
// does not tell the left Shift from the right).
class IbusKeyTranslator {
public:
    // The seam event for one IBus key event, stamped `timestamp` (seconds since
    // start-up), or nullopt when the controller is not to see it: the release of a key
    // that is not a modifier, and the release of Caps Lock (its change is the press).
    std::optional<platform::KeyEvent> translate(unsigned keyval, unsigned keycode, unsigned state, double timestamp);

    // Forgets every key held: after a focus change their releases go elsewhere.
    void forgetHeldKeys() { held_.clear(); }

private:
    enum class Modifier { none, shift, control, option, command, capsLock };
    struct ModifierKey {
        Modifier kind;
        std::uint16_t virtualKey;
    };
    static ModifierKey modifierKey(unsigned keyval);
    static std::uint64_t flagBit(Modifier kind);
    static std::uint64_t flagsFromState(unsigned state);
    bool anotherHeld(Modifier kind) const;

    // evdev key code -> the modifier it was pressed as (none for other keys).
    std::map<unsigned, Modifier> held_;
};

}  // namespace inkleaf::ibus_host
