/*
 * Drives the key mapper with hand-built events and checks what the engine would see. A
 * parameterized table sends one key-down per row through mapKeyDown and expects either an engine
 * code with its text or nullopt, meaning the key stays with the client. Each row's event comes
 * from keyDown, which fixes the time stamp at 7 s. Separate tests cover copying of the repeat flag
 * and time stamp, the millisecond conversion's truncation and saturation, the synthetic Shift tap
 * and the three modifier questions.
 */
#include "key_mapper.h"

#include <cstdint>
#include <limits>
#include <optional>
#include <string>

#include <gtest/gtest.h>

namespace inkleaf {
namespace {

using platform::KeyEvent;
using platform::KeyEventType;
namespace Flag = platform::ModifierFlag;
using Code = ImeKeyCodeValue;

// Every table row shares this fixed 7.0 s time stamp, which is why the parameterized test expects
// 7000 ms for each mapped key; callers vary only key code, characters and flags.
KeyEvent keyDown(std::uint16_t keyCode, std::optional<std::string> characters, std::uint64_t flags = 0) {
    KeyEvent event;
    event.type = KeyEventType::keyDown;
    event.keyCode = keyCode;
    event.modifierFlags = flags;
    event.timestamp = 7.0;
    event.charactersIgnoringModifiers = std::move(characters);
    return event;
}

// A row whose code is nullopt stops after checking that nothing was mapped, so its text field is
// never compared and is left as "".
struct MapCase {
    const char* name;
    std::uint16_t keyCode;
    std::optional<std::string> characters;
    std::uint64_t flags;
    std::optional<std::int32_t> code;  // nullopt: the key belongs to the client
    std::string text;
};

// Lets a failing parameter print as its short name rather than as the struct's raw bytes.
void PrintTo(const MapCase& c, std::ostream* os) { *os << c.name; }

class MapKeyDownTest : public ::testing::TestWithParam<MapCase> {};

// One body serves every row: first whether anything was mapped, then code, text, flags and time
// stamp of the mapped key.
TEST_P(MapKeyDownTest, MapsOrLeavesToTheClient) {
    const MapCase& c = GetParam();
    const std::optional<MappedKey> mapped = MacKeyMapper::mapKeyDown(keyDown(c.keyCode, c.characters, c.flags));
    if (!c.code.has_value()) {
        EXPECT_FALSE(mapped.has_value());
        return;
    }
    ASSERT_TRUE(mapped.has_value());
    EXPECT_EQ(mapped->keyCode, *c.code);
    EXPECT_EQ(mapped->text, c.text);
    // Mapped keys carry Shift through, so the result's shift must equal the input's Shift bit,
    // e.g. true for the shiftSpace row and false for capsLockUppercase.
    EXPECT_EQ(mapped->shift, (c.flags & Flag::shift) != 0);
    // Keys held with a system modifier never get here, so these are always false.
    EXPECT_FALSE(mapped->ctrl);
    EXPECT_FALSE(mapped->alt);
    EXPECT_FALSE(mapped->meta);
    // 7.0 seconds times 1000 gives exactly 7000, with nothing to truncate.
    EXPECT_EQ(mapped->timestampMs, 7000);
}

constexpr std::uint64_t kShift = Flag::shift;
constexpr std::uint64_t kCaps = Flag::capsLock;
constexpr std::uint64_t kPad = Flag::numericPad;
// Device-dependent bits (left/right side) below the mask must be ignored.
constexpr std::uint64_t kDeviceBits = 0x0102;

// The name generator turns each row's name into its test name, so names must stay unique and
// usable as identifiers.
INSTANTIATE_TEST_SUITE_P(
    KeyMapperTable, MapKeyDownTest,
    ::testing::Values(
        // The positional table: the key decides, not the layout's character.
        MapCase{"space", 49, " ", 0, Code::space, " "},
        MapCase{"return", 36, "\r", 0, Code::enter, "\n"},
        MapCase{"keypadEnter", 76, "\x03", kPad, Code::enter, "\n"},
        MapCase{"delete", 51, "\x7f", 0, Code::backspace, ""},
        MapCase{"escape", 53, "\x1b", 0, Code::escape, ""},
        MapCase{"upArrow", 126, std::nullopt, 0, Code::arrowUp, ""},
        MapCase{"downArrow", 125, std::nullopt, 0, Code::arrowDown, ""},
        MapCase{"pageUp", 116, std::nullopt, 0, Code::pageUp, ""},
        MapCase{"pageDown", 121, std::nullopt, 0, Code::pageDown, ""},
        MapCase{"comma", 43, ",", 0, Code::comma, ","},
        MapCase{"period", 47, ".", 0, Code::period, "."},
        MapCase{"minus", 27, "-", 0, Code::minus, "-"},
        MapCase{"equal", 24, "=", 0, Code::equal, "="},
        MapCase{"apostrophe", 39, "'", 0, Code::apostrophe, "'"},
        MapCase{"semicolon", 41, ";", 0, Code::semicolon, ";"},
        MapCase{"commaKeyOnOtherLayout", 43, "w", 0, Code::comma, ","},
        MapCase{"deviceBitsIgnored", 49, " ", kDeviceBits, Code::space, " "},
        // Letters and digits by their characters.
        MapCase{"letter", 0, "a", 0, Code::character, "a"},
        MapCase{"capsLockUppercase", 0, "A", kCaps, Code::character, "a"},
        MapCase{"onlyFirstCharacterCounts", 0, "q!", 0, Code::character, "q"},
        MapCase{"digit", 18, "1", 0, Code::digit, "1"},
        MapCase{"keypadDigit5", 87, "5", kPad, Code::digit, "5"},
        // Shift: kept on editing keys, the client's on symbols, letters and digits.
        MapCase{"shiftSpace", 49, " ", kShift, Code::space, " "},
        MapCase{"shiftReturn", 36, "\r", kShift, Code::enter, "\n"},
        MapCase{"shiftEscape", 53, "\x1b", kShift, Code::escape, ""},
        MapCase{"shiftA", 0, "A", kShift, std::nullopt, ""},
        MapCase{"shiftOne", 18, "1", kShift, std::nullopt, ""},
        MapCase{"shiftComma", 43, ",", kShift, std::nullopt, ""},
        MapCase{"shiftSemicolon", 41, ";", kShift, std::nullopt, ""},
        // System modifiers: the client's, with or without Shift.
        MapCase{"controlA", 0, "a", Flag::control, std::nullopt, ""},
        MapCase{"optionComma", 43, ",", Flag::option, std::nullopt, ""},
        MapCase{"commandSpace", 49, " ", Flag::command, std::nullopt, ""},
        MapCase{"shiftControlReturn", 36, "\r", kShift | Flag::control, std::nullopt, ""},
        // Keys with no mapping.
        MapCase{"tab", 48, "\t", 0, std::nullopt, ""},
        MapCase{"leftArrow", 123, std::nullopt, 0, std::nullopt, ""},
        MapCase{"home", 115, std::nullopt, 0, std::nullopt, ""},
        MapCase{"slash", 44, "/", 0, std::nullopt, ""},
        MapCase{"keypadPlus", 69, "+", kPad, std::nullopt, ""},
        MapCase{"nonAsciiLetter", 0, "é", 0, std::nullopt, ""},
        MapCase{"emptyCharacters", 0, "", 0, std::nullopt, ""},
        MapCase{"absentCharacters", 0, std::nullopt, 0, std::nullopt, ""}),
    [](const ::testing::TestParamInfo<MapCase>& info) { return std::string(info.param.name); });

// 12.3456 s is 12345.6 ms, truncated to 12345. The second event clears isRepeat and gives a NaN
// time stamp, showing the repeat flag follows the event and NaN becomes 0.
TEST(KeyMapperTest, CopiesTimeStampAndRepeatFlag) {
    KeyEvent event = keyDown(0, "n");
    event.timestamp = 12.3456;
    event.isRepeat = true;
    std::optional<MappedKey> mapped = MacKeyMapper::mapKeyDown(event);
    ASSERT_TRUE(mapped.has_value());
    EXPECT_EQ(mapped->timestampMs, 12345);
    EXPECT_TRUE(mapped->isRepeat);

    event.isRepeat = false;
    event.timestamp = std::numeric_limits<double>::quiet_NaN();
    mapped = MacKeyMapper::mapKeyDown(event);
    ASSERT_TRUE(mapped.has_value());
    EXPECT_FALSE(mapped->isRepeat);
    EXPECT_EQ(mapped->timestampMs, 0);
}

// Covers each branch of the conversion: plain truncation, NaN, both infinities, huge finite values
// and the values next to 2^63. The product for 9223372036854775.807 rounds up to 2^63 and
// saturates. The negative twin lands on the minimum, whether through the exact cast or through
// saturation.
TEST(KeyMapperTest, MillisecondsTruncateAndSaturate) {
    constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
    constexpr auto kMin = std::numeric_limits<std::int64_t>::min();
    constexpr double kInf = std::numeric_limits<double>::infinity();
    const struct {
        double seconds;
        std::int64_t ms;
    } cases[] = {
        {12.3456, 12345},
        {1.5, 1500},
        {0.0, 0},
        {-1.2345, -1234},  // toward zero, not down
        {std::numeric_limits<double>::quiet_NaN(), 0},
        {kInf, kMax},
        {-kInf, kMin},
        {1e300, kMax},
        {-1e300, kMin},
        {9.2e15, 9'200'000'000'000'000'000},  // near the top, still exact
        {9223372036854775.807, kMax},          // the product rounds to 2^63
        {-9223372036854775.808, kMin},
    };
    // Streaming the seconds lets a failure name the case that broke.
    for (const auto& c : cases) {
        EXPECT_EQ(MacKeyMapper::millisecondsFromSeconds(c.seconds), c.ms) << c.seconds;
    }
}

// A Shift tap never carries the Shift flag itself; an infinite time stamp saturates like any other
// conversion.
TEST(KeyMapperTest, ShiftToggleEventIsBareShift) {
    const MappedKey key = MacKeyMapper::shiftToggleEvent(1.5);
    EXPECT_EQ(key.keyCode, Code::shift);
    EXPECT_EQ(key.text, "");
    EXPECT_FALSE(key.shift || key.ctrl || key.alt || key.meta || key.isRepeat);
    EXPECT_EQ(key.timestampMs, 1500);
    EXPECT_EQ(MacKeyMapper::shiftToggleEvent(std::numeric_limits<double>::infinity()).timestampMs,
              std::numeric_limits<std::int64_t>::max());
}

// flagsChanged builds modifier events with no characters or time stamp, since these questions read
// only key code and flags.
TEST(KeyMapperTest, ModifierQuestions) {
    const auto flagsChanged = [](std::uint16_t keyCode, std::uint64_t flags) {
        KeyEvent event;
        event.type = KeyEventType::flagsChanged;
        event.keyCode = keyCode;
        event.modifierFlags = flags;
        return event;
    };
    // isShiftKey looks only at the key code: 60 with no flags counts, while 57 and 58 do not,
    // whatever their flags.
    EXPECT_TRUE(MacKeyMapper::isShiftKey(flagsChanged(56, kShift)));
    EXPECT_TRUE(MacKeyMapper::isShiftKey(flagsChanged(60, 0)));
    EXPECT_FALSE(MacKeyMapper::isShiftKey(flagsChanged(57, kCaps)));
    EXPECT_FALSE(MacKeyMapper::isShiftKey(flagsChanged(58, Flag::option)));

    // Extra device bits beside Shift must not change the answer, and Caps Lock alone is not Shift.
    EXPECT_TRUE(MacKeyMapper::isShiftDown(flagsChanged(56, kShift | kDeviceBits)));
    EXPECT_FALSE(MacKeyMapper::isShiftDown(flagsChanged(56, kCaps | kDeviceBits)));

    // Shift, Caps Lock and the numeric pad do not count as system modifiers; any of Control,
    // Option or Command does, even alongside Shift.
    const struct {
        std::uint64_t flags;
        bool system;
    } cases[] = {
        {Flag::control, true}, {Flag::option, true},     {Flag::command, true},
        {kShift, false},       {kCaps | kPad, false},    {0xFFFF, false},  // device bits only
        {0, false},            {kShift | Flag::command, true},
    };
    // The flags print in hex so a failing row's bits can be read directly.
    for (const auto& c : cases) {
        EXPECT_EQ(MacKeyMapper::hasSystemModifier(flagsChanged(0, c.flags)), c.system) << std::hex << c.flags;
    }
}

}  // namespace
}  // namespace inkleaf
