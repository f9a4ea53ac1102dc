/*
 * Tests the settings reader through its public entry points. Table-driven cases feed text to
 * from_json_str: accepted documents must equal the defaults after a per-case edit, and rejected
 * ones must fail with SettingsParse. Further tests check the nesting bound and normalize on its
 * own. A fixture writes real files into a scratch directory, so from_json_file can be checked on
 * missing paths, directories, FIFOs, devices and the size cap; it also checks that the Io and
 * Parse error kinds stay distinct and that from_json_file_or_default falls back to the defaults.
 */
#include "settings.h"
#include "test_support.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <optional>
#include <string>

namespace ime_core {
namespace {

using Edit = std::function<void(ImeSettings&)>;

// One document that must parse. The expected record is described as a change to the defaults, so a
// case only names the fields it expects to differ.
struct ReadCase {
    const char* name;
    std::string text;
    // A null Edit means the defaults unchanged. This includes cases that parse a 0 size or blank
    // theme, because normalize repairs them back to the default values.
    Edit expected;  // applied to the defaults
};

// Builds the expected record by applying the edit to a fresh defaults() record. The null check
// lets cases pass nullptr instead of an empty lambda.
ImeSettings expect_from(const Edit& edit) {
    ImeSettings s = ImeSettings::defaults();
    if (edit) edit(s);
    return s;
}

// Pins every default field by value. Many ReadCase entries with a null edit rely on exactly these
// values, so changing an initializer in ImeSettings changes what those cases assert.
TEST(SettingsTest, DefaultsAreTheTableValues) {
    const ImeSettings s = ImeSettings::defaults();
    EXPECT_EQ(s.default_mode, ImeMode::Chinese);
    EXPECT_EQ(s.toggle_key, ToggleKey::Shift);
    EXPECT_EQ(s.candidate_page_size, 5u);
    EXPECT_TRUE(s.enable_prediction);
    EXPECT_TRUE(s.enable_user_learning);
    EXPECT_FALSE(s.strict_privacy_mode);
    EXPECT_FALSE(s.user_lexicon_path.has_value());
    EXPECT_EQ(s.fuzzy_pinyin, FuzzyPinyinSettings{});
    EXPECT_EQ(s.theme, "system");
    EXPECT_EQ(s.candidate_font_size, 14);
}

// Every case must parse and compare equal to its expected record. The defaulted operator==
// compares every field, including the optional path and the nested fuzzy record, so a stray write
// to any field fails the case.
TEST(SettingsTest, DocumentsThatRead) {
    const ReadCase cases[] = {
        {"empty object", "{}", nullptr},
        {"white space around", " \t\r\n{ } \n", nullptr},
        {"every key",
         R"({"default_mode":"English","toggle_key":"Caps Lock","candidate_page_size":9,
             "enable_prediction":false,"enable_user_learning":false,"strict_privacy_mode":false,
             "user_lexicon_path":"/home/u/lex.db",
             "fuzzy_pinyin":{"zh_z":true,"ch_c":true,"sh_s":true,"n_l":true,"an_ang":true,"en_eng":true,"in_ing":true},
             "theme":"dark","candidate_font_size":20})",
         [](ImeSettings& s) {
             s.default_mode = ImeMode::English;
             s.toggle_key = ToggleKey::CapsLock;
             s.candidate_page_size = 9;
             s.enable_prediction = false;
             s.enable_user_learning = false;
             s.user_lexicon_path = "/home/u/lex.db";
             // Brace order follows the declaration order of FuzzyPinyinSettings, zh_z through
             // in_ing, so all seven flags are set.
             s.fuzzy_pinyin = {true, true, true, true, true, true, true};
             s.theme = "dark";
             s.candidate_font_size = 20;
         }},
        {"mode lower case", R"({"default_mode":"english"})", [](ImeSettings& s) { s.default_mode = ImeMode::English; }},
        {"mode Chinese", R"({"default_mode":"Chinese"})", nullptr},
        {"toggle shift", R"({"toggle_key":"shift"})", nullptr},
        {"toggle Ctrl Space", R"({"toggle_key":"Ctrl Space"})", [](ImeSettings& s) { s.toggle_key = ToggleKey::CtrlSpace; }},
        {"toggle Ctrl+Space", R"({"toggle_key":"Ctrl+Space"})", [](ImeSettings& s) { s.toggle_key = ToggleKey::CtrlSpace; }},
        {"toggle CtrlSpace", R"({"toggle_key":"CtrlSpace"})", [](ImeSettings& s) { s.toggle_key = ToggleKey::CtrlSpace; }},
        {"toggle ctrl_space", R"({"toggle_key":"ctrl_space"})", [](ImeSettings& s) { s.toggle_key = ToggleKey::CtrlSpace; }},
        {"toggle CapsLock", R"({"toggle_key":"CapsLock"})", [](ImeSettings& s) { s.toggle_key = ToggleKey::CapsLock; }},
        {"toggle caps_lock", R"({"toggle_key":"caps_lock"})", [](ImeSettings& s) { s.toggle_key = ToggleKey::CapsLock; }},
        {"page size 0 is repaired", R"({"candidate_page_size":0})", nullptr},
        {"page size 1000 has no clamp", R"({"candidate_page_size":1000})", [](ImeSettings& s) { s.candidate_page_size = 1000; }},
        {"page size 64-bit maximum", R"({"candidate_page_size":18446744073709551615})",
         [](ImeSettings& s) { s.candidate_page_size = UINT64_MAX; }},
        {"font size 65535", R"({"candidate_font_size":65535})", [](ImeSettings& s) { s.candidate_font_size = 65535; }},
        {"font size 0 is repaired", R"({"candidate_font_size":0})", nullptr},
        {"null lexicon path is none", R"({"user_lexicon_path":null})", nullptr},
        {"empty lexicon path is a path", R"({"user_lexicon_path":""})", [](ImeSettings& s) { s.user_lexicon_path = ""; }},
        {"escaped lexicon path", R"({"user_lexicon_path":"C:\\u\\\u4f60.db"})",
         [](ImeSettings& s) { s.user_lexicon_path = "C:\\u\\你.db"; }},
        {"blank theme", R"({"theme":"   "})", nullptr},
        {"theme of ideographic space", "{\"theme\":\"\\u3000\\u00a0\"}", nullptr},
        {"theme keeps its spaces", R"({"theme":"  dark  "})", [](ImeSettings& s) { s.theme = "  dark  "; }},
        {"strict privacy forces learning off", R"({"strict_privacy_mode":true,"enable_user_learning":true})",
         [](ImeSettings& s) {
             s.strict_privacy_mode = true;
             // The document sets learning true, but strict privacy is on, so normalize turns it
             // off after the parse: true, true reads back as true, false.
             s.enable_user_learning = false;
         }},
        {"learning as written without strict privacy", R"({"strict_privacy_mode":false,"enable_user_learning":false})",
         [](ImeSettings& s) { s.enable_user_learning = false; }},
        {"empty fuzzy object", R"({"fuzzy_pinyin":{}})", nullptr},
        {"fuzzy flag with unknown key", R"({"fuzzy_pinyin":{"zh_z":true,"other":[1,{"a":null}],"x":1}})",
         [](ImeSettings& s) { s.fuzzy_pinyin.zh_z = true; }},
        // A skipped object inside fuzzy_pinyin must not end the fuzzy object early.
        {"fuzzy key after a skipped object", R"({"fuzzy_pinyin":{"x":{"y":{}},"in_ing":true},"theme":"t"})",
         [](ImeSettings& s) {
             // The in_ing flag is only set if the end of the skipped {"x":{"y":{}}} is consumed by
             // leave_skipped and does not move where_ back to Top; otherwise in_ing would be
             // looked up among the top-level keys and ignored.
             s.fuzzy_pinyin.in_ing = true;
             s.theme = "t";
         }},
        {"unknown keys repeat with any values",
         R"({"extra":{"theme":"x","theme":"y"},"extra":[1,[2,[3]]],"extra":-1.5e3,"extra":"s","extra":null,"extra":true})",
         nullptr},
        // Keys are per object: schema names in the wrong object are just unknown keys.
        {"flag name at top level is unknown", R"({"zh_z":"yes","fuzzy_pinyin":{"theme":5}})", nullptr},
        {"keys are case-sensitive", R"({"Theme":5,"THEME":null,"theme ":1})", nullptr},
        {"unknown keys on both levels", R"({"a":1,"fuzzy_pinyin":{"a":1},"b":2})", nullptr},
    };
    // SCOPED_TRACE tags any failure with the case name. ASSERT_TRUE ends the test at the first
    // failed parse, so *r is never read from an error result.
    for (const ReadCase& c : cases) {
        SCOPED_TRACE(c.name);
        const Result<ImeSettings> r = ImeSettings::from_json_str(c.text);
        ASSERT_TRUE(r.ok());
        EXPECT_EQ(*r, expect_from(c.expected));
    }
}

// Every case must fail with SettingsParse, not SettingsIo. Byte-order mark, NUL and UTF-8 cases
// are refused by from_json_str before parsing. The rest fail either in the parser itself or
// because a reader callback returns false.
TEST(SettingsTest, DocumentsThatFail) {
    const std::pair<const char*, std::string> cases[] = {
        // Not a JSON object.
        {"empty text", ""},
        {"only white space", "  \n "},
        {"top-level string", R"("theme")"},
        {"top-level number", "5"},
        {"top-level boolean", "true"},
        {"top-level null", "null"},
        {"top-level array", "[]"},
        {"array of values in key order", R"(["Chinese","Shift",5])"},
        // Not strict JSON.
        {"byte-order mark", "\xEF\xBB\xBF{}"},
        {"line comment", "{} // note"},
        {"block comment", "{/* c */}"},
        {"trailing comma", R"({"theme":"a",})"},
        {"trailing text", "{} x"},
        {"second document", "{}{}"},
        {"text after a NUL byte", std::string("{}\0x", 4)},
        {"NUL byte after a document", std::string("{}\0", 3)},
        {"single quotes", "{'theme':'a'}"},
        {"unquoted key", "{theme:\"a\"}"},
        {"unclosed object", R"({"theme":"a")"},
        {"leading zero", R"({"candidate_page_size":05})"},
        {"plus sign", R"({"candidate_page_size":+5})"},
        {"NaN", R"({"x":NaN})"},
        {"raw control character in a string", "{\"theme\":\"a\tb\"}"},
        // Invalid UTF-8 or unpaired surrogates must never reach a string of the record.
        {"invalid UTF-8 in theme", "{\"theme\":\"\xC3\x28\"}"},
        {"invalid UTF-8 in an unknown key", "{\"k\xFF\":1}"},
        {"overlong encoding", "{\"theme\":\"\xC0\xAF\"}"},
        {"encoded surrogate", "{\"theme\":\"\xED\xA0\x80\"}"},
        {"escaped lone high surrogate", R"({"theme":"\ud800"})"},
        {"escaped lone low surrogate", R"({"theme":"\udc00"})"},
        // Repeated schema keys, on either level, even with equal values.
        {"theme twice", R"({"theme":"a","theme":"a"})"},
        {"null path twice", R"({"user_lexicon_path":null,"user_lexicon_path":null})"},
        {"fuzzy object twice", R"({"fuzzy_pinyin":{},"fuzzy_pinyin":{}})"},
        {"fuzzy flag twice", R"({"fuzzy_pinyin":{"zh_z":true,"zh_z":true}})"},
        // Enumeration strings match exactly, case and spaces included.
        {"mode in capitals", R"({"default_mode":"ENGLISH"})"},
        {"mode with a space", R"({"default_mode":"English "})"},
        {"toggle ctrl+space", R"({"toggle_key":"ctrl+space"})"},
        {"toggle as object", R"({"toggle_key":{"Shift":null}})"},
        {"mode as number", R"({"default_mode":1})"},
        // Integers: plain digit runs within range only.
        {"page size -1", R"({"candidate_page_size":-1})"},
        {"page size -0", R"({"candidate_page_size":-0})"},
        {"page size 5.0", R"({"candidate_page_size":5.0})"},
        {"page size 1e2", R"({"candidate_page_size":1e2})"},
        {"page size as string", R"({"candidate_page_size":"5"})"},
        {"page size as boolean", R"({"candidate_page_size":true})"},
        {"page size above 64 bits", R"({"candidate_page_size":18446744073709551616})"},
        {"font size 65536", R"({"candidate_font_size":65536})"},
        {"font size far above 16 bits", R"({"candidate_font_size":4294967297})"},
        {"font size -0", R"({"candidate_font_size":-0})"},
        {"font size 14.0", R"({"candidate_font_size":14.0})"},
        // Booleans and strings.
        {"flag as string", R"({"enable_prediction":"true"})"},
        {"flag as number", R"({"enable_user_learning":1})"},
        {"fuzzy flag as number", R"({"fuzzy_pinyin":{"zh_z":1}})"},
        {"theme as number", R"({"theme":5})"},
        {"path as boolean", R"({"user_lexicon_path":false})"},
        {"path as array", R"({"user_lexicon_path":["a"]})"},
        // null only for user_lexicon_path.
        {"null theme", R"({"theme":null})"},
        {"null mode", R"({"default_mode":null})"},
        {"null page size", R"({"candidate_page_size":null})"},
        {"null flag", R"({"strict_privacy_mode":null})"},
        {"null fuzzy object", R"({"fuzzy_pinyin":null})"},
        {"null fuzzy flag", R"({"fuzzy_pinyin":{"n_l":null}})"},
        {"fuzzy as array", R"({"fuzzy_pinyin":[true]})"},
        {"fuzzy as boolean", R"({"fuzzy_pinyin":true})"},
        // One bad value among good ones fails everything.
        {"bad value last", R"({"theme":"dark","user_lexicon_path":"/p","candidate_font_size":-1})"},
    };
    // The structured binding unpacks each pair into the label and the document text.
    for (const auto& [name, text] : cases) {
        SCOPED_TRACE(name);
        const Result<ImeSettings> r = ImeSettings::from_json_str(text);
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error(), ImeError::SettingsParse);
    }
}

// Gives depth opening brackets followed by as many closing ones, for example 3 gives "[[[]]]".
std::string nested_arrays(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

TEST(SettingsTest, NestingIsBounded) {
    // Unknown values may nest up to the bound (the top-level object is one level).
    EXPECT_TRUE(ImeSettings::from_json_str("{\"x\":" + nested_arrays(127) + "}").ok());
    // The top object brings depth_ to 1, so 127 arrays reach 128, which is not above kMaxDepth and
    // is accepted. With 128 arrays, the innermost start_array reaches 129, enter() returns false
    // and the parse fails.
    EXPECT_EQ(ImeSettings::from_json_str("{\"x\":" + nested_arrays(128) + "}").error(), ImeError::SettingsParse);
    // Far deeper documents, closed or not, fail without exhausting the stack.
    for (const std::size_t depth : {std::size_t{10'000}, std::size_t{100'000}}) {
        // These values exceed the bound by far. The reader stops at depth 129, so the rest of the
        // text is never walked.
        EXPECT_EQ(ImeSettings::from_json_str("{\"x\":" + nested_arrays(depth) + "}").error(), ImeError::SettingsParse);
        // A bare top-level array fails at its first bracket, because pending_ is still Document
        // rather than Unknown when start_array runs.
        EXPECT_EQ(ImeSettings::from_json_str(std::string(depth, '[')).error(), ImeError::SettingsParse);
        std::string objects;
        for (std::size_t i = 0; i < depth; ++i) objects += "{\"a\":";
        // Unclosed objects under the unknown key "a" enter skipping at the second brace. They
        // still count toward depth_, so the reader stops at 129 without reaching the missing end
        // of input.
        EXPECT_EQ(ImeSettings::from_json_str(objects).error(), ImeError::SettingsParse);
    }
}

// Triggers all four repairs in one call. The result must equal a default record that differs only
// in strict privacy on and learning off.
TEST(SettingsTest, NormalizeRepairsInOrder) {
    ImeSettings s;
    s.candidate_page_size = 0;
    s.candidate_font_size = 0;
    // Tab, an em space (U+2003) and a newline. The theme falls back to "system" only if utf8::trim
    // treats the non-ASCII space as white space too.
    s.theme = "\t\u2003\n";
    s.strict_privacy_mode = true;
    s.enable_user_learning = true;
    EXPECT_TRUE(ImeSettings::normalize(s).ok());
    ImeSettings expected;
    expected.strict_privacy_mode = true;
    expected.enable_user_learning = false;
    EXPECT_EQ(s, expected);

    // The lone 0xC2 is an incomplete sequence. Trim must leave it in place rather than treat it as
    // blank, so the theme keeps it; a nonzero page size of 7 is also left alone.
    s.theme = "\xC2";  // an invalid byte is not white space
    s.candidate_page_size = 7;
    EXPECT_TRUE(ImeSettings::normalize(s).ok());
    EXPECT_EQ(s.theme, "\xC2");
    EXPECT_EQ(s.candidate_page_size, 7u);
}

// Each test gets its own scratch directory. write() stores exact bytes in binary mode and returns
// the full path for use in the case tables.
class SettingsFileTest : public ::testing::Test {
protected:
    testing::ScratchDir scratch_;

    std::string write(const std::string& name, const std::string& bytes) {
        const std::string path = dir_ + "/" + name;
        // The temporary stream is destroyed at the end of this statement, which flushes and closes
        // it, so the file is complete before the path is returned.
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }

    // Declared after scratch_ so that it is initialized after scratch_. Its initializer calls
    // scratch_.path(), which needs the directory object to exist already.
    std::string dir_ = scratch_.path().string();
};

// Reads a file with non-ASCII text, then checks that the fallback path returns the very same
// record on success.
TEST_F(SettingsFileTest, ReadsAValidFile) {
    const std::string path =
        write("settings.json", R"({"theme":"主题","user_lexicon_path":"/data/user.db","candidate_page_size":7})");
    const Result<ImeSettings> r = ImeSettings::from_json_file(path);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r->theme, "主题");
    EXPECT_EQ(r->user_lexicon_path, "/data/user.db");
    EXPECT_EQ(r->candidate_page_size, 7u);
    EXPECT_EQ(ImeSettings::from_json_file_or_default(path), *r);
}

// The first five paths fail inside from_json_file and give SettingsIo. The last four pass its
// checks and fail in from_json_str, giving SettingsParse. For every case the fallback must return
// plain defaults, so no field read before a failure survives.
TEST_F(SettingsFileTest, FailuresGiveTheirKindAndTheDefaults) {
    const struct {
        const char* name;
        std::string path;
        ImeError error;
    } cases[] = {
        {"missing file", dir_ + "/missing.json", ImeError::SettingsIo},
        {"empty path", "", ImeError::SettingsIo},
        {"directory", dir_, ImeError::SettingsIo},
        // The NUL would otherwise cut the path down to an existing, valid file.
        {"path with a NUL byte", write("ok.json", "{}") + std::string("\0.bak", 5), ImeError::SettingsIo},
        {"invalid UTF-8", write("latin1.json", "{\"theme\":\"caf\xE9\"}"), ImeError::SettingsIo},
        {"empty file", write("empty.json", ""), ImeError::SettingsParse},
        {"only white space", write("blank.json", " \n\t"), ImeError::SettingsParse},
        {"byte-order mark", write("bom.json", "\xEF\xBB\xBF{}"), ImeError::SettingsParse},
        {"one bad value discards the path",
         write("bad.json", R"({"user_lexicon_path":"/data/user.db","theme":"dark","toggle_key":"Alt"})"),
         ImeError::SettingsParse},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Result<ImeSettings> r = ImeSettings::from_json_file(c.path);
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error(), c.error);
        EXPECT_EQ(ImeSettings::from_json_file_or_default(c.path), ImeSettings::defaults());
    }
}

// The FIFO and /dev/null fail the S_ISREG test after a non-blocking open. The oversized file fails
// on st_size before any read. The largest file is exactly kMaxSettingsBytes long, "{}" plus cap
// minus 2 spaces, and must be accepted because the check is at most the cap.
TEST_F(SettingsFileTest, ReadsOnlyRegularFilesUpToTheCap) {
    const std::string fifo = dir_ + "/fifo.json";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string oversized = write("oversized.json", "{}");
    // Grows the file to the cap plus 1 byte, padding it with zero bytes. It is rejected on its
    // size, so the NUL check in from_json_str is never reached.
    std::filesystem::resize_file(oversized, kMaxSettingsBytes + 1);
    const std::string largest = write("largest.json", "{}" + std::string(kMaxSettingsBytes - 2, ' '));
    const struct {
        const char* name;
        std::string path;
        std::optional<ImeError> error;
    } cases[] = {
        {"a FIFO without a writer", fifo, ImeError::SettingsIo},
        {"a device", "/dev/null", ImeError::SettingsIo},
        {"a file past the cap", oversized, ImeError::SettingsIo},
        {"a file at the cap", largest, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Read aside, so that a read that waits fails the test instead of hanging it.
        auto reading = std::async(std::launch::async, [&] { return ImeSettings::from_json_file(c.path); });
        if (reading.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
            ADD_FAILURE() << "the read is still waiting";
            // Let a waiting FIFO open through, so the reader ends.
            const int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
            if (writer >= 0) ::close(writer);
            continue;
        }
        const Result<ImeSettings> r = reading.get();
        // An empty expected error means the read must succeed.
        if (c.error) {
            ASSERT_FALSE(r.ok());
            EXPECT_EQ(r.error(), *c.error);
        } else {
            EXPECT_TRUE(r.ok());
        }
    }
}

}  // namespace
}  // namespace ime_core
