#include "settings.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <utility>

#include "utf8.h"

namespace ime_core {
namespace {

using Json = nlohmann::json;

// Deepest nesting of objects and arrays a document may have. The library's event
// parser keeps its own nesting on the heap, but a bound still keeps a hostile file
// from costing more than a few bytes per level; real documents nest two levels.
constexpr std::size_t kMaxDepth = 128;

enum class Slot : std::uint8_t {
    // Keys of the top-level object.
    DefaultMode,
    ToggleKey,
    CandidatePageSize,
    EnablePrediction,
    EnableUserLearning,
    StrictPrivacyMode,
    UserLexiconPath,
    FuzzyPinyin,
    Theme,
    CandidateFontSize,
    // Keys of the "fuzzy_pinyin" object.
    ZhZ,
    ChC,
    ShS,
    NL,
    AnAng,
    EnEng,
    InIng,
    // Not a key: the document's top-level value, and the value of a key outside
    // the schema.
    Document,
    Unknown,
};

struct KeySlot {
    std::string_view key;
    Slot slot;
};

constexpr KeySlot kTopKeys[] = {
    {"default_mode", Slot::DefaultMode},
    {"toggle_key", Slot::ToggleKey},
    {"candidate_page_size", Slot::CandidatePageSize},
    {"enable_prediction", Slot::EnablePrediction},
    {"enable_user_learning", Slot::EnableUserLearning},
    {"strict_privacy_mode", Slot::StrictPrivacyMode},
    {"user_lexicon_path", Slot::UserLexiconPath},
    {"fuzzy_pinyin", Slot::FuzzyPinyin},
    {"theme", Slot::Theme},
    {"candidate_font_size", Slot::CandidateFontSize},
};

constexpr KeySlot kFuzzyKeys[] = {
    {"zh_z", Slot::ZhZ},       {"ch_c", Slot::ChC},     {"sh_s", Slot::ShS},     {"n_l", Slot::NL},
    {"an_ang", Slot::AnAng},   {"en_eng", Slot::EnEng}, {"in_ing", Slot::InIng},
};

std::optional<ImeMode> parse_mode(std::string_view s) {
    if (s == "Chinese" || s == "chinese") return ImeMode::Chinese;
    if (s == "English" || s == "english") return ImeMode::English;
    return std::nullopt;
}

std::optional<ToggleKey> parse_toggle_key(std::string_view s) {
    if (s == "Shift" || s == "shift") return ToggleKey::Shift;
    if (s == "Ctrl Space" || s == "Ctrl+Space" || s == "CtrlSpace" || s == "ctrl_space") return ToggleKey::CtrlSpace;
    if (s == "Caps Lock" || s == "CapsLock" || s == "caps_lock") return ToggleKey::CapsLock;
    return std::nullopt;
}

// Receives the parser's events and fills a record. Any event that breaks a rule of
// the document returns false, which stops the parse; the caller then discards the
// record, so a failed read never leaks a partial value.
class SettingsReader {
public:
    explicit SettingsReader(ImeSettings& out) : out_(out) {}

    bool null() {
        if (skipping()) return true;
        if (pending_ == Slot::Unknown) return true;
        if (pending_ != Slot::UserLexiconPath) return false;
        out_.user_lexicon_path.reset();
        return true;
    }

    bool boolean(bool value) {
        if (skipping()) return true;
        if (bool* flag = flag_for(pending_)) {
            *flag = value;
            return true;
        }
        return pending_ == Slot::Unknown;
    }

    // Only a plain run of digits arrives here: a minus sign (even "-0") makes the
    // number signed, a fraction or exponent makes it floating, and a digit run too
    // large for 64 bits arrives as floating too.
    bool number_unsigned(Json::number_unsigned_t value) {
        if (skipping()) return true;
        switch (pending_) {
            case Slot::CandidatePageSize:
                out_.candidate_page_size = value;
                return true;
            case Slot::CandidateFontSize:
                if (value > std::numeric_limits<std::uint16_t>::max()) return false;
                out_.candidate_font_size = static_cast<std::uint16_t>(value);
                return true;
            default:
                return pending_ == Slot::Unknown;
        }
    }

    bool number_integer(Json::number_integer_t) { return skipping() || pending_ == Slot::Unknown; }
    bool number_float(Json::number_float_t, const Json::string_t&) {
        return skipping() || pending_ == Slot::Unknown;
    }
    bool binary(Json::binary_t&) { return false; }  // never produced from JSON text

    bool string(Json::string_t& value) {
        if (skipping()) return true;
        switch (pending_) {
            case Slot::DefaultMode:
                if (auto mode = parse_mode(value)) {
                    out_.default_mode = *mode;
                    return true;
                }
                return false;
            case Slot::ToggleKey:
                if (auto key = parse_toggle_key(value)) {
                    out_.toggle_key = *key;
                    return true;
                }
                return false;
            case Slot::UserLexiconPath:
                out_.user_lexicon_path = std::move(value);
                return true;
            case Slot::Theme:
                out_.theme = std::move(value);
                return true;
            default:
                return pending_ == Slot::Unknown;
        }
    }

    bool start_object(std::size_t) {
        if (!enter()) return false;
        if (skipping()) return true;
        switch (pending_) {
            case Slot::Document:
                where_ = Where::Top;
                return true;
            case Slot::FuzzyPinyin:
                where_ = Where::Fuzzy;
                return true;
            case Slot::Unknown:
                skip_depth_ = 1;
                return true;
            default:
                return false;
        }
    }

    bool start_array(std::size_t) {
        if (!enter()) return false;
        if (skipping()) return true;
        // Only a value outside the schema may be an array.
        if (pending_ != Slot::Unknown) return false;
        skip_depth_ = 1;
        return true;
    }

    bool end_object() {
        // The end of a skipped object leaves the schema object being read unchanged.
        if (!leave_skipped() && where_ == Where::Fuzzy) where_ = Where::Top;
        return true;
    }

    bool end_array() {
        leave_skipped();  // arrays only occur inside skipped values
        return true;
    }

    bool key(Json::string_t& name) {
        if (skipping()) return true;
        const bool top = where_ == Where::Top;
        pending_ = Slot::Unknown;
        for (const KeySlot& k : top ? std::span<const KeySlot>(kTopKeys) : std::span<const KeySlot>(kFuzzyKeys)) {
            if (k.key == name) {
                pending_ = k.slot;
                break;
            }
        }
        if (pending_ == Slot::Unknown) return true;  // unknown keys may repeat
        // Each object has its own set of seen keys; the two sets never overlap.
        const std::uint32_t bit = std::uint32_t{1} << static_cast<unsigned>(pending_);
        if (seen_ & bit) return false;
        seen_ |= bit;
        return true;
    }

    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

private:
    enum class Where : std::uint8_t { Outside, Top, Fuzzy };

    bool skipping() const { return skip_depth_ > 0; }

    bool enter() {
        if (++depth_ > kMaxDepth) return false;
        if (skipping()) ++skip_depth_;
        return true;
    }

    // Closes a container; true when it belonged to a skipped value.
    bool leave_skipped() {
        --depth_;
        if (!skipping()) return false;
        --skip_depth_;
        return true;
    }

    bool* flag_for(Slot slot) {
        switch (slot) {
            case Slot::EnablePrediction: return &out_.enable_prediction;
            case Slot::EnableUserLearning: return &out_.enable_user_learning;
            case Slot::StrictPrivacyMode: return &out_.strict_privacy_mode;
            case Slot::ZhZ: return &out_.fuzzy_pinyin.zh_z;
            case Slot::ChC: return &out_.fuzzy_pinyin.ch_c;
            case Slot::ShS: return &out_.fuzzy_pinyin.sh_s;
            case Slot::NL: return &out_.fuzzy_pinyin.n_l;
            case Slot::AnAng: return &out_.fuzzy_pinyin.an_ang;
            case Slot::EnEng: return &out_.fuzzy_pinyin.en_eng;
            case Slot::InIng: return &out_.fuzzy_pinyin.in_ing;
            default: return nullptr;
        }
    }

    ImeSettings& out_;
    Slot pending_ = Slot::Document;  // where the next value goes
    Where where_ = Where::Outside;    // the schema object being read
    std::size_t depth_ = 0;           // open objects and arrays
    std::size_t skip_depth_ = 0;      // open containers inside a skipped value
    std::uint32_t seen_ = 0;          // schema keys met so far (both objects)
};

}  // namespace

ImeSettings ImeSettings::defaults() { return ImeSettings{}; }

Result<ImeSettings> ImeSettings::from_json_str(std::string_view text) {
    // The parser silently skips a leading byte-order mark, and it takes a raw NUL
    // byte for the end of the input, which would let anything after it through.
    // Neither is valid JSON here. Invalid UTF-8 is also refused before parsing, so
    // no string of the record can ever hold it.
    if (text.starts_with("\xEF\xBB\xBF")) return ImeError::SettingsParse;
    if (text.find('\0') != std::string_view::npos) return ImeError::SettingsParse;
    if (!utf8::is_valid(text)) return ImeError::SettingsParse;

    ImeSettings settings;
    SettingsReader reader(settings);
    bool ok = false;
    try {
        ok = Json::sax_parse(text.begin(), text.end(), &reader, Json::input_format_t::json, /*strict=*/true,
                             /*ignore_comments=*/false);
    } catch (const Json::exception&) {
        ok = false;
    }
    if (!ok) return ImeError::SettingsParse;
    (void)normalize(settings);
    return settings;
}

Result<ImeSettings> ImeSettings::from_json_file(const std::string& path) {
    // A path with a NUL byte would silently name a different (truncated) file.
    if (path.find('\0') != std::string::npos) return ImeError::SettingsIo;
    // Opened without blocking: opening a FIFO for reading would otherwise wait for a
    // writer that may never come. Only a regular file is read, and only up to the
    // cap; a device such as /dev/zero would never end.
    int fd;
    do {
        fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return ImeError::SettingsIo;
    struct stat info {};
    std::string text;
    bool read_ok = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) &&
                   static_cast<std::uint64_t>(info.st_size) <= kMaxSettingsBytes;
    char buffer[16384];
    while (read_ok) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0) {
            text.append(buffer, static_cast<std::size_t>(n));
            read_ok = text.size() <= kMaxSettingsBytes;  // the file may have grown since
        } else if (n == 0) {
            break;
        } else if (errno != EINTR) {
            read_ok = false;
        }
    }
    ::close(fd);
    if (!read_ok || !utf8::is_valid(text)) return ImeError::SettingsIo;
    return from_json_str(text);
}

ImeSettings ImeSettings::from_json_file_or_default(const std::string& path) noexcept {
    try {
        Result<ImeSettings> settings = from_json_file(path);
        if (settings.ok()) return std::move(settings).value();
    } catch (...) {
        // Out of memory while reading: an engine with default settings is still usable.
    }
    return ImeSettings{};
}

Status ImeSettings::normalize(ImeSettings& settings) {
    if (settings.candidate_page_size == 0) settings.candidate_page_size = 5;
    if (settings.candidate_font_size == 0) settings.candidate_font_size = 14;
    if (utf8::trim(settings.theme).empty()) settings.theme = "system";
    if (settings.strict_privacy_mode) settings.enable_user_learning = false;
    return {};
}

}  // namespace ime_core
