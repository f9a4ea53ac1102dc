/*
 * Wraps the engine's C interface in a bridge that owns one engine and one session. `open` ensures
 * the settings file, and `openEngine` makes an engine, retrying once with no path, then a session
 * from it; `close` frees the session and then the engine. Each call that returns an output record
 * hands it to `takeOutput`. That method copies every field into application strings, replacing
 * ill-formed UTF-8, and frees the record through `OutputRelease`. All engine calls go through an
 * `EngineLibrary`, whose `linked()` instance forwards each method to the matching C function.
 */
#include "engine_bridge.h"

#include <cstring>
#include <limits>
#include <string_view>
#include <utility>

#include "settings_store.h"
#include "utf8_text.h"

namespace inkleaf {
namespace {

// Holds no state and only forwards, so one shared instance can serve every bridge.
class LinkedEngineLibrary final : public EngineLibrary {
public:
    ImeEngine* engineNew(const char* settingsPath) const override { return ime_engine_new(settingsPath); }
    void engineFree(ImeEngine* engine) const override { ime_engine_free(engine); }
    ImeSession* sessionNew(ImeEngine* engine) const override { return ime_session_new(engine); }
    void sessionFree(ImeSession* session) const override { ime_session_free(session); }
    ImeOutput* sessionReset(ImeSession* session) const override { return ime_session_reset(session); }
    ImeOutput* sessionFeedKey(ImeSession* session, ImeKeyEvent event) const override {
        return ime_session_feed_key(session, event);
    }
    ImeOutput* sessionCommitCandidate(ImeSession* session, std::int32_t index) const override {
        return ime_session_commit_candidate(session, index);
    }
    void outputFree(ImeOutput* output) const override { ime_output_free(output); }
    std::int32_t engineClearUserLexicon(ImeEngine* engine) const override {
        return ime_engine_clear_user_lexicon(engine);
    }
    std::int32_t engineExportUserLexicon(ImeEngine* engine, const char* path) const override {
        return ime_engine_export_user_lexicon(engine, path);
    }
};

// Releases an output record when the copying out of it ends, however it ends.
class OutputRelease {
public:
    // Keeps a reference to the library, so the library must outlive the guard; the destructor
    // frees the record exactly once.
    OutputRelease(const EngineLibrary& library, ImeOutput* output) : library_(library), output_(output) {}
    ~OutputRelease() { library_.outputFree(output_); }
    // Copying is deleted so that no second destructor can free the same record again.
    OutputRelease(const OutputRelease&) = delete;
    OutputRelease& operator=(const OutputRelease&) = delete;

private:
    const EngineLibrary& library_;
    ImeOutput* output_;
};

// The engine promises valid UTF-8, but the application's text must never carry an
// ill-formed sequence on to the client, so every one is replaced with U+FFFD.
std::string stringFrom(const char* text) {
    // A null pointer becomes an empty string, which is how a null preedit or commit text reaches
    // the application.
    if (text == nullptr) return {};
    const std::string_view bytes(text, std::strlen(text));
    std::string out;
    out.reserve(bytes.size());
    std::size_t pos = 0;
    while (pos < bytes.size()) {
        // pos advances by the sequence's length whether or not it was well-formed. As the tests
        // show, "\xE4\xBD" followed by "a" becomes one replacement and then "a", while "\xC0\xAF"
        // becomes two replacements.
        const Utf8Sequence sequence = leadingUtf8Sequence(bytes.substr(pos));
        if (sequence.wellFormed) {
            out.append(bytes.substr(pos, sequence.length));
        } else {
            out.append("\xEF\xBF\xBD");
        }
        pos += sequence.length;
    }
    return out;
}

std::int32_t flag(bool value) { return value ? 1 : 0; }

}  // namespace

// A function-local static is built on the first call and shared afterwards, so the returned
// reference stays valid for the rest of the program.
const EngineLibrary& EngineLibrary::linked() {
    static const LinkedEngineLibrary library;
    return library;
}

// The constructor is private, so a bridge is only made by `open`, from handles that `openEngine`
// returned non-null.
PinyinCoreBridge::PinyinCoreBridge(const EngineLibrary& library, std::optional<std::string> settingsPath,
                                   Handles handles)
    : library_(library), engine_(handles.engine), session_(handles.session), settingsPath_(std::move(settingsPath)) {}

PinyinCoreBridge::~PinyinCoreBridge() { close(); }

std::unique_ptr<PinyinCoreBridge> PinyinCoreBridge::open(const InkleafSettingsStore& settings,
                                                         const EngineLibrary& engine) {
    // `ensureSettingsFile` gives nullopt when the file cannot be made. The bridge then opens on
    // defaults and keeps that nullopt for every reload.
    std::optional<std::string> settingsPath = settings.ensureSettingsFile();
    const std::optional<Handles> handles = openEngine(engine, settingsPath);
    if (!handles.has_value()) return nullptr;
    // `make_unique` cannot reach the private constructor, so `new` is used directly.
    return std::unique_ptr<PinyinCoreBridge>(new PinyinCoreBridge(engine, std::move(settingsPath), *handles));
}

std::optional<PinyinCoreBridge::Handles> PinyinCoreBridge::openEngine(const EngineLibrary& library,
                                                                      const std::optional<std::string>& settingsPath) {
    ImeEngine* engine = library.engineNew(settingsPath.has_value() ? settingsPath->c_str() : nullptr);
    // A settings file naming a user lexicon that cannot be opened must not leave the
    // user without an input method: retry once on the built-in defaults.
    if (engine == nullptr && settingsPath.has_value()) engine = library.engineNew(nullptr);
    if (engine == nullptr) return std::nullopt;
    ImeSession* session = library.sessionNew(engine);
    // The engine just made is freed when its session fails, so a failure leaves nothing open.
    if (session == nullptr) {
        library.engineFree(engine);
        return std::nullopt;
    }
    return Handles{engine, session};
}

void PinyinCoreBridge::close() {
    // The session goes first: it was made from the engine.
    if (session_ != nullptr) {
        library_.sessionFree(session_);
        // Each handle is nulled after being freed, so `close` can run again from `reload` or the
        // destructor without a second free.
        session_ = nullptr;
    }
    if (engine_ != nullptr) {
        library_.engineFree(engine_);
        engine_ = nullptr;
    }
}

bool PinyinCoreBridge::reload() {
    // The old pair is freed before the new one is made. If reopening fails, the bridge stays
    // closed and every later call gives nullopt or false until a reload succeeds.
    close();
    const std::optional<Handles> handles = openEngine(library_, settingsPath_);
    if (!handles.has_value()) return false;
    engine_ = handles->engine;
    session_ = handles->session;
    return true;
}

std::optional<PinyinOutput> PinyinCoreBridge::feed(const MappedKey& key) {
    // Only the session is checked, because `close` and `openEngine` keep the engine and session
    // both set or both null.
    if (session_ == nullptr) return std::nullopt;
    // Value-initialised, so any field of the event not set below is zero.
    ImeKeyEvent event{};
    event.key_code = key.keyCode;
    event.text = key.text.c_str();  // never null, "" for keys without text
    event.shift = flag(key.shift);
    event.ctrl = flag(key.ctrl);
    event.alt = flag(key.alt);
    event.meta = flag(key.meta);
    event.is_repeat = flag(key.isRepeat);
    event.timestamp_ms = key.timestampMs;
    // event.text points into key.text, which lives through this synchronous call.
    return takeOutput(library_.sessionFeedKey(session_, event));
}

std::optional<PinyinOutput> PinyinCoreBridge::commitCandidate(std::int64_t index) {
    if (session_ == nullptr) return std::nullopt;
    // Narrowing would wrap such an index onto some other candidate; it names none.
    if (index < std::numeric_limits<std::int32_t>::min() || index > std::numeric_limits<std::int32_t>::max()) {
        return std::nullopt;
    }
    // For example, 4 reaches the engine as 4, while 2147483648 was rejected above instead of
    // wrapping to -2147483648.
    return takeOutput(library_.sessionCommitCandidate(session_, static_cast<std::int32_t>(index)));
}

std::optional<PinyinOutput> PinyinCoreBridge::resetSession() {
    if (session_ == nullptr) return std::nullopt;
    return takeOutput(library_.sessionReset(session_));
}

std::optional<PinyinOutput> PinyinCoreBridge::takeOutput(ImeOutput* output) const {
    if (output == nullptr) return std::nullopt;
    // The guard is built before any copying, so the record is freed even if copying throws partway
    // through.
    const OutputRelease release(library_, output);
    PinyinOutput copy;
    // The count alone is not trusted: a null array holds no candidates whatever it says.
    if (output->candidate_count > 0 && output->candidates != nullptr) {
        copy.candidates.reserve(static_cast<std::size_t>(output->candidate_count));
        // Only the first candidate_count entries are read; any longer tail of the array is
        // ignored.
        for (std::int32_t i = 0; i < output->candidate_count; ++i) {
            const ImeCandidate& candidate = output->candidates[i];
            copy.candidates.push_back(PinyinCandidate{stringFrom(candidate.text), stringFrom(candidate.pinyin),
                                                      candidate.score, stringFrom(candidate.source)});
        }
    }
    copy.preedit = stringFrom(output->preedit);
    copy.commitText = stringFrom(output->commit_text);
    // Any non-zero flag, such as 2 or -1, counts as true.
    copy.shouldUpdatePreedit = output->should_update_preedit != 0;
    copy.shouldCommit = output->should_commit != 0;
    copy.shouldShowCandidates = output->should_show_candidates != 0;
    return copy;
}

bool PinyinCoreBridge::clearUserLexicon() {
    if (engine_ == nullptr) return false;
    // Any non-zero engine result means success.
    return library_.engineClearUserLexicon(engine_) != 0;
}

bool PinyinCoreBridge::exportUserLexicon(const std::string& path) {
    if (engine_ == nullptr) return false;
    return library_.engineExportUserLexicon(engine_, path.c_str()) != 0;
}

}  // namespace inkleaf
