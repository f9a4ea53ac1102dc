// The user's learned words: every committed candidate is counted in a SQLite
// database, and later inputs find those phrases again as user candidates.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "candidate.h"
#include "error.h"
#include "pinyin_parser.h"

namespace ime_core {

class AtomicFile;

// At most this many rows per lookup query, and candidates per lookup.
inline constexpr int kUserLookupLimit = 50;
// How long a clear waits for other connections' read transactions to end.
inline constexpr int kClearWaitMs = 1000;

class UserLexicon {
public:
    // Opens (creating when missing) the database at path. SQLite's own names keep
    // their meaning: an empty path opens a private temporary database, ":memory:" an
    // in-memory one, and a "file:" path is an SQLite URI; none of them leaves a file
    // of that name. A plain path's missing parent directories are made with mode
    // 0700. A database file that SQLite creates, at a plain path, a URI's path or a
    // dangling link's target, is made with mode 0600 (its -wal and -shm files follow
    // it); existing ones keep theirs. Fails when a directory or the file cannot be
    // made, the file is no SQLite database, the URI is not one SQLite accepts, or the
    // schema cannot be set up (another connection writing for longer than the busy
    // timeout).
    static Result<std::shared_ptr<UserLexicon>> open(const std::string& path);

    // Counts one commit of phrase under pinyin. An empty phrase or pinyin records
    // nothing and succeeds. Fails when the database cannot be written, including
    // when another connection writes for longer than the busy timeout.
    Status record_selection(std::string_view phrase, std::string_view pinyin);

    // The user candidates for the raw input and its parses (PinyinParser::parse of
    // raw): rows under an exact reading of the complete parses first, then rows
    // whose compact pinyin begins with the input, at most kUserLookupLimit; with
    // MatchScope::ExactOnly the first part alone. Rows whose phrase or pinyin is not
    // plain text (utf8::is_plain_text) are passed over and left in place. Fails when
    // the database cannot be read.
    Result<std::vector<Candidate>> lookup(std::string_view raw, const std::vector<PinyinParse>& parses,
                                          MatchScope scope = MatchScope::ExactAndPrefix);

    // Deletes every learned phrase and succeeds only when none of them is left
    // readable in the database files. While another connection keeps a read
    // transaction open the deleted rows' old pages stay in the write-ahead log;
    // clear waits up to kClearWaitMs for it to end, then fails (the rows are gone
    // from the table all the same, and a later clear finishes the job).
    Status clear();

    // Writes every row as tab-separated text to path, atomically, newest first, and
    // returns the number written. Fields are written exactly as stored, with no
    // quoting, escaping or trimming, so a row edited in by other means to hold a TAB,
    // a line break or bytes that are no UTF-8 is written that way too. A new file
    // gets mode 0600, a replaced one keeps its mode. Fails, leaving any earlier file
    // at path as it was, when the file cannot be written or the database cannot be read.
    Result<std::uint64_t> export_tsv(const std::string& path);
    // Writes the header line alone (no database needed); returns 0.
    static Result<std::uint64_t> export_empty_tsv(const std::string& path);

    ~UserLexicon();
    UserLexicon(const UserLexicon&) = delete;
    UserLexicon& operator=(const UserLexicon&) = delete;

private:
    class Connection;  // the SQLite connection, its prepared statements and kept rows

    explicit UserLexicon(std::unique_ptr<Connection> connection) noexcept;

    // Runs body with the connection under the store's lock; fails when the store is
    // marked broken. An exception escaping body marks the store broken and goes on.
    template <class Body>
    auto connection(Body&& body) -> decltype(body(std::declval<Connection&>()));

    Status ensure_schema();
    static Result<AtomicFile> create_export_file(const std::string& path);
    static Status finish_export_file(AtomicFile writer);

    std::mutex mutex_;
    bool broken_ = false;                     // guarded by mutex_
    std::unique_ptr<Connection> connection_;  // used only under mutex_
};

}  // namespace ime_core
