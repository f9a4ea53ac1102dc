// The engine bridge: the application's only user of the engine's C interface.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ink_leaf_ime.h"
#include "key_mapper.h"

namespace inkleaf {

class InkleafSettingsStore;

struct PinyinCandidate {
    std::string text;
    std::string pinyin;
    double score = 0.0;
    std::string source;
};

// The application's copy of one output record (the mode is not carried).
struct PinyinOutput {
    std::string preedit;
    std::string commitText;
    bool shouldUpdatePreedit = false;
    bool shouldCommit = false;
    bool shouldShowCandidates = false;
    std::vector<PinyinCandidate> candidates;
};

// The C functions the bridge calls, behind one table so tests can stand in for the
// engine. `linked()` is the real library.
class EngineLibrary {
public:
    virtual ~EngineLibrary() = default;
    virtual ImeEngine* engineNew(const char* settingsPath) const = 0;
    virtual void engineFree(ImeEngine* engine) const = 0;
    virtual ImeSession* sessionNew(ImeEngine* engine) const = 0;
    virtual void sessionFree(ImeSession* session) const = 0;
    virtual ImeOutput* sessionReset(ImeSession* session) const = 0;
    virtual ImeOutput* sessionFeedKey(ImeSession* session, ImeKeyEvent event) const = 0;
    virtual ImeOutput* sessionCommitCandidate(ImeSession* session, std::int32_t index) const = 0;
    virtual void outputFree(ImeOutput* output) const = 0;
    virtual std::int32_t engineClearUserLexicon(ImeEngine* engine) const = 0;
    virtual std::int32_t engineExportUserLexicon(ImeEngine* engine, const char* path) const = 0;

    static const EngineLibrary& linked();
};

// Owns one engine and one session: both open, or both closed.
class PinyinCoreBridge {
public:
    // Ensures the settings file and opens an engine on it: with the file's path, else
    // (once) with no path; nullptr when no engine and session can be opened.
    // `engine` must outlive the bridge.
    static std::unique_ptr<PinyinCoreBridge> open(const InkleafSettingsStore& settings,
                                                  const EngineLibrary& engine = EngineLibrary::linked());
    ~PinyinCoreBridge();
    PinyinCoreBridge(const PinyinCoreBridge&) = delete;
    PinyinCoreBridge& operator=(const PinyinCoreBridge&) = delete;

    // Each gives nullopt when the bridge is closed (the engine is not called) or the
    // engine gives no output.
    std::optional<PinyinOutput> feed(const MappedKey& key);
    // An index that does not fit in 32 bits designates no candidate: nullopt, and the
    // engine is not called.
    std::optional<PinyinOutput> commitCandidate(std::int64_t index);
    std::optional<PinyinOutput> resetSession();

    // Closes, then opens engine and session again from the path given at opening
    // (the file is not ensured again). True when open again.
    bool reload();

    // False when closed or when the engine reports failure.
    bool clearUserLexicon();
    bool exportUserLexicon(const std::string& path);

private:
    struct Handles {
        ImeEngine* engine;
        ImeSession* session;
    };
    PinyinCoreBridge(const EngineLibrary& library, std::optional<std::string> settingsPath, Handles handles);
    static std::optional<Handles> openEngine(const EngineLibrary& library,
                                             const std::optional<std::string>& settingsPath);
    void close();
    std::optional<PinyinOutput> takeOutput(ImeOutput* output) const;

    const EngineLibrary& library_;
    ImeEngine* engine_ = nullptr;
    ImeSession* session_ = nullptr;
    const std::optional<std::string> settingsPath_;
};

}  // namespace inkleaf
