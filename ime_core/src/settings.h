// The settings document, settings.json: one strict JSON object read into an
// ImeSettings record each time an engine is created. The engine never writes it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "error.h"

namespace ime_core {

// The largest settings file read: far above any real document (a few hundred bytes).
inline constexpr std::size_t kMaxSettingsBytes = std::size_t{1} << 20;

// Accepted as "Chinese"/"chinese" and "English"/"english".
enum class ImeMode : std::uint8_t { Chinese = 0, English = 1 };

// Shift: "Shift", "shift". CtrlSpace: "Ctrl Space", "Ctrl+Space", "CtrlSpace",
// "ctrl_space". CapsLock: "Caps Lock", "CapsLock", "caps_lock".
enum class ToggleKey : std::uint8_t { Shift = 0, CtrlSpace = 1, CapsLock = 2 };

// The value of "fuzzy_pinyin"; kept in the record, no behaviour depends on it yet.
struct FuzzyPinyinSettings {
    bool zh_z = false;
    bool ch_c = false;
    bool sh_s = false;
    bool n_l = false;
    bool an_ang = false;
    bool en_eng = false;
    bool in_ing = false;

    friend bool operator==(const FuzzyPinyinSettings&, const FuzzyPinyinSettings&) = default;
};

// Each field's name is its JSON key.
struct ImeSettings {
    ImeMode default_mode = ImeMode::Chinese;
    ToggleKey toggle_key = ToggleKey::Shift;
    std::uint64_t candidate_page_size = 5;
    bool enable_prediction = true;
    bool enable_user_learning = true;
    bool strict_privacy_mode = false;
    // None means no user lexicon; an empty string is a (set) path.
    std::optional<std::string> user_lexicon_path;
    FuzzyPinyinSettings fuzzy_pinyin;
    std::string theme = "system";
    std::uint16_t candidate_font_size = 14;

    static ImeSettings defaults();

    // Reads the document and normalizes it. All or nothing: malformed JSON, a
    // repeated schema key, a wrong type, an out-of-range integer, an unknown
    // enumeration string or a misplaced null fails the whole document with
    // SETTINGS_PARSE.
    static Result<ImeSettings> from_json_str(std::string_view text);

    // Reads the whole file, then from_json_str. A path that is missing or names
    // anything but a regular file (a directory, a FIFO, a device), a file that
    // cannot be read, is larger than kMaxSettingsBytes or is not valid UTF-8 gives
    // SETTINGS_IO at once; nothing here waits for a writer.
    static Result<ImeSettings> from_json_file(const std::string& path);

    // from_json_file, or the defaults on any failure.
    static ImeSettings from_json_file_or_default(const std::string& path) noexcept;

    // Repairs the record in place: a page size or font size of 0 takes its default,
    // a blank theme (only Unicode white space) becomes "system", and strict privacy
    // turns user learning off. Always succeeds.
    static Status normalize(ImeSettings& settings);

    friend bool operator==(const ImeSettings&, const ImeSettings&) = default;
};

}  // namespace ime_core
