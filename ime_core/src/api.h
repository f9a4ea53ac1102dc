// The engine facade: one engine assembled from a settings document, and the
// engine-side result record that every session operation answers with.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "candidate.h"
#include "error.h"
#include "settings.h"

namespace ime_core {

class InputSession;
class Lexicon;
class Predictor;
class UserLexicon;

namespace api {

// What the application must do after one session operation.
struct ImeOutput {
    std::string preedit;
    std::string commit_text;
    std::vector<Candidate> candidates;  // the current page only
    ImeMode mode = ImeMode::Chinese;
    bool should_update_preedit = false;  // replace the marked text with preedit (clear it when empty)
    bool should_commit = false;          // insert commit_text
    bool should_show_candidates = false; // candidates is not empty

    // Answers a key the session leaves alone: nothing to show, nothing to insert.
    static ImeOutput idle(ImeMode mode);

    friend bool operator==(const ImeOutput&, const ImeOutput&) = default;
};

// One engine: its settings, the built-in tables and the optional user lexicon.
// Immutable after creation; sessions share its tables and keep them alive.
class ImeEngine {
public:
    // Builds an engine; fails with the first error met (user lexicon, then tables).
    static Result<ImeEngine> with_settings(ImeSettings settings);
    // An engine with the built-in defaults, which name no user lexicon.
    static Result<ImeEngine> create();
    // Reads the settings document at path (any failure gives the defaults), then builds.
    static Result<ImeEngine> from_settings_path(const std::string& path);

    InputSession create_session() const;

    // Both fail when the engine has no user lexicon: the application only lacks one
    // when the settings or the database could not be opened, and then the user's
    // words still sit on disk, so "cleared" or "exported" would be untrue.
    Status clear_user_lexicon() const;
    Result<std::uint64_t> export_user_lexicon(const std::string& path) const;

private:
    ImeSettings settings_;
    std::shared_ptr<const Lexicon> lexicon_;
    std::shared_ptr<const Predictor> predictor_;
    std::shared_ptr<UserLexicon> user_lexicon_;
};

}  // namespace api
}  // namespace ime_core
