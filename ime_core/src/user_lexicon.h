// The user's learned words: every committed candidate is counted in a SQLite
// database, and later inputs find those phrases again as user candidates.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "candidate.h"
#include "error.h"
#include "pinyin_parser.h"

struct sqlite3;

namespace ime_core {

class AtomicFile;

// At most this many rows per lookup query, and candidates per lookup.
inline constexpr int kUserLookupLimit = 50;

class UserLexicon {
public:
    // Opens (creating when missing) the database at path, read as a plain file path:
    // a "file:" value names a file, never an SQLite URI. Missing parent directories
    // are made. An empty path opens a private temporary database.
    static Result<std::shared_ptr<UserLexicon>> open(const std::string& path);

    // Counts one commit of phrase under pinyin. An empty phrase or pinyin records
    // nothing and succeeds.
    Status record_selection(std::string_view phrase, std::string_view pinyin);

    // The user candidates for the raw input: rows under an exact reading of the
    // complete parses first, then rows whose compact pinyin begins with the input.
    Result<std::vector<Candidate>> lookup(std::string_view raw, const std::vector<PinyinParse>& parses);

    // Deletes every learned phrase, leaving none of them readable in the files.
    Status clear();

    // Writes all rows as tab-separated text to path, atomically; returns the row count.
    Result<std::uint64_t> export_tsv(const std::string& path);
    // Writes the header line alone (no database needed); returns 0.
    static Result<std::uint64_t> export_empty_tsv(const std::string& path);

    ~UserLexicon();
    UserLexicon(const UserLexicon&) = delete;
    UserLexicon& operator=(const UserLexicon&) = delete;

private:
    struct DbCloser {
        void operator()(sqlite3* db) const noexcept;
    };
    using DbHandle = std::unique_ptr<sqlite3, DbCloser>;

    explicit UserLexicon(DbHandle db) noexcept;

    // Runs body with the connection under the store's lock; fails when the store is
    // marked broken. An exception escaping body marks the store broken and goes on.
    template <class Body>
    auto connection(Body&& body) -> decltype(body(static_cast<sqlite3*>(nullptr)));

    Status ensure_schema();
    static Result<AtomicFile> create_export_file(const std::string& path);
    static Status finish_export_file(AtomicFile writer);

    std::mutex mutex_;
    bool broken_ = false;  // guarded by mutex_
    DbHandle db_;          // used only under mutex_
};

}  // namespace ime_core
