// Drives the C interface with fuzzer-chosen key sequences against engines built
// from fuzzer-chosen settings, and checks every output record against the
// promises of the interface. Any broken promise aborts, so libFuzzer reports it.
//
// Input layout:
//   byte 0   the settings, an index into kProfiles
//   then operations, at most kMaxOperations of them:
//     0x20-0x7E  a key with code 0 and that one character as its text (so a seed
//                can be written as plain text: "nihao 1")
//     0x80-0xBF  a key with code kKeyCodes[b - 0x80 mod n], then a modifier byte,
//                a length byte (255: NULL text) and that many text bytes
//     0xC0-0xDF  commit_candidate with the next byte as a signed index (0xC0
//                with 0x7F gives INT32_MAX, with 0x80 INT32_MIN)
//     0xE0-0xE7  reset            0xE8-0xEF  toggle_mode
//     0xF0-0xF3  a new session on the same engine
//     0xF4-0xF7  free the engine, keep using the session; a new engine costs a
//                dictionary parse, so this is honoured at most once in
//                kInputsBetweenRebuilds inputs (always in a single-input rerun)
//     0xF8-0xFB  clear the user lexicon   0xFC-0xFF  export it
//     other      a key with code 0 and that byte as its text
#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "ink_leaf_ime.h"
#include "utf8.h"
#include "fuzz_check.h"

namespace {

constexpr std::size_t kMaxOperations = 200;
constexpr std::size_t kMaxRawChars = 64;
constexpr std::size_t kMaxCandidates = 50;
// Clear each user lexicon after this many inputs, so its file stays small.
constexpr std::uint64_t kInputsBetweenClears = 300;
constexpr std::uint64_t kInputsBetweenRebuilds = 500;

constexpr std::array<std::int32_t, 27> kKeyCodes = {
    0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16, 17, 100, 101,
    18, 55, 99, 102, -1, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max(),
};

using fuzz_check::check;
using fuzz_check::fail;

struct Choice {
    int toggle = 0;  // 0 Shift, 1 CtrlSpace, 2 CapsLock, 3 an unknown string
    bool english = false;
    bool prediction = true;
    bool learning = true;
    bool strict = false;
    bool user_lexicon = true;
    std::uint64_t page_size = 5;

    // An unknown toggle string makes the whole document invalid: the engine then
    // runs on the defaults, without a user lexicon.
    bool document_valid() const { return toggle != 3; }
    bool has_user_lexicon() const { return document_valid() && user_lexicon; }
    bool starts_english() const { return document_valid() && english; }
    int effective_toggle() const { return document_valid() ? toggle : 0; }
    std::uint64_t effective_page_size() const {
        if (!document_valid()) return 5;
        return page_size == 0 ? 5 : page_size;
    }
};

// Building an engine parses the whole dictionary (about half a second with the
// sanitizers), so the fuzzer picks among a few fixed settings, each built once.
// Together they cover every toggle key, both start modes, each switch on and
// off, and the page sizes 1 and 2^64 - 1 among others.
constexpr std::uint64_t kMaxPage = 18446744073709551615ULL;
constexpr Choice kProfiles[] = {
    // toggle, English, prediction, learning, strict, user lexicon, page size
    {0, false, true, true, false, true, 5},
    {0, false, true, true, false, true, 1},
    {1, false, true, true, false, true, kMaxPage},
    {2, true, true, true, false, true, 2},
    {0, false, false, true, false, true, 3},
    {0, false, true, false, false, true, 50},
    {1, false, true, true, true, true, 5},
    {0, true, true, true, false, false, 51},
    {2, false, true, true, false, false, kMaxPage - 1},
    {3, false, true, true, false, true, 5},
    {0, false, true, true, false, true, 0},
    {0, false, true, true, false, true, 9223372036854775808ULL},
};
constexpr std::size_t kProfileCount = std::size(kProfiles);

const std::filesystem::path& work_dir() {
    static const std::filesystem::path dir = [] {
        // Every learned word is a synced database write: memory-backed storage
        // keeps that from dominating the run.
        std::error_code error;
        const bool shm = std::getenv("TMPDIR") == nullptr && std::filesystem::is_directory("/dev/shm", error) &&
                         access("/dev/shm", W_OK) == 0;
        const std::filesystem::path base = shm ? std::filesystem::path("/dev/shm") : std::filesystem::temp_directory_path();
        std::string pattern = (base / "ime-fuzz-keys-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) fail("cannot make a temporary folder");
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(work_dir(), ignored);
        });
        return std::filesystem::path(pattern);
    }();
    return dir;
}

std::string settings_document(const Choice& c, const std::filesystem::path& db) {
    static const char* const kToggles[] = {"Shift", "ctrl_space", "Caps Lock", "ctrl+space"};
    std::string doc = "{\"default_mode\": \"";
    doc += c.english ? "English" : "chinese";
    doc += "\", \"toggle_key\": \"";
    doc += kToggles[c.toggle];
    doc += "\", \"candidate_page_size\": " + std::to_string(c.page_size);
    doc += std::string(", \"enable_prediction\": ") + (c.prediction ? "true" : "false");
    doc += std::string(", \"enable_user_learning\": ") + (c.learning ? "true" : "false");
    doc += std::string(", \"strict_privacy_mode\": ") + (c.strict ? "true" : "false");
    // The folder name holds only characters that need no JSON escape.
    doc += ", \"user_lexicon_path\": " + (c.user_lexicon ? "\"" + db.string() + "\"" : std::string("null"));
    doc += "}";
    return doc;
}

// One engine per profile, made on first use and kept across inputs; each has its
// own database file.
class EngineCache {
public:
    ImeEngine* get(std::size_t profile) {
        Slot& slot = slots_[profile];
        if (slot.engine == nullptr) {
            const auto db = work_dir() / ("user-" + std::to_string(profile) + ".db");
            const auto settings = work_dir() / ("settings-" + std::to_string(profile) + ".json");
            std::ofstream(settings, std::ios::binary | std::ios::trunc) << settings_document(kProfiles[profile], db);
            slot.engine = ime_engine_new(settings.c_str());
            check(slot.engine != nullptr, "ime_engine_new failed on a writable folder");
        }
        if (++slot.inputs % kInputsBetweenClears == 0) {
            const std::int32_t result = ime_engine_clear_user_lexicon(slot.engine);
            check(result == 1 || (result == 0 && !kProfiles[profile].has_user_lexicon()),
                  "clearing the user lexicon failed");
        }
        return slot.engine;
    }

    // Hands the engine over to the caller, who frees it while a session lives on;
    // the next get() builds a new one. Refused when an engine was rebuilt lately.
    bool release(std::size_t profile) {
        if (inputs_ < next_release_) return false;
        next_release_ = inputs_ + kInputsBetweenRebuilds;
        slots_[profile].engine = nullptr;
        return true;
    }

    void count_input() { ++inputs_; }

private:
    struct Slot {
        ImeEngine* engine = nullptr;
        std::uint64_t inputs = 0;
    };
    std::array<Slot, kProfileCount> slots_{};
    std::uint64_t inputs_ = 0;
    std::uint64_t next_release_ = 0;
};

class Reader {
public:
    Reader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    bool empty() const { return pos_ >= size_; }
    std::uint8_t byte() { return pos_ < size_ ? data_[pos_++] : 0; }
    std::string bytes(std::size_t n) {
        n = std::min(n, size_ - pos_);
        std::string out(reinterpret_cast<const char*>(data_ + pos_), n);
        pos_ += n;
        return out;
    }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t pos_ = 0;
};

// What the session should hold, tracked independently from its outputs.
struct Model {
    int mode = IME_MODE_CHINESE;
    std::string raw;
    // The texts of the candidate page last shown. Every answer but the idle one
    // shows the session's current page (a commit shows the predictions, or none).
    std::vector<std::string> page;
};

struct Expect {
    bool idle = false;                  // the answer must be the idle output
    std::optional<std::string> commit;  // the commit text the answer must carry
    bool no_commit = false;             // the answer must commit nothing
};

void remember_page(Model& model, const ImeOutput* out) {
    const bool idle = out->should_update_preedit == 0 && out->should_commit == 0 && out->candidate_count == 0 &&
                      *out->preedit == '\0';
    if (idle) return;
    model.page.clear();
    for (std::int32_t i = 0; i < out->candidate_count; ++i) model.page.emplace_back(out->candidates[i].text);
}

// Committing the candidate at a page-relative index: its text, or nothing when
// the index designates no candidate of the page.
Expect candidate_commit(const Model& model, std::uint64_t index) {
    Expect expect;
    if (index < model.page.size()) {
        expect.commit = model.page[index];
    } else {
        expect.no_commit = true;
    }
    return expect;
}

void check_output(const ImeOutput* out, const Choice& choice, const Model& model, const Expect& expect) {
    check(out != nullptr, "a session call answered NULL");
    check(out->preedit != nullptr && out->commit_text != nullptr, "NULL text");
    check(out->mode == model.mode, "mode differs from the toggles made");
    for (const std::int32_t flag : {out->should_update_preedit, out->should_commit, out->should_show_candidates}) {
        check(flag == 0 || flag == 1, "flag other than 0 or 1");
    }
    const std::string_view preedit = out->preedit;
    check(ime_core::utf8::is_valid(preedit) && ime_core::utf8::is_valid(out->commit_text), "invalid UTF-8 out");
    check(preedit.size() <= kMaxRawChars, "preedit longer than 64 characters");
    for (const char c : preedit) check((c >= 'a' && c <= 'z') || c == '\'', "preedit holds other than a-z and '");

    const auto count = static_cast<std::uint64_t>(out->candidate_count);
    check(out->candidate_count >= 0, "negative candidate count");
    check((out->candidates == nullptr) == (count == 0), "candidates NULL not exactly when the count is 0");
    check(out->should_show_candidates == (count > 0 ? 1 : 0), "should_show_candidates disagrees with the count");
    check(count <= kMaxCandidates && count <= choice.effective_page_size(), "page larger than allowed");
    std::set<std::string_view> texts;
    for (std::uint64_t i = 0; i < count; ++i) {
        const ImeCandidate& c = out->candidates[i];
        check(c.text != nullptr && c.pinyin != nullptr && c.source != nullptr, "NULL candidate text");
        const std::string_view source = c.source;
        check(source == "base" || source == "user" || source == "prediction", "unknown source");
        check((source == "prediction") == (*c.pinyin == '\0'), "pinyin empty not exactly for predictions");
        check(*c.text != '\0' && ime_core::utf8::is_valid(c.text), "empty or invalid candidate text");
        check(c.score >= 0 && c.score <= 4294967295.0, "score outside the frequency range");
        check(texts.insert(c.text).second, "two candidates with one text on a page");
    }

    if (model.mode == IME_MODE_ENGLISH) {
        check(preedit.empty() && count == 0, "English mode shows a composition");
    }
    if (expect.idle) {
        check(preedit.empty() && *out->commit_text == '\0' && count == 0 && out->should_update_preedit == 0 &&
                  out->should_commit == 0,
              "expected the idle output");
    } else {
        check(preedit == model.raw, "preedit differs from the letters typed");
    }
    if (expect.commit) {
        check(out->should_commit == 1 && *expect.commit == out->commit_text, "unexpected commit text");
    }
    if (expect.no_commit) check(out->should_commit == 0, "committed although nothing was designated");
    if (out->should_commit == 0) check(*out->commit_text == '\0', "commit text without should_commit");
}

struct Key {
    ImeKeyEvent event{};
    std::string text;
    bool null_text = false;
};

// The engine kind a code and text give: only the three toggle kinds matter to
// the model, plus what the session does with letters, apostrophes and the rest.
enum class Kind { Letter, Digit, Space, Punctuation, Apostrophe, Backspace, Enter, Toggle0, Toggle1, Toggle2, Other };

// The punctuation a key commits, for the codes and characters that give one.
char punctuation_of(std::uint32_t code, char32_t first) {
    switch (code) {
        case 8: return ',';
        case 9: return '.';
        case 10: return '-';
        case 11: return '=';
        case 13: return ';';
        default: break;
    }
    if (code == 0 || (code >= 18 && code != 100 && code != 101)) {
        if (first == ',' || first == '.' || first == '-' || first == '=' || first == ';') return static_cast<char>(first);
    }
    return 0;
}

// The first character of the key's text as the interface reads it: up to the
// first NUL, invalid sequences replaced; 0 for an empty or NULL text.
char32_t first_char(const Key& key) {
    const std::string text = key.null_text ? std::string() : ime_core::utf8::sanitize(key.text.c_str());
    if (text.empty()) return 0;
    std::size_t pos = 0;
    return ime_core::utf8::decode_next(text, pos);
}

Kind kind_of(const Key& key) {
    const auto code = static_cast<std::uint32_t>(key.event.key_code);
    const char32_t first = first_char(key);
    const bool letter = (first >= 'a' && first <= 'z') || (first >= 'A' && first <= 'Z');
    const bool digit = first >= '0' && first <= '9';
    if (punctuation_of(code, first) != 0) return Kind::Punctuation;
    switch (code) {
        case 1: return Kind::Space;
        case 3: return Kind::Backspace;
        case 2: return Kind::Enter;
        case 5: return Kind::Toggle0;
        case 6: return Kind::Toggle1;
        case 7: return Kind::Toggle2;
        case 12: return Kind::Apostrophe;
        case 100: return letter ? Kind::Letter : Kind::Other;
        case 101: return digit ? Kind::Digit : Kind::Other;
        default:
            if (code >= 1 && code <= 17) return Kind::Other;
            if (letter) return Kind::Letter;
            if (digit) return Kind::Digit;
            if (first == ' ') return Kind::Space;
            if (first == '\'') return Kind::Apostrophe;
            if (first == '\n' || first == '\r') return Kind::Enter;
            return Kind::Other;
    }
}

Key read_key(Reader& in, std::uint8_t op) {
    Key key;
    if (op >= 0x80 && op <= 0xBF) {
        key.event.key_code = kKeyCodes[(op - 0x80u) % kKeyCodes.size()];
        const std::uint8_t mods = in.byte();
        const std::int32_t on = (mods & 0x20) ? -7 : 1;  // any non-zero value counts
        key.event.shift = (mods & 0x01) ? on : 0;
        key.event.ctrl = (mods & 0x02) ? on : 0;
        key.event.alt = (mods & 0x04) ? on : 0;
        key.event.meta = (mods & 0x08) ? on : 0;
        key.event.is_repeat = (mods & 0x10) ? on : 0;
        static constexpr std::int64_t kTimes[] = {0, -1, std::numeric_limits<std::int64_t>::max(),
                                                  std::numeric_limits<std::int64_t>::min()};
        key.event.timestamp_ms = kTimes[mods >> 6];
        const std::uint8_t length = in.byte();
        if (length == 255) {
            key.null_text = true;
        } else {
            key.text = in.bytes(length);
        }
    } else {
        key.event.key_code = 0;
        key.text.assign(1, static_cast<char>(op));
    }
    // The text ends at its first NUL, as any C string does.
    key.event.text = key.null_text ? nullptr : key.text.c_str();
    return key;
}

// What a key in Chinese mode must commit, judged from the letters typed and the
// page last shown.
Expect expected_chinese_commit(const Model& model, const Key& key, Kind kind) {
    Expect expect;
    const bool composing = !model.raw.empty();
    switch (kind) {
        case Kind::Digit: {
            const char32_t digit = first_char(key) - '0';
            if (digit == 0) {
                expect.no_commit = true;
            } else {
                expect = candidate_commit(model, digit - 1);
            }
            break;
        }
        case Kind::Space:
            if (!composing) {
                expect.commit = " ";
            } else {
                expect.commit = model.page.empty() ? model.raw : model.page.front();
            }
            break;
        case Kind::Punctuation: {
            const char p = punctuation_of(static_cast<std::uint32_t>(key.event.key_code), first_char(key));
            if (!composing) {
                expect.commit = std::string(1, p);
            } else {
                expect.commit = (model.page.empty() ? model.raw : model.page.front()) + p;
            }
            break;
        }
        case Kind::Enter:
            if (composing) {
                expect.commit = model.raw;
            } else {
                expect.no_commit = true;
            }
            break;
        case Kind::Apostrophe:
            if (!composing) expect.commit = "'";
            break;
        default:
            break;
    }
    return expect;
}

void update_model_for_key(Model& model, const Key& key, const Choice& choice, const ImeOutput* out) {
    const Kind kind = kind_of(key);
    const int toggle = choice.effective_toggle();
    if ((kind == Kind::Toggle0 && toggle == 0) || (kind == Kind::Toggle1 && toggle == 1) ||
        (kind == Kind::Toggle2 && toggle == 2)) {
        model.mode = 1 - model.mode;
        model.raw.clear();
        return;
    }
    const ImeKeyEvent& e = key.event;
    if (e.ctrl != 0 || e.alt != 0 || e.meta != 0 || model.mode == IME_MODE_ENGLISH) return;
    if (out->should_commit == 1) {
        model.raw.clear();
        return;
    }
    switch (kind) {
        case Kind::Letter:
            if (model.raw.size() < kMaxRawChars) model.raw.push_back(static_cast<char>(first_char(key) | 0x20));
            break;
        case Kind::Apostrophe:
            if (!model.raw.empty() && model.raw.size() < kMaxRawChars) model.raw.push_back('\'');
            break;
        case Kind::Backspace:
            if (!model.raw.empty()) model.raw.pop_back();
            break;
        default:
            // Escape clears; every other key leaves the letters alone.
            if (static_cast<std::uint32_t>(e.key_code) == 4) model.raw.clear();
            break;
    }
}

void run(const std::uint8_t* data, std::size_t size) {
    static EngineCache cache;
    Reader in(data, size);
    const std::size_t profile = in.byte() % kProfileCount;
    const Choice& choice = kProfiles[profile];

    cache.count_input();
    ImeEngine* engine = cache.get(profile);
    ImeSession* session = ime_session_new(engine);
    check(session != nullptr, "ime_session_new failed");
    Model model;
    model.mode = choice.starts_english() ? IME_MODE_ENGLISH : IME_MODE_CHINESE;
    bool cleared = false;
    bool exported = false;

    for (std::size_t n = 0; n < kMaxOperations && !in.empty(); ++n) {
        const std::uint8_t op = in.byte();
        if (op >= 0xC0 && op <= 0xDF) {
            const std::uint8_t arg = in.byte();
            std::int32_t index = static_cast<std::int8_t>(arg);
            if (arg == 0x7F) index = std::numeric_limits<std::int32_t>::max();
            if (arg == 0x80) index = std::numeric_limits<std::int32_t>::min();
            Expect expect;
            if (index < 0) {
                expect.idle = true;
            } else {
                expect = candidate_commit(model, static_cast<std::uint64_t>(index));
            }
            ImeOutput* out = ime_session_commit_candidate(session, index);
            if (out != nullptr && out->should_commit == 1) model.raw.clear();
            check_output(out, choice, model, expect);
            remember_page(model, out);
            ime_output_free(out);
        } else if (op >= 0xE0 && op <= 0xEF) {
            const bool reset = op < 0xE8;
            ImeOutput* out = reset ? ime_session_reset(session) : ime_session_toggle_mode(session);
            if (!reset) model.mode = 1 - model.mode;
            model.raw.clear();
            check_output(out, choice, model, Expect{});
            check(out->should_update_preedit == 1 && out->should_commit == 0 && out->candidate_count == 0,
                  "reset or toggle did not clear the composition");
            remember_page(model, out);
            ime_output_free(out);
        } else if (op >= 0xF0 && op <= 0xF3) {
            ime_session_free(session);
            // A freed engine makes no more sessions; the cache builds a fresh one.
            if (engine == nullptr) engine = cache.get(profile);
            session = ime_session_new(engine);
            check(session != nullptr, "ime_session_new failed");
            model = Model{};
            model.mode = choice.starts_english() ? IME_MODE_ENGLISH : IME_MODE_CHINESE;
        } else if (op >= 0xF4 && op <= 0xF7) {
            if (engine != nullptr && cache.release(profile)) {
                ime_engine_free(engine);
                engine = nullptr;
            }
        } else if (op >= 0xF8 && op <= 0xFB) {
            if (cleared || engine == nullptr) continue;
            cleared = true;
            const std::int32_t result = ime_engine_clear_user_lexicon(engine);
            check(result == 1 || (result == 0 && !choice.has_user_lexicon()), "clearing the user lexicon failed");
        } else if (op >= 0xFC) {
            if (exported || engine == nullptr) continue;
            exported = true;
            const auto target = work_dir() / "export.tsv";
            const std::int32_t result = ime_engine_export_user_lexicon(engine, target.c_str());
            check(result == 1 || (result == 0 && !choice.has_user_lexicon()), "exporting the user lexicon failed");
            if (result == 1) {
                std::ifstream file(target);
                std::string header;
                std::getline(file, header);
                check(header == "phrase\tpinyin\tfrequency\tupdated_at_ms", "export without its header line");
            }
        } else {
            const Key key = read_key(in, op);
            const Kind kind = kind_of(key);
            const int toggle = choice.effective_toggle();
            const bool toggles = (kind == Kind::Toggle0 && toggle == 0) || (kind == Kind::Toggle1 && toggle == 1) ||
                                 (kind == Kind::Toggle2 && toggle == 2);
            const ImeKeyEvent& e = key.event;
            const bool passthrough = !toggles && (e.ctrl != 0 || e.alt != 0 || e.meta != 0);
            Expect expect;
            expect.idle = passthrough;
            if (!toggles && !passthrough && model.mode == IME_MODE_CHINESE) {
                expect = expected_chinese_commit(model, key, kind);
            }
            ImeOutput* out = ime_session_feed_key(session, key.event);
            check(out != nullptr, "ime_session_feed_key answered NULL");
            update_model_for_key(model, key, choice, out);
            check_output(out, choice, model, expect);
            remember_page(model, out);
            ime_output_free(out);
        }
    }
    ime_session_free(session);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    run(data, size);
    return 0;
}
