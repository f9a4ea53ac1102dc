// The engine facade: one engine assembled from a settings document, which makes
// the input sessions and clears or exports the user lexicon.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "error.h"
#include "settings.h"

namespace ime_core {

class InputSession;
class Lexicon;
class Predictor;
class UserLexicon;

namespace api {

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
