// The built-in tables, compiled into the engine so that nothing is read from disk.
#pragma once

#include <string_view>

namespace ime_core {

// The dictionary: "phrase\tpinyin\tfrequency" header and rows, LF line ends.
extern const std::string_view EMBEDDED_LEXICON_TSV;
// The next-word table: "left\tright\tfrequency" header and rows, LF line ends.
extern const std::string_view EMBEDDED_BIGRAM_TSV;

}  // namespace ime_core
