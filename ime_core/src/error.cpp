/*
 * Turns an error kind into its fixed code string.
 */
#include "error.h"

namespace ime_core {

std::string_view ImeError::code() const noexcept {
    switch (kind_) {
        case InvalidLexiconFormat: return "INVALID_LEXICON_FORMAT";
        case InvalidLexiconFrequency: return "INVALID_LEXICON_FREQUENCY";
        case InvalidSettingsValue: return "INVALID_SETTINGS_VALUE";
        case MissingLexiconField: return "MISSING_LEXICON_FIELD";
        case SettingsIo: return "SETTINGS_IO";
        case SettingsParse: return "SETTINGS_PARSE";
        case UserLexiconDatabase: return "USER_LEXICON_DATABASE";
    }
    // A kind value outside the seven enumerators, such as one made by a cast, yields UNKNOWN.
    return "UNKNOWN";
}

}  // namespace ime_core
