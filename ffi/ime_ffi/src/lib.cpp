// The C interface of the engine. Every export runs its work behind a failure
// barrier: nothing thrown inside the engine (including allocation failure and
// broken preconditions) may unwind into the caller, which is a C program.

#include "ink_leaf_ime.h"

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <limits>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "api.h"
#include "ascii.h"
#include "key_event.h"
#include "session.h"
#include "utf8.h"

// These are the types the header's pointers name. Each wraps the C++ object by value, so deleting
// the handle destroys the object.
struct ImeEngine {
    ime_core::api::ImeEngine engine;
};

// The session is built by engine.create_session() and held by value; the tests show it keeps
// working after its engine handle is freed.
struct ImeSession {
    ime_core::InputSession session;
};

namespace {

using ime_core::KeyCode;
using ime_core::KeyEvent;

// The heap block behind every ImeOutput pointer: the record, then everything it
// points into. The caller holds a pointer to the record part and hands it back
// to ime_output_free, which releases the whole block at once.
struct OwnedImeOutput : ImeOutput {
    // ImeOutput{} zeroes the C record, so its pointers and counts start null and zero before
    // alloc_output fills them.
    OwnedImeOutput() : ImeOutput{} {}
    std::vector<ImeCandidate> candidate_array;
    // Each string is a separate heap array, so growing this vector moves only the unique_ptrs. The
    // char pointers already stored in the record stay valid.
    std::vector<std::unique_ptr<char[]>> strings;
};

// NULL reads as empty. Invalid UTF-8 is replaced, so "a\xFF" reads as "a" followed by U+FFFD.
std::string read_c_string(const char* ptr) {
    if (ptr == nullptr) return {};
    return ime_core::utf8::sanitize(ptr);
}

// Appends a C string of the text's bytes to the list and returns it. NUL bytes,
// which a C string cannot carry, are left out.
const char* push_c_string(std::vector<std::unique_ptr<char[]>>& list, std::string_view text) {
    // The buffer is left uninitialized because remove_copy writes every byte used. The extra byte
    // holds the terminator. Dropping NULs turns the 7-byte "你\0好" into 6 bytes plus '\0'.
    auto owned = std::make_unique_for_overwrite<char[]>(text.size() + 1);
    char* end = std::remove_copy(text.begin(), text.end(), owned.get(), '\0');
    *end = '\0';
    list.push_back(std::move(owned));
    return list.back().get();
}

// Only the first code point matters for the kind; callers check for empty text before calling.
char32_t first_char(const std::string& text) {
    std::size_t pos = 0;
    return ime_core::utf8::decode_next(text, pos);
}

KeyEvent text_event(const std::string& text) {
    if (text.empty()) return KeyEvent(KeyCode::Other);
    return KeyEvent::from_char(first_char(text));
}

// Only a letter becomes a character key; "1" sent as IME_KEY_CHARACTER becomes Other and does
// nothing.
KeyEvent character_event(const std::string& text) {
    if (text.empty()) return KeyEvent(KeyCode::Other);
    const char32_t c = first_char(text);
    return ime_core::ascii::is_letter(c) ? KeyEvent::from_char(c) : KeyEvent(KeyCode::Other);
}

KeyEvent digit_event(const std::string& text) {
    if (text.empty()) return KeyEvent(KeyCode::Other);
    const char32_t c = first_char(text);
    return ime_core::ascii::is_digit(c) ? KeyEvent::from_char(c) : KeyEvent(KeyCode::Other);
}

// The engine's kind for a key code that names its key; none for the codes whose
// kind the text decides.
std::optional<KeyCode> named_key(std::uint32_t code) {
    // A named code fixes the kind whatever the text, which is why IME_KEY_SEMICOLON with an empty
    // text still commits ";".
    switch (code) {
        case IME_KEY_SPACE: return KeyCode::Space;
        case IME_KEY_ENTER: return KeyCode::Enter;
        case IME_KEY_BACKSPACE: return KeyCode::Backspace;
        case IME_KEY_ESCAPE: return KeyCode::Escape;
        case IME_KEY_SHIFT: return KeyCode::Shift;
        case IME_KEY_CTRL_SPACE: return KeyCode::CtrlSpace;
        case IME_KEY_CAPS_LOCK: return KeyCode::CapsLock;
        case IME_KEY_COMMA: return KeyCode::Comma;
        case IME_KEY_PERIOD: return KeyCode::Period;
        case IME_KEY_MINUS: return KeyCode::Minus;
        case IME_KEY_EQUAL: return KeyCode::Equal;
        case IME_KEY_APOSTROPHE: return KeyCode::Apostrophe;
        case IME_KEY_SEMICOLON: return KeyCode::Semicolon;
        case IME_KEY_PAGE_UP: return KeyCode::PageUp;
        case IME_KEY_PAGE_DOWN: return KeyCode::PageDown;
        case IME_KEY_ARROW_UP: return KeyCode::ArrowUp;
        case IME_KEY_ARROW_DOWN: return KeyCode::ArrowDown;
        default: return std::nullopt;
    }
}

KeyEvent to_core_key_event(const ImeKeyEvent& event) {
    // The text is read once and serves both to pick the kind and as the event's stored text.
    std::string text = read_c_string(event.text);
    // Compared unsigned, so negative codes fall among the unknown values.
    const auto code = static_cast<std::uint32_t>(event.key_code);
    KeyEvent core;
    // Order matters: named codes first, then CHARACTER and DIGIT, then the text. For example, code
    // 1000 with ";" falls to text_event and commits ";".
    if (const std::optional<KeyCode> named = named_key(code)) {
        core = KeyEvent(*named);
    } else if (code == IME_KEY_CHARACTER) {
        core = character_event(text);
    } else if (code == IME_KEY_DIGIT) {
        core = digit_event(text);
    } else {
        core = text_event(text);
    }
    core.text = std::move(text);
    // Any non-zero value counts as pressed; the tests use a ctrl of 2.
    core.modifiers = {event.shift != 0, event.ctrl != 0, event.alt != 0, event.meta != 0};
    core.is_repeat = event.is_repeat != 0;
    core.timestamp_ms = event.timestamp_ms;
    return core;
}

ImeOutput* alloc_output(const ime_core::api::ImeOutput& output) {
    // The unique_ptr frees everything built so far if any allocation throws, up to the release at
    // the end.
    auto owned = std::make_unique<OwnedImeOutput>();
    owned->preedit = push_c_string(owned->strings, output.preedit);
    owned->commit_text = push_c_string(owned->strings, output.commit_text);
    owned->candidate_array.reserve(output.candidates.size());
    for (const auto& c : output.candidates) {
        ImeCandidate record{};
        record.text = push_c_string(owned->strings, c.text);
        record.pinyin = push_c_string(owned->strings, c.pinyin);
        record.score = c.score;
        // source_text gives the names "base", "user" or "prediction" that callers compare against.
        record.source = push_c_string(owned->strings, ime_core::source_text(c.source));
        owned->candidate_array.push_back(record);
    }
    // The count field is int32_t, so a larger vector is reported clamped to INT32_MAX.
    const std::size_t limit = static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max());
    owned->candidate_count = static_cast<std::int32_t>(std::min(owned->candidate_array.size(), limit));
    // The array pointer is taken after the loop, when no more pushes can move the vector's
    // storage. An empty page gives NULL, which the tests require with a count of 0.
    owned->candidates = owned->candidate_array.empty() ? nullptr : owned->candidate_array.data();
    owned->mode = output.mode == ime_core::ImeMode::English ? IME_MODE_ENGLISH : IME_MODE_CHINESE;
    owned->should_update_preedit = output.should_update_preedit ? 1 : 0;
    owned->should_commit = output.should_commit ? 1 : 0;
    owned->should_show_candidates = output.should_show_candidates ? 1 : 0;
    // Ownership passes to the caller and must come back through ime_output_free.
    return owned.release();
}

// Used for the void exports: any exception is swallowed, so nothing unwinds into C.
template <class Work>
void catch_unit(Work&& work) noexcept {
    try {
        work();
    } catch (...) {
    }
}

// Turns the work's bool into 1 or 0; any exception also answers 0.
template <class Work>
std::int32_t catch_status(Work&& work) noexcept {
    try {
        return work() ? 1 : 0;
    } catch (...) {
        return 0;
    }
}

// T is given explicitly, and any exception answers NULL.
template <class T, class Work>
T* catch_ptr(Work&& work) noexcept {
    try {
        return work();
    } catch (...) {
        return nullptr;
    }
}

}  // namespace

extern "C" {

ImeEngine* ime_engine_new(const char* settings_path) {
    return catch_ptr<ImeEngine>([&]() -> ImeEngine* {
        const std::string path = read_c_string(settings_path);
        // A NULL or empty path builds the defaults. A file path goes through the settings loader;
        // the tests show a missing file also gives defaults, while an unopenable user lexicon
        // fails and answers NULL.
        auto built = path.empty() ? ime_core::api::ImeEngine::create()
                                  : ime_core::api::ImeEngine::from_settings_path(path);
        if (!built.ok()) return nullptr;
        return new ImeEngine{std::move(built).value()};
    });
}

void ime_engine_free(ImeEngine* engine) {
    // Deleting a null pointer does nothing, so NULL is accepted here and in the other free
    // functions.
    catch_unit([&] { delete engine; });
}

ImeSession* ime_session_new(ImeEngine* engine) {
    return catch_ptr<ImeSession>([&]() -> ImeSession* {
        if (engine == nullptr) return nullptr;
        return new ImeSession{engine->engine.create_session()};
    });
}

void ime_session_free(ImeSession* session) {
    catch_unit([&] { delete session; });
}

ImeOutput* ime_session_reset(ImeSession* session) {
    return catch_ptr<ImeOutput>([&]() -> ImeOutput* {
        if (session == nullptr) return nullptr;
        return alloc_output(session->session.reset());
    });
}

ImeOutput* ime_session_feed_key(ImeSession* session, ImeKeyEvent event) {
    return catch_ptr<ImeOutput>([&]() -> ImeOutput* {
        if (session == nullptr) return nullptr;
        return alloc_output(session->session.feed_key(to_core_key_event(event)));
    });
}

ImeOutput* ime_session_toggle_mode(ImeSession* session) {
    return catch_ptr<ImeOutput>([&]() -> ImeOutput* {
        if (session == nullptr) return nullptr;
        return alloc_output(session->session.toggle_mode());
    });
}

ImeOutput* ime_session_commit_candidate(ImeSession* session, int32_t index) {
    return catch_ptr<ImeOutput>([&]() -> ImeOutput* {
        if (session == nullptr) return nullptr;
        // A negative index never reaches commit_candidate, where the size_t conversion would wrap
        // it to a huge value. The idle output reports the current mode and leaves the session
        // unchanged.
        if (index < 0) return alloc_output(ime_core::api::ImeOutput::idle(session->session.mode()));
        return alloc_output(session->session.commit_candidate(static_cast<std::size_t>(index)));
    });
}

void ime_output_free(ImeOutput* output) {
    // Every output this library hands out is the record part of an OwnedImeOutput.
    catch_unit([&] { delete static_cast<OwnedImeOutput*>(output); });
}

int32_t ime_engine_clear_user_lexicon(ImeEngine* engine) {
    // The && short-circuits, so a NULL engine answers 0 without being dereferenced.
    return catch_status([&] { return engine != nullptr && engine->engine.clear_user_lexicon().ok(); });
}

int32_t ime_engine_export_user_lexicon(ImeEngine* engine, const char* path) {
    return catch_status([&] {
        if (engine == nullptr) return false;
        const std::string target = read_c_string(path);
        // NULL and empty paths both read as empty here and answer 0 before the filesystem is
        // touched.
        if (target.empty()) return false;
        return engine->engine.export_user_lexicon(target).ok();
    });
}

}  // extern "C"
