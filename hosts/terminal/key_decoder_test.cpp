/*
 * Tests the terminal key decoder by feeding it byte strings and comparing each decoded keystroke
 * with what a US keyboard would have given. Most tests go through decodeKeystrokes, which treats
 * its input as complete, and check the results with expectDecodes. The test for incomplete
 * sequences calls decodeKeystroke directly so it can compare waiting for more bytes (atEnd false)
 * with deciding at the end of input (atEnd true). keyDownForCharacter is also checked on its own
 * over the whole printable ASCII range.
 */
#include "key_decoder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace inkleaf::terminal {
namespace {

namespace ModifierFlag = platform::ModifierFlag;
using Kind = TerminalInput::Kind;

constexpr std::uint64_t kShift = ModifierFlag::shift;
constexpr std::uint64_t kControl = ModifierFlag::control;

// What a test expects of one decoded keystroke.
struct Expected {
    // Only the kind is compared for reserved keys; keyCode, flags and characters are checked only
    // when kind is key.
    Kind kind = Kind::key;
    std::uint16_t keyCode = 0;
    std::uint64_t flags = 0;
    std::string characters;
};

// flags defaults to 0, so an unmodified key needs only its position and text.
Expected keyOf(std::uint16_t keyCode, std::string characters, std::uint64_t flags = 0) {
    return Expected{Kind::key, keyCode, flags, std::move(characters)};
}
// The zeros and the empty text are never compared, because reserved keys carry no event to check.
Expected reservedKey(Kind kind) { return Expected{kind, 0, 0, ""}; }

// The count is asserted before the loop, so a wrong number of keystrokes stops this check before
// the loop can index past the end of expected.
void expectDecodes(const std::string& bytes, const std::vector<Expected>& expected) {
    SCOPED_TRACE(testing::PrintToString(bytes));
    const std::vector<TerminalInput> inputs = decodeKeystrokes(bytes);
    ASSERT_EQ(inputs.size(), expected.size());
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        SCOPED_TRACE("keystroke " + std::to_string(i));
        EXPECT_EQ(inputs[i].kind, expected[i].kind);
        // A reserved key's event is left at its defaults, so there is nothing further to check.
        if (expected[i].kind != Kind::key) continue;
        const platform::KeyEvent& event = inputs[i].event;
        EXPECT_EQ(event.type, platform::KeyEventType::keyDown);
        EXPECT_EQ(event.keyCode, expected[i].keyCode);
        EXPECT_EQ(event.modifierFlags, expected[i].flags);
        EXPECT_EQ(event.charactersIgnoringModifiers, expected[i].characters);
        // Every decoded key is a fresh key-down, never an auto-repeat, even when the same byte
        // comes twice in a row.
        EXPECT_FALSE(event.isRepeat);
    }
}

// Every printable ASCII character sits on its US key, never on its ASCII value.
TEST(KeyDecoderTest, PrintableCharactersTakeTheirUsKeyPosition) {
    struct Case {
        char c;
        std::uint16_t keyCode;
        std::uint64_t flags;
    };
    const std::vector<Case> cases = {
        {'a', 0, 0},       {'s', 1, 0},       {'d', 2, 0},       {'f', 3, 0},       {'h', 4, 0},
        {'g', 5, 0},       {'z', 6, 0},       {'x', 7, 0},       {'c', 8, 0},       {'v', 9, 0},
        {'b', 11, 0},      {'q', 12, 0},      {'w', 13, 0},      {'e', 14, 0},      {'r', 15, 0},
        {'y', 16, 0},      {'t', 17, 0},      {'1', 18, 0},      {'2', 19, 0},      {'3', 20, 0},
        {'4', 21, 0},      {'6', 22, 0},      {'5', 23, 0},      {'=', 24, 0},      {'9', 25, 0},
        {'7', 26, 0},      {'-', 27, 0},      {'8', 28, 0},      {'0', 29, 0},      {']', 30, 0},
        {'o', 31, 0},      {'u', 32, 0},      {'[', 33, 0},      {'i', 34, 0},      {'p', 35, 0},
        {'l', 37, 0},      {'j', 38, 0},      {'\'', 39, 0},     {'k', 40, 0},      {';', 41, 0},
        {'\\', 42, 0},     {',', 43, 0},      {'/', 44, 0},      {'n', 45, 0},      {'m', 46, 0},
        {'.', 47, 0},      {' ', 49, 0},      {'`', 50, 0},
        {'A', 0, kShift},  {'N', 45, kShift}, {'Z', 6, kShift},  {'!', 18, kShift}, {'@', 19, kShift},
        {'#', 20, kShift}, {'$', 21, kShift}, {'%', 23, kShift}, {'^', 22, kShift}, {'&', 26, kShift},
        {'*', 28, kShift}, {'(', 25, kShift}, {')', 29, kShift}, {'_', 27, kShift}, {'+', 24, kShift},
        {'{', 33, kShift}, {'}', 30, kShift}, {'|', 42, kShift}, {':', 41, kShift}, {'"', 39, kShift},
        {'<', 43, kShift}, {'>', 47, kShift}, {'?', 44, kShift}, {'~', 50, kShift},
    };
    // The expected text is the typed character itself, not the unshifted one: 'A' gives key 0 with
    // Shift and the text "A".
    for (const Case& c : cases) expectDecodes(std::string(1, c.c), {keyOf(c.keyCode, std::string(1, c.c), c.flags)});

    // The whole printable range is covered: no character is left without a key.
    for (char c = 0x20; c < 0x7f; ++c) {
        // The range runs from 0x20 to 0x7e, which is 95 characters, so none of them may be left
        // without a key.
        EXPECT_TRUE(keyDownForCharacter(c).has_value()) << c;
    }
    // DEL and line feed are not printable, so this function rejects them; decodeKeystroke still
    // turns them into Delete and Return as control bytes.
    EXPECT_FALSE(keyDownForCharacter('\x7f').has_value());
    EXPECT_FALSE(keyDownForCharacter('\n').has_value());
}

TEST(KeyDecoderTest, ControlBytesAreKeysOrTheReservedKeys) {
    // A Ctrl-letter byte gives its letter's key with Control: 0x1a gives 'z' on key 6. NUL gives
    // Control-Space, backspace (0x08) decodes the same as DEL, and 0x03 and 0x04 both quit.
    const std::vector<std::pair<std::string, std::vector<Expected>>> cases = {
        {"\r", {keyOf(36, "\r")}},
        {"\n", {keyOf(36, "\r")}},  // a line feed from a pipe is Return as well
        {"\t", {keyOf(48, "\t")}},
        {"\x7f", {keyOf(51, "\x7f")}},
        {"\x08", {keyOf(51, "\x7f")}},
        {std::string(1, '\0'), {keyOf(49, " ", kControl)}},
        {"\x01", {keyOf(0, "a", kControl)}},
        {"\x1a", {keyOf(6, "z", kControl)}},
        {"\x1d", {keyOf(30, "]", kControl)}},
        {"\x03", {reservedKey(Kind::quit)}},
        {"\x04", {reservedKey(Kind::quit)}},
        {"\x0f", {reservedKey(Kind::menu)}},
        {"\x14", {reservedKey(Kind::shiftTap)}},
        {"ni\x14" "a", {keyOf(45, "n"), keyOf(34, "i"), reservedKey(Kind::shiftTap), keyOf(0, "a")}},
    };
    for (const auto& [bytes, expected] : cases) expectDecodes(bytes, expected);
}

TEST(KeyDecoderTest, EscapeSequencesAreArrowAndPageKeys) {
    // The arrows, like the page keys, carry the desktop's three-byte private-use characters as
    // their text.
    const std::string up = "\xEF\x9C\x80";
    const std::string down = "\xEF\x9C\x81";
    const std::string left = "\xEF\x9C\x82";
    const std::string right = "\xEF\x9C\x83";
    // The number after ';' is one more than a modifier bit set: 2 is Shift, 3 is Option, 5 is
    // Control and 9 is Command.
    const std::vector<std::pair<std::string, std::vector<Expected>>> cases = {
        {"\x1b[A", {keyOf(126, up)}},
        {"\x1b[B", {keyOf(125, down)}},
        {"\x1b[C", {keyOf(124, right)}},
        {"\x1b[D", {keyOf(123, left)}},
        {"\x1bOA", {keyOf(126, up)}},  // application cursor mode
        {"\x1bOD", {keyOf(123, left)}},
        {"\x1b[5~", {keyOf(116, "\xEF\x9C\xAC")}},
        {"\x1b[6~", {keyOf(121, "\xEF\x9C\xAD")}},
        {"\x1b[1;2A", {keyOf(126, up, kShift)}},
        {"\x1b[1;5B", {keyOf(125, down, kControl)}},
        {"\x1b[6;3~", {keyOf(121, "\xEF\x9C\xAD", ModifierFlag::option)}},
        {"\x1b[1;9C", {keyOf(124, right, ModifierFlag::command)}},
        // Keys the host does not serve are swallowed whole, not typed as letters.
        {"\x1b[H", {}},
        {"\x1b[3~", {}},
        {"\x1b[15;2~", {}},
        {"\x1bOP", {}},
        {"\x1b[Ax", {keyOf(126, up), keyOf(7, "x")}},
    };
    for (const auto& [bytes, expected] : cases) expectDecodes(bytes, expected);
}

TEST(KeyDecoderTest, AnEscapeThatStartsNoSequenceIsTheEscapeKey) {
    // An Escape followed by a byte that starts no sequence is the Escape key, and the byte is then
    // decoded on its own, so "\x1bO" at the end gives Escape and then a Shift-O.
    const std::vector<std::pair<std::string, std::vector<Expected>>> cases = {
        {"\x1b", {keyOf(53, "\x1b")}},
        {"\x1b\x1b", {keyOf(53, "\x1b"), keyOf(53, "\x1b")}},
        {"\x1bn", {keyOf(53, "\x1b"), keyOf(45, "n")}},
        // Cut short at the end of the input: Escape, then the rest as keys.
        {"\x1b[", {keyOf(53, "\x1b"), keyOf(33, "[")}},
        {"\x1b[1", {keyOf(53, "\x1b"), keyOf(33, "["), keyOf(18, "1")}},
        {"\x1bO", {keyOf(53, "\x1b"), keyOf(31, "O", kShift)}},
        // A byte that cannot be inside a sequence ends it: Escape, then the bytes.
        {"\x1b[\x01", {keyOf(53, "\x1b"), keyOf(33, "["), keyOf(0, "a", kControl)}},
    };
    for (const auto& [bytes, expected] : cases) expectDecodes(bytes, expected);
}

TEST(KeyDecoderTest, IncompleteSequencesWaitForMoreBytesUnlessAtTheEnd) {
    // Each prefix could still grow into a longer escape sequence or a UTF-8 character, so nothing
    // is taken until atEnd says no more bytes are coming.
    for (const std::string prefix : {"\x1b", "\x1b[", "\x1b[1;", "\x1bO", "\xe4", "\xe4\xbd"}) {
        SCOPED_TRACE(testing::PrintToString(prefix));
        EXPECT_EQ(decodeKeystroke(prefix, false).consumed, 0u);
        EXPECT_GT(decodeKeystroke(prefix, true).consumed, 0u);
    }
    // A sequence that never ends is given up on, so the buffer stays bounded.
    const std::string endless = "\x1b[" + std::string(40, '1');
    // Even with atEnd false the decoder stops waiting: it takes the Escape alone (one byte), and
    // the rest is decoded afterwards as ordinary keys.
    const DecodeStep step = decodeKeystroke(endless, false);
    EXPECT_EQ(step.consumed, 1u);
    ASSERT_TRUE(step.input.has_value());
    EXPECT_EQ(step.input->event.keyCode, 53);
}

TEST(KeyDecoderTest, TextNoKeyGivesTravelsWithoutAKeyPosition) {
    // Text with no US key gets kNoKeyPosition, with one whole code point per keystroke. Bad bytes
    // consume input but give no key, so decoding goes on with the next byte.
    const std::vector<std::pair<std::string, std::vector<Expected>>> cases = {
        {"\xc3\xa9", {keyOf(kNoKeyPosition, "\xc3\xa9")}},                   // é
        {"\xe4\xbd\xa0\xe5\xa5\xbd", {keyOf(kNoKeyPosition, "\xe4\xbd\xa0"),  // 你好
                                      keyOf(kNoKeyPosition, "\xe5\xa5\xbd")}},
        {"\xf0\x9f\x98\x80", {keyOf(kNoKeyPosition, "\xf0\x9f\x98\x80")}},
        // Malformed UTF-8 is dropped byte by byte; what follows is still decoded.
        {"\xff" "a", {keyOf(0, "a")}},
        {"\xc0\xaf", {}},          // overlong
        {"\xed\xa0\x80", {}},      // a surrogate
        {"\xe4\xbd" "a", {keyOf(0, "a")}},
        {"\xe4\xbd", {}},          // cut short at the end
    };
    for (const auto& [bytes, expected] : cases) expectDecodes(bytes, expected);
}

}  // namespace
}  // namespace inkleaf::terminal
