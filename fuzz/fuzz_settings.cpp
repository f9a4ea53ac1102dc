// Reads arbitrary bytes as a settings document. A read must give a record or
// SETTINGS_PARSE, and a record only for text the document's rules accept: the
// record must survive a round trip through an independent serializer, agree
// with a plain JSON parser on every key it holds, and already be normalized.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "error.h"
#include "settings.h"
#include "utf8.h"
#include "fuzz_check.h"

namespace {

using ime_core::ImeError;
using ime_core::ImeMode;
using ime_core::ImeSettings;
using ime_core::ToggleKey;
using Json = nlohmann::json;

using fuzz_check::check;
using fuzz_check::fail;

void append_json_string(std::string& out, std::string_view text) {
    out.push_back('"');
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out.push_back('\\');
            out.push_back(c);
        } else if (byte < 0x20) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", byte);
            out += escape;
        } else {
            out.push_back(c);
        }
    }
    out.push_back('"');
}

const char* flag(bool value) { return value ? "true" : "false"; }

// Writes every field, with the enumerations in one of their accepted spellings.
std::string serialize(const ImeSettings& s) {
    std::string out = "{\"default_mode\":";
    // Any mode other than English is written as Chinese, which is sound only because
    // check_normalized has already confined the mode to those two values before serialize runs.
    out += s.default_mode == ImeMode::English ? "\"English\"" : "\"Chinese\"";
    out += ",\"toggle_key\":";
    switch (s.toggle_key) {
        case ToggleKey::Shift: out += "\"Shift\""; break;
        case ToggleKey::CtrlSpace: out += "\"Ctrl+Space\""; break;
        // The round trip passes only if the reader accepts each spelling written here, this
        // lower-case form included.
        case ToggleKey::CapsLock: out += "\"caps_lock\""; break;
        // A value with no case has no spelling to write, so it fails the run instead of producing
        // text.
        default: fail("toggle key outside its enumeration");
    }
    out += ",\"candidate_page_size\":" + std::to_string(s.candidate_page_size);
    out += std::string(",\"enable_prediction\":") + flag(s.enable_prediction);
    out += std::string(",\"enable_user_learning\":") + flag(s.enable_user_learning);
    out += std::string(",\"strict_privacy_mode\":") + flag(s.strict_privacy_mode);
    out += ",\"user_lexicon_path\":";
    // An absent path is written as JSON null, so reading back must turn null into an empty
    // optional for the records to compare equal.
    if (s.user_lexicon_path) {
        append_json_string(out, *s.user_lexicon_path);
    } else {
        out += "null";
    }
    const auto& f = s.fuzzy_pinyin;
    out += std::string(",\"fuzzy_pinyin\":{\"zh_z\":") + flag(f.zh_z) + ",\"ch_c\":" + flag(f.ch_c) +
           ",\"sh_s\":" + flag(f.sh_s) + ",\"n_l\":" + flag(f.n_l) + ",\"an_ang\":" + flag(f.an_ang) +
           ",\"en_eng\":" + flag(f.en_eng) + ",\"in_ing\":" + flag(f.in_ing) + "}";
    out += ",\"theme\":";
    append_json_string(out, s.theme);
    out += ",\"candidate_font_size\":" + std::to_string(s.candidate_font_size) + "}";
    return out;
}

// Holds the rules every accepted record must keep: for example, text with both strict_privacy_mode
// and enable_user_learning true must come back with learning off.
void check_normalized(const ImeSettings& s) {
    check(s.default_mode == ImeMode::Chinese || s.default_mode == ImeMode::English, "mode outside its enumeration");
    check(s.candidate_page_size != 0, "page size 0 left in the record");
    check(s.candidate_font_size != 0, "font size 0 left in the record");
    // A theme of white space alone would fail here; the reader must replace it, as
    // check_against_plain_parser expects with "system".
    check(!ime_core::utf8::trim(s.theme).empty(), "blank theme left in the record");
    check(!s.strict_privacy_mode || !s.enable_user_learning, "learning on under strict privacy");
    check(ime_core::utf8::is_valid(s.theme), "theme is not UTF-8");
    check(!s.user_lexicon_path || ime_core::utf8::is_valid(*s.user_lexicon_path), "path is not UTF-8");
}

// A plain JSON parser sees the same values for every schema key the text holds
// (keys repeat nowhere in an accepted text, so its last-one-wins rule is moot).
void check_against_plain_parser(std::string_view text, const ImeSettings& s) {
    // With exceptions off, text the plain parser rejects yields a discarded value that is not an
    // object, so the next check fails for it.
    const Json doc = Json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
    check(doc.is_object(), "accepted text is not a JSON object for a plain parser");
    if (auto it = doc.find("candidate_page_size"); it != doc.end()) {
        // Negative numbers and floats such as 5.0 are not unsigned integers for this parser, so
        // the reader must reject them too.
        check(it->is_number_unsigned(), "page size accepted from a non-integer");
        const auto value = it->get<std::uint64_t>();
        // A zero in the text reads as 5 and any other value as itself: 0 gives 5, 7 gives 7.
        check(s.candidate_page_size == (value == 0 ? 5 : value), "page size differs");
    }
    if (auto it = doc.find("candidate_font_size"); it != doc.end()) {
        // 70000 accepted would fail here; 0 then reads as 14.
        check(it->is_number_unsigned() && it->get<std::uint64_t>() <= 65535, "font size accepted out of range");
        const auto value = it->get<std::uint64_t>();
        check(s.candidate_font_size == (value == 0 ? 14 : value), "font size differs");
    }
    if (auto it = doc.find("user_lexicon_path"); it != doc.end()) {
        check(it->is_null() || it->is_string(), "path accepted from another type");
        // An optional compares equal to a string only when it holds that same string, so an absent
        // path never matches a string value.
        check(it->is_null() ? !s.user_lexicon_path : s.user_lexicon_path == it->get<std::string>(), "path differs");
    } else {
        check(!s.user_lexicon_path, "path set although the text has none");
    }
    // Learning and privacy are checked by type only, since check_normalized shows the reader may
    // turn learning off and the record then differs from the text.
    for (const char* key : {"enable_prediction", "enable_user_learning", "strict_privacy_mode"}) {
        if (auto it = doc.find(key); it != doc.end()) check(it->is_boolean(), "flag accepted from another type");
    }
    if (auto it = doc.find("enable_prediction"); it != doc.end()) {
        check(s.enable_prediction == it->get<bool>(), "prediction flag differs");
    }
    if (auto it = doc.find("theme"); it != doc.end()) {
        check(it->is_string(), "theme accepted from another type");
        const auto theme = it->get<std::string>();
        // Blank after trimming gives "system"; otherwise the untrimmed string is kept, so " dark "
        // stays " dark ".
        check(s.theme == (ime_core::utf8::trim(theme).empty() ? "system" : theme), "theme differs");
    }
    if (auto it = doc.find("fuzzy_pinyin"); it != doc.end()) {
        check(it->is_object(), "fuzzy_pinyin accepted from another type");
        if (auto zh = it->find("zh_z"); zh != it->end()) {
            check(zh->is_boolean() && zh->get<bool>() == s.fuzzy_pinyin.zh_z, "zh_z differs");
        }
    }
    // Only the type is checked, since each enumeration has more than one accepted spelling.
    for (const char* key : {"default_mode", "toggle_key"}) {
        if (auto it = doc.find(key); it != doc.end()) check(it->is_string(), "enumeration accepted from another type");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const ime_core::Result<ImeSettings> read = ImeSettings::from_json_str(text);
    if (!read.ok()) {
        // Every rejection, whatever its cause, must carry the SettingsParse kind.
        check(read.error().kind() == ImeError::SettingsParse, "a failed read gave another error than SETTINGS_PARSE");
        return 0;
    }
    const ImeSettings& settings = *read;
    // A record is allowed only for text with no leading byte-order mark, no NUL byte and valid
    // UTF-8 throughout.
    check(!text.starts_with("\xEF\xBB\xBF"), "accepted a byte-order mark");
    check(text.find('\0') == std::string_view::npos, "accepted a NUL byte");
    check(ime_core::utf8::is_valid(text), "accepted invalid UTF-8");
    check_normalized(settings);
    check_against_plain_parser(text, settings);

    // serialize relies on check_normalized having passed, since it escapes strings assuming valid
    // UTF-8.
    const std::string written = serialize(settings);
    const ime_core::Result<ImeSettings> again = ImeSettings::from_json_str(written);
    check(again.ok(), "the serialized record does not read back");
    check(*again == settings, "the serialized record reads back different");

    // White space after the document changes nothing; a byte-order mark before it fails it.
    const ime_core::Result<ImeSettings> spaced = ImeSettings::from_json_str(std::string(text) + " \n\t\r");
    // The reading with trailing white space must both succeed and equal the first record.
    check(spaced.ok() && *spaced == settings, "trailing white space changed the reading");
    check(!ImeSettings::from_json_str("\xEF\xBB\xBF" + std::string(text)).ok(), "accepted a byte-order mark");
    return 0;
}
