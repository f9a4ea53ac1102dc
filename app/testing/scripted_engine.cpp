/*
 * Implements the scripted engine. Each library call appends one log line. Creating an engine or
 * session gives the address of a new heap object kept in a per-kind map, and each free erases from
 * that map, so a double or foreign free shows as "(UNKNOWN)". Each call that yields output takes
 * the next queued script and builds an ImeOutput. Its strings and candidate array live in storage
 * owned by the same map entry until outputFree. The methods are const and change only mutable
 * bookkeeping.
 */
#include "scripted_engine.h"

#include <cstdio>
#include <utility>

namespace inkleaf::testing {

// The storage behind one handed-out record: everything its pointers point into.
struct ScriptedEngineLibrary::AllocatedOutput {
    // Value-initialised, so every field not set in nextOutput is zero or null.
    ImeOutput record{};
    std::vector<ImeCandidate> candidateArray;
    std::deque<std::string> strings;  // a deque never moves what it already holds

    // The pointer stays valid until this AllocatedOutput is destroyed, because the deque never
    // relocates earlier strings.
    const char* keep(std::string text) {
        strings.push_back(std::move(text));
        return strings.back().c_str();
    }
};

// "a\nb" gives a\\nb and byte 0x01 gives \x01. Bytes of 0x80 and above pass unchanged, so UTF-8
// stays readable.
std::string escapedForLog(const std::string& text) {
    std::string out;
    for (const char c : text) {
        switch (c) {
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        default:
            // The cast to unsigned char keeps bytes of 0x80 and above, which are negative where
            // char is signed, out of the control-byte case.
            if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
                // Five bytes hold the backslash, the x, two hex digits and the terminator.
                char hex[5];
                std::snprintf(hex, sizeof hex, "\\x%02x", static_cast<unsigned>(static_cast<unsigned char>(c)));
                out += hex;
            } else {
                out += c;
            }
        }
    }
    return out;
}

ScriptedEngineLibrary::ScriptedEngineLibrary(CallLog& log) : log_(log) {}

ScriptedEngineLibrary::~ScriptedEngineLibrary() = default;

// A new live handle of its own address, as the caller's handle type.
template <typename HandleType, typename Live>
HandleType* ScriptedEngineLibrary::track(Live& live) {
    // An empty struct still gets a distinct heap address. The cast only turns that address into
    // the opaque handle type, which is used as a map key and never dereferenced here.
    auto handle = std::make_unique<Handle>();
    auto* address = reinterpret_cast<HandleType*>(handle.get());
    live.emplace(address, std::move(handle));
    return address;
}

template <typename Live>
void ScriptedEngineLibrary::release(Live& live, const void* item, const char* name) const {
    // Nothing is erased for a double free, a null pointer or a pointer of another kind, because
    // none of them is a live key.
    if (live.erase(item) == 0) {
        log_.add(std::string(name) + "(UNKNOWN)");
        ++unknownFrees_;
        return;
    }
    log_.add(name);
}

ImeEngine* ScriptedEngineLibrary::engineNew(const char* settingsPath) const {
    log_.add(std::string("engine.new(") + (settingsPath != nullptr ? settingsPath : "null") + ")");
    // The flag checked depends on whether a path was passed, so a test can fail one attempt and
    // let the other succeed.
    if (settingsPath != nullptr ? failEngineNewWithPath : failEngineNewWithNull) return nullptr;
    return track<ImeEngine>(engines_);
}

void ScriptedEngineLibrary::engineFree(ImeEngine* engine) const { release(engines_, engine, "engine.free"); }

ImeSession* ScriptedEngineLibrary::sessionNew(ImeEngine* /*engine*/) const {
    log_.add("session.new");
    if (failSessionNew) return nullptr;
    return track<ImeSession>(sessions_);
}

void ScriptedEngineLibrary::sessionFree(ImeSession* session) const { release(sessions_, session, "session.free"); }

ImeOutput* ScriptedEngineLibrary::sessionReset(ImeSession* /*session*/) const {
    log_.add("session.reset");
    return nextOutput();
}

ImeOutput* ScriptedEngineLibrary::sessionFeedKey(ImeSession* /*session*/, ImeKeyEvent event) const {
    // A null text is logged as null; any other text is quoted and escaped.
    const std::string text = event.text != nullptr ? "\"" + escapedForLog(event.text) + "\"" : "null";
    log_.add("session.feedKey(code=" + std::to_string(event.key_code) + ",text=" + text +
             ",shift=" + std::to_string(event.shift) + ",ctrl=" + std::to_string(event.ctrl) +
             ",alt=" + std::to_string(event.alt) + ",meta=" + std::to_string(event.meta) +
             ",repeat=" + std::to_string(event.is_repeat) + ",ms=" + std::to_string(event.timestamp_ms) + ")");
    return nextOutput();
}

ImeOutput* ScriptedEngineLibrary::sessionCommitCandidate(ImeSession* /*session*/, std::int32_t index) const {
    log_.add("session.commitCandidate(" + std::to_string(index) + ")");
    return nextOutput();
}

void ScriptedEngineLibrary::outputFree(ImeOutput* output) const { release(outputs_, output, "output.free"); }

std::int32_t ScriptedEngineLibrary::engineClearUserLexicon(ImeEngine* /*engine*/) const {
    log_.add("engine.clearUserLexicon");
    return clearResult;
}

std::int32_t ScriptedEngineLibrary::engineExportUserLexicon(ImeEngine* /*engine*/, const char* path) const {
    log_.add(std::string("engine.exportUserLexicon(") + (path != nullptr ? path : "null") + ")");
    return exportResult;
}

void ScriptedEngineLibrary::queueOutput(ScriptedOutput output) { queue_.emplace_back(std::move(output)); }

void ScriptedEngineLibrary::queueNullOutput() { queue_.emplace_back(std::nullopt); }

void ScriptedEngineLibrary::clearQueue() { queue_.clear(); }

ImeOutput* ScriptedEngineLibrary::nextOutput() const {
    // An empty queue answers null and consumes nothing.
    if (queue_.empty()) return nullptr;
    std::optional<ScriptedOutput> script = std::move(queue_.front());
    queue_.pop_front();
    // An entry from queueNullOutput is consumed and answers null.
    if (!script.has_value()) return nullptr;

    auto allocated = std::make_unique<AllocatedOutput>();
    for (const std::string& text : script->candidates) {
        ImeCandidate candidate{};
        candidate.text = allocated->keep(text);
        candidate.pinyin = allocated->keep("");
        candidate.score = 0.0;
        candidate.source = allocated->keep("base");
        allocated->candidateArray.push_back(candidate);
    }
    ImeOutput& record = allocated->record;
    record.preedit = script->nullPreedit ? nullptr : allocated->keep(script->preedit);
    // commit_text is never null; it is "" unless the script set it.
    record.commit_text = allocated->keep(script->commitText);
    record.mode = IME_MODE_CHINESE;
    record.should_update_preedit = script->shouldUpdatePreedit;
    record.should_commit = script->shouldCommit;
    record.should_show_candidates = script->shouldShowCandidates;
    // The override can disagree with the array: two candidates with an override of 5 give
    // candidate_count 5 over an array of 2.
    record.candidate_count =
        script->candidateCountOverride.value_or(static_cast<std::int32_t>(allocated->candidateArray.size()));
    // No candidates also gives a null array, as the engine itself would.
    const bool noArray = script->nullCandidateArray || allocated->candidateArray.empty();
    record.candidates = noArray ? nullptr : allocated->candidateArray.data();

    // The address is taken before the move; moving the unique_ptr keeps the object where it is, so
    // the pointer stays valid as the map key.
    ImeOutput* output = &allocated->record;
    outputs_.emplace(output, std::move(allocated));
    return output;
}

}  // namespace inkleaf::testing
