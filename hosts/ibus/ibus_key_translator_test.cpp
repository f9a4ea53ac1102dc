/*
 * Checks the translator against fixed inputs: direct lookups in the evdev position table, single
 * key presses, repeat tracking, and whole modifier sequences. Single presses each use a fresh
 * translator, so `held_` starts empty and nothing counts as a repeat. The sequence tests go
 * through `runSteps`, which keeps one translator across its steps. Only then can a release see
 * which keys are still held. States are written as IBus gives them, which is the state before the
 * event, while the expected flags are the state after it.
 */
#include "ibus_key_translator.h"

#include <gtest/gtest.h>
#include <ibus.h>

#include <string>
#include <vector>

namespace inkleaf::ibus_host {
namespace {

namespace Flag = platform::ModifierFlag;
using platform::KeyEventType;

// Release steps OR this bit into the state, next to the modifier bits that were down before the
// release.
constexpr unsigned kRelease = IBUS_RELEASE_MASK;

// Each expected pair is an entry of `kPositions`, so these lookups go through the generated table.
TEST(EvdevPositions, LettersDigitsAndEditingKeysSitWhereTheVirtualCodesSayTheyDo) {
    struct Case {
        unsigned evdev;
        std::uint16_t virtualKey;
    };
    const Case cases[] = {
        {30, 0},    // A
        {16, 12},   // Q
        {44, 6},    // Z
        {50, 46},   // M
        {2, 18},    // 1
        {11, 29},   // 0
        {57, 49},   // space
        {28, 36},   // Enter
        {96, 76},   // keypad Enter
        {14, 51},   // Backspace
        {1, 53},    // Esc
        {104, 116}, // Page Up
        {109, 121}, // Page Down
        {103, 126}, // Up
        {108, 125}, // Down
        {51, 43},   // ,
        {52, 47},   // .
        {12, 27},   // -
        {13, 24},   // =
        {40, 39},   // '
        {39, 41},   // ;
        {79, 83},   // keypad 1
    };
    for (const Case& c : cases) {
        EXPECT_EQ(virtualKeyForEvdevCode(c.evdev), c.virtualKey) << "evdev " << c.evdev;
    }
    // Code 0 is inside the table but has no entry, so its slot still holds `kNone`.
    EXPECT_EQ(virtualKeyForEvdevCode(0), std::nullopt);
    // Code 240 is within the 256 slots but unnamed, so it gives nullopt from the `kNone` check.
    EXPECT_EQ(virtualKeyForEvdevCode(240), std::nullopt);
    // Code 100000 is past the table size and is rejected by the bounds check before any indexing.
    EXPECT_EQ(virtualKeyForEvdevCode(100000), std::nullopt);
}

TEST(IbusKeyTranslator, APressBecomesAKeyDownWithItsPositionCharactersAndFlags) {
    struct Case {
        const char* name;
        unsigned keyval;
        unsigned evdev;
        unsigned state;
        std::uint16_t virtualKey;
        std::uint64_t flags;
        std::string characters;
    };
    // The keypad digit's `IBUS_MOD2_MASK` sets no flag in `flagsFromState`, so its only flag is
    // `numericPad`, added because `isKeypad(81)` holds. Keyval `a` on evdev 16 shows that the
    // position comes from the code and the character from the key symbol. Evdev 0 and 194 both
    // fall back to `kUnmappedVirtualKey`. Page Down and F24 have no Unicode character, so their
    // strings are empty.
    const Case cases[] = {
        {"letter", IBUS_KEY_a, 30, 0, 0, 0, "a"},
        {"shifted letter", IBUS_KEY_A, 30, IBUS_SHIFT_MASK, 0, Flag::shift, "A"},
        {"caps-locked letter", IBUS_KEY_A, 30, IBUS_LOCK_MASK, 0, Flag::capsLock, "A"},
        {"letter of another layout", IBUS_KEY_a, 16, 0, 12, 0, "a"},
        {"control chord", IBUS_KEY_c, 46, IBUS_CONTROL_MASK, 8, Flag::control, "c"},
        {"alt chord", IBUS_KEY_x, 45, IBUS_MOD1_MASK, 7, Flag::option, "x"},
        {"altgr chord", IBUS_KEY_at, 16, IBUS_MOD5_MASK, 12, Flag::option, "@"},
        {"super chord", IBUS_KEY_l, 38, IBUS_SUPER_MASK | IBUS_MOD4_MASK, 37, Flag::command, "l"},
        {"digit", IBUS_KEY_3, 4, 0, 20, 0, "3"},
        {"keypad digit", IBUS_KEY_KP_3, 81, IBUS_MOD2_MASK, 85, Flag::numericPad, "3"},
        {"space", IBUS_KEY_space, 57, 0, 49, 0, " "},
        {"enter", IBUS_KEY_Return, 28, 0, 36, 0, "\r"},
        {"page down", IBUS_KEY_Page_Down, 109, 0, 121, 0, ""},
        {"unknown key typing a letter", IBUS_KEY_b, 0, 0, kUnmappedVirtualKey, 0, "b"},
        {"key outside the table", IBUS_KEY_F24, 194, 0, kUnmappedVirtualKey, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        IbusKeyTranslator translator;
        const std::optional<platform::KeyEvent> event = translator.translate(c.keyval, c.evdev, c.state, 12.5);
        ASSERT_TRUE(event.has_value());
        EXPECT_EQ(event->type, KeyEventType::keyDown);
        EXPECT_EQ(event->keyCode, c.virtualKey);
        EXPECT_EQ(event->modifierFlags, c.flags);
        EXPECT_EQ(event->charactersIgnoringModifiers, c.characters);
        EXPECT_EQ(event->timestamp, 12.5);
        EXPECT_FALSE(event->isRepeat);
    }
}

// The first press stores `held_[30]` and the second press finds it there. The release erases the
// entry, and `forgetHeldKeys` clears every entry.
TEST(IbusKeyTranslator, APressOfAKeyAlreadyDownIsARepeatUntilItIsReleased) {
    IbusKeyTranslator translator;
    EXPECT_FALSE(translator.translate(IBUS_KEY_a, 30, 0, 1)->isRepeat);
    EXPECT_TRUE(translator.translate(IBUS_KEY_a, 30, 0, 1)->isRepeat);
    EXPECT_FALSE(translator.translate(IBUS_KEY_b, 48, 0, 1)->isRepeat) << "another key is not a repeat";
    EXPECT_EQ(translator.translate(IBUS_KEY_a, 30, kRelease, 1), std::nullopt) << "releases of keys are not events";
    EXPECT_FALSE(translator.translate(IBUS_KEY_a, 30, 0, 1)->isRepeat);

    // After a focus change the releases of held keys went elsewhere.
    translator.forgetHeldKeys();
    EXPECT_FALSE(translator.translate(IBUS_KEY_a, 30, 0, 1)->isRepeat);
}

// One step of a modifier sequence: what IBus hands over, and the seam event expected
// (nullopt: none).
struct Step {
    unsigned keyval;
    unsigned evdev;
    unsigned state;  // as IBus gives it: the state before the event
    // An empty type means `translate` must return nullopt for this step, and the remaining fields
    // are then not compared.
    std::optional<KeyEventType> type;
    std::uint16_t virtualKey = 0;
    std::uint64_t flags = 0;  // after the change
};

// The single translator carries `held_` from step to step, and the first failed presence check
// stops the sequence.
void runSteps(const char* name, const std::vector<Step>& steps) {
    SCOPED_TRACE(name);
    IbusKeyTranslator translator;
    for (std::size_t i = 0; i < steps.size(); ++i) {
        SCOPED_TRACE("step " + std::to_string(i));
        const Step& step = steps[i];
        const std::optional<platform::KeyEvent> event = translator.translate(step.keyval, step.evdev, step.state, 0);
        ASSERT_EQ(event.has_value(), step.type.has_value());
        if (!event) continue;
        EXPECT_EQ(event->type, *step.type);
        EXPECT_EQ(event->keyCode, step.virtualKey);
        EXPECT_EQ(event->modifierFlags, step.flags);
        // The translator never sets characters for modifier events, so flag changes must carry
        // none.
        if (event->type == KeyEventType::flagsChanged) {
            EXPECT_EQ(event->charactersIgnoringModifiers, std::nullopt);
        }
    }
}

TEST(IbusKeyTranslator, ModifierKeysBecomeFlagChangesWithTheStateAfterThem) {
    const auto flags = KeyEventType::flagsChanged;
    const auto down = KeyEventType::keyDown;
    runSteps("left shift tap", {
        {IBUS_KEY_Shift_L, 42, 0, flags, 56, Flag::shift},
        {IBUS_KEY_Shift_L, 42, IBUS_SHIFT_MASK | kRelease, flags, 56, 0},
    });
    runSteps("right shift tap", {
        {IBUS_KEY_Shift_R, 54, 0, flags, 60, Flag::shift},
        {IBUS_KEY_Shift_R, 54, IBUS_SHIFT_MASK | kRelease, flags, 60, 0},
    });
    // The right release still reports Shift because `anotherHeld(shift)` finds the left key in
    // `held_`. The left release finds no other Shift held and clears the bit.
    runSteps("both shifts: the first release leaves Shift down", {
        {IBUS_KEY_Shift_L, 42, 0, flags, 56, Flag::shift},
        {IBUS_KEY_Shift_R, 54, IBUS_SHIFT_MASK, flags, 60, Flag::shift},
        {IBUS_KEY_Shift_R, 54, IBUS_SHIFT_MASK | kRelease, flags, 60, Flag::shift},
        {IBUS_KEY_Shift_L, 42, IBUS_SHIFT_MASK | kRelease, flags, 56, 0},
    });
    runSteps("shift chord", {
        {IBUS_KEY_Shift_L, 42, 0, flags, 56, Flag::shift},
        {IBUS_KEY_A, 30, IBUS_SHIFT_MASK, down, 0, Flag::shift},
        {IBUS_KEY_A, 30, IBUS_SHIFT_MASK | kRelease, std::nullopt},
        {IBUS_KEY_Shift_L, 42, IBUS_SHIFT_MASK | kRelease, flags, 56, 0},
    });
    runSteps("control, alt, super with shift held", {
        {IBUS_KEY_Shift_L, 42, 0, flags, 56, Flag::shift},
        {IBUS_KEY_Control_R, 97, IBUS_SHIFT_MASK, flags, 62, Flag::shift | Flag::control},
        {IBUS_KEY_Control_R, 97, IBUS_SHIFT_MASK | IBUS_CONTROL_MASK | kRelease, flags, 62, Flag::shift},
        {IBUS_KEY_Alt_L, 56, IBUS_SHIFT_MASK, flags, 58, Flag::shift | Flag::option},
        {IBUS_KEY_Alt_L, 56, IBUS_SHIFT_MASK | IBUS_MOD1_MASK | kRelease, flags, 58, Flag::shift},
        {IBUS_KEY_Super_L, 125, IBUS_SHIFT_MASK, flags, 55, Flag::shift | Flag::command},
        {IBUS_KEY_Super_L, 125, IBUS_SHIFT_MASK | IBUS_SUPER_MASK | kRelease, flags, 55, Flag::shift},
    });
    // Evdev 58 has no table entry, but `modifierKey` goes by the keyval, so this key reports the
    // left-control code and flag.
    runSteps("a modifier remapped onto another key counts as what it does", {
        {IBUS_KEY_Control_L, 58, 0, flags, 59, Flag::control},
        {IBUS_KEY_Control_L, 58, IBUS_CONTROL_MASK | kRelease, flags, 59, 0},
    });
    // The press XORs the lock bit into the before-state. A state of 0 becomes `capsLock`, and
    // `IBUS_LOCK_MASK` becomes 0. Both releases return nullopt.
    runSteps("caps lock changes on its press", {
        {IBUS_KEY_Caps_Lock, 58, 0, flags, 57, Flag::capsLock},
        {IBUS_KEY_Caps_Lock, 58, IBUS_LOCK_MASK | kRelease, std::nullopt},
        {IBUS_KEY_Caps_Lock, 58, IBUS_LOCK_MASK, flags, 57, 0},
        {IBUS_KEY_Caps_Lock, 58, kRelease, std::nullopt},
    });
    // `held_` is empty, so `anotherHeld` is false, and Shift is cleared from the before-state to
    // give 0.
    runSteps("a shift release whose press came before the focus", {
        {IBUS_KEY_Shift_R, 54, IBUS_SHIFT_MASK | kRelease, flags, 60, 0},
    });
}

}  // namespace
}  // namespace inkleaf::ibus_host
