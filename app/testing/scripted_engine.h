// A scripted stand-in for the engine library. Tests queue the output records the engine
// is to answer with and read back, from the shared CallLog, every call the bridge made.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "call_log.h"
#include "engine_bridge.h"

namespace inkleaf::testing {

// One output record to hand out. By default the record is what the engine would build:
// non-null strings, `candidates` as the array, and a null array when there are none.
struct ScriptedOutput {
    // Every member has an initializer, so tests name only the fields they need.
    std::string preedit{};
    std::string commitText{};
    std::int32_t shouldUpdatePreedit = 0, shouldCommit = 0, shouldShowCandidates = 0;
    std::vector<std::string> candidates{};  // texts; pinyin "", score 0, source "base"
    std::optional<std::int32_t> candidateCountOverride{};  // a count that disagrees with the array
    bool nullCandidateArray = false;
    bool nullPreedit = false;
};

// Logs, in this form:
//   "engine.new(PATH)" / "engine.new(null)", "engine.free", "session.new", "session.free",
//   "session.reset", "session.feedKey(code=1,text=\" \",shift=0,ctrl=0,alt=0,meta=0,repeat=0,ms=123)"
//   (text C-escaped, e.g. text=\"\\n\"; text=null for a null pointer; the flags as the
//   integers received), "session.commitCandidate(INDEX)", "output.free",
//   "engine.clearUserLexicon", "engine.exportUserLexicon(PATH)".
// Releasing a handle or an output that is not live (a double free, a foreign or null
// pointer) logs "engine.free(UNKNOWN)", "session.free(UNKNOWN)" or "output.free(UNKNOWN)"
// and counts in unknownFrees().
class ScriptedEngineLibrary : public EngineLibrary {
public:
    explicit ScriptedEngineLibrary(CallLog& log);
    ~ScriptedEngineLibrary() override;
    ScriptedEngineLibrary(const ScriptedEngineLibrary&) = delete;
    ScriptedEngineLibrary& operator=(const ScriptedEngineLibrary&) = delete;

    ImeEngine* engineNew(const char* settingsPath) const override;
    void engineFree(ImeEngine* engine) const override;
    ImeSession* sessionNew(ImeEngine* engine) const override;
    void sessionFree(ImeSession* session) const override;
    ImeOutput* sessionReset(ImeSession* session) const override;
    ImeOutput* sessionFeedKey(ImeSession* session, ImeKeyEvent event) const override;
    ImeOutput* sessionCommitCandidate(ImeSession* session, std::int32_t index) const override;
    void outputFree(ImeOutput* output) const override;
    std::int32_t engineClearUserLexicon(ImeEngine* engine) const override;
    std::int32_t engineExportUserLexicon(ImeEngine* engine, const char* path) const override;

    // feedKey, commitCandidate and reset each take the next queued answer; an empty
    // queue answers null.
    void queueOutput(ScriptedOutput output);
    void queueNullOutput();
    // Drops the answers not yet taken.
    void clearQueue();

    bool failEngineNewWithPath = false;
    bool failEngineNewWithNull = false;
    bool failSessionNew = false;
    std::int32_t clearResult = 1;
    std::int32_t exportResult = 1;

    int liveEngines() const { return static_cast<int>(engines_.size()); }
    int liveSessions() const { return static_cast<int>(sessions_.size()); }
    int liveOutputs() const { return static_cast<int>(outputs_.size()); }
    int unknownFrees() const { return unknownFrees_; }

private:
    struct Handle {};  // gives every handle its own address
    struct AllocatedOutput;

    ImeOutput* nextOutput() const;
    template <typename HandleType, typename Live>
    static HandleType* track(Live& live);
    // Forgets a live item and logs NAME, or logs "NAME(UNKNOWN)" and counts it.
    template <typename Live>
    void release(Live& live, const void* item, const char* name) const;

    CallLog& log_;
    // The library's interface is const, as the real library's functions are free of
    // visible state; the script's bookkeeping changes behind it.
    mutable std::map<const void*, std::unique_ptr<Handle>> engines_;
    mutable std::map<const void*, std::unique_ptr<Handle>> sessions_;
    mutable std::map<const void*, std::unique_ptr<AllocatedOutput>> outputs_;
    mutable std::deque<std::optional<ScriptedOutput>> queue_;
    mutable int unknownFrees_ = 0;
};

// The C-style escaped form of a text as the log shows it: "\n", "\t", "\"", "\\", and
// "\xNN" for other control bytes.
std::string escapedForLog(const std::string& text);

}  // namespace inkleaf::testing
