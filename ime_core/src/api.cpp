/*
 * Builds the engine in a fixed order and returns the first error it meets: the user lexicon first,
 * when a path is set, then the embedded lexicon and then the predictor. create_session hands each
 * session shared pointers to those same tables. Clearing and exporting go straight to the user
 * lexicon, and both fail with UserLexiconDatabase when it is absent.
 */
#include "api.h"

#include <utility>

#include "lexicon.h"
#include "predictor.h"
#include "session.h"
#include "user_lexicon.h"

namespace ime_core::api {

Result<ImeEngine> ImeEngine::with_settings(ImeSettings settings) {
    ImeEngine engine;
    // The database is opened whenever a path is set, whatever the learning and
    // privacy switches say: the user lexicon is still consulted under strict privacy.
    if (settings.user_lexicon_path.has_value()) {
        Result<std::shared_ptr<UserLexicon>> opened = UserLexicon::open(*settings.user_lexicon_path);
        if (!opened.ok()) return opened.error();
        engine.user_lexicon_ = std::move(opened).value();
    }
    Result<Lexicon> lexicon = Lexicon::load_embedded();
    if (!lexicon.ok()) return lexicon.error();
    // The tables are held through shared pointers to const, so every session made by
    // create_session shares one copy and keeps it alive.
    engine.lexicon_ = std::make_shared<const Lexicon>(std::move(lexicon).value());
    Result<Predictor> predictor = Predictor::load_embedded();
    if (!predictor.ok()) return predictor.error();
    engine.predictor_ = std::make_shared<const Predictor>(std::move(predictor).value());
    // Settings are moved in last because the user lexicon path above is still read from them; any
    // earlier return drops the partly built engine.
    engine.settings_ = std::move(settings);
    return engine;
}

Result<ImeEngine> ImeEngine::create() { return with_settings(ImeSettings::defaults()); }

Result<ImeEngine> ImeEngine::from_settings_path(const std::string& path) {
    return with_settings(ImeSettings::from_json_file_or_default(path));
}

InputSession ImeEngine::create_session() const {
    return InputSession(lexicon_, predictor_, user_lexicon_, settings_);
}

Status ImeEngine::clear_user_lexicon() const {
    if (!user_lexicon_) return ImeError::UserLexiconDatabase;
    return user_lexicon_->clear();
}

Result<std::uint64_t> ImeEngine::export_user_lexicon(const std::string& path) const {
    if (!user_lexicon_) return ImeError::UserLexiconDatabase;
    return user_lexicon_->export_tsv(path);
}

}  // namespace ime_core::api
