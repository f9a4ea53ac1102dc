#include "user_lexicon.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <limits>
#include <optional>
#include <unordered_set>
#include <utility>

#include "atomic_file.h"
#include "ranker.h"
#include "utf8.h"

namespace ime_core {

namespace {

constexpr ImeError kDatabaseError = ImeError::UserLexiconDatabase;
constexpr int kBusyTimeoutMs = 250;

constexpr const char* kSchemaSql =
    "CREATE TABLE IF NOT EXISTS user_phrases ("
    " phrase TEXT NOT NULL,"
    " pinyin TEXT NOT NULL,"
    " compact_pinyin TEXT NOT NULL,"
    " frequency INTEGER NOT NULL,"
    " updated_at_ms INTEGER NOT NULL,"
    " PRIMARY KEY (phrase, pinyin)"
    ");"
    "CREATE INDEX IF NOT EXISTS idx_user_phrases_pinyin ON user_phrases(pinyin);"
    "CREATE INDEX IF NOT EXISTS idx_user_phrases_compact_pinyin ON user_phrases(compact_pinyin);";

// Indexes that only make lookups faster: each holds every column a lookup reads, so
// a lookup never visits the table, and the exact one hands its rows over in the
// order asked for. The prefix query must still sort the rows of its range, and for
// one or two letters those run into hundreds; reading them from a compact index
// instead of the table halves that cost. Files without them work as before.
constexpr const char* kLookupIndexSql =
    "CREATE INDEX IF NOT EXISTS idx_user_phrases_compact_lookup"
    " ON user_phrases(compact_pinyin, frequency, updated_at_ms, phrase, pinyin);"
    "CREATE INDEX IF NOT EXISTS idx_user_phrases_pinyin_lookup"
    " ON user_phrases(pinyin, frequency DESC, updated_at_ms DESC, phrase);";

// Write-ahead logging lets other connections read while one writes. Deleted rows
// are overwritten with zeros instead of lingering in free pages, so a cleared
// lexicon leaves no phrase readable in the database file.
constexpr const char* kConnectionSql = "PRAGMA journal_mode=WAL;PRAGMA secure_delete=ON;";

constexpr std::string_view kRecordSql =
    "INSERT INTO user_phrases (phrase, pinyin, compact_pinyin, frequency, updated_at_ms) "
    "VALUES (?1, ?2, ?3, 1, ?4) "
    "ON CONFLICT(phrase, pinyin) DO UPDATE SET frequency = frequency + 1, "
    "compact_pinyin = excluded.compact_pinyin, updated_at_ms = excluded.updated_at_ms";

constexpr std::string_view kClearSql = "DELETE FROM user_phrases";

constexpr std::string_view kExactSql =
    "SELECT phrase, pinyin, frequency FROM user_phrases WHERE pinyin = ?1 "
    "ORDER BY frequency DESC, updated_at_ms DESC, phrase ASC LIMIT ?2";

constexpr std::string_view kPrefixSql =
    "SELECT phrase, pinyin, frequency FROM user_phrases WHERE compact_pinyin >= ?1 AND compact_pinyin < ?2 "
    "ORDER BY frequency DESC, updated_at_ms DESC, phrase ASC LIMIT ?3";

constexpr std::string_view kExportSql =
    "SELECT phrase, pinyin, frequency, updated_at_ms FROM user_phrases "
    "ORDER BY updated_at_ms DESC, frequency DESC, phrase ASC";

constexpr std::string_view kExportHeader = "phrase\tpinyin\tfrequency\tupdated_at_ms\n";
constexpr std::size_t kExportFlushBytes = 64 * 1024;

// A prepared statement, finalized when it goes out of scope.
class Statement {
public:
    // persistent: kept for many uses (SQLite then allocates it apart from short-lived ones).
    static std::optional<Statement> prepare(sqlite3* db, std::string_view sql, bool persistent = false) {
        sqlite3_stmt* stmt = nullptr;
        const unsigned flags = persistent ? SQLITE_PREPARE_PERSISTENT : 0;
        if (sqlite3_prepare_v3(db, sql.data(), static_cast<int>(sql.size()), flags, &stmt, nullptr) != SQLITE_OK) {
            sqlite3_finalize(stmt);
            return std::nullopt;
        }
        return Statement(db, stmt);
    }

    Statement(Statement&& other) noexcept : db_(other.db_), stmt_(std::exchange(other.stmt_, nullptr)) {}
    Statement& operator=(Statement&&) = delete;
    ~Statement() { sqlite3_finalize(stmt_); }

    bool bind_text(int index, std::string_view text) {
        return sqlite3_bind_text64(stmt_, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8) == SQLITE_OK;
    }
    bool bind_int64(int index, std::int64_t value) { return sqlite3_bind_int64(stmt_, index, value) == SQLITE_OK; }

    // SQLITE_ROW, SQLITE_DONE or an error code.
    int step() { return sqlite3_step(stmt_); }

    // Ends the current run (and with it the read the statement holds), ready for the
    // next bindings.
    void reset() noexcept { sqlite3_reset(stmt_); }

    // Steps to completion; true when the statement finished without error.
    bool run() {
        int rc;
        while ((rc = step()) == SQLITE_ROW) {
        }
        return rc == SQLITE_DONE;
    }

    // The column's text bytes as stored (they may hold NUL bytes); none when SQLite
    // ran out of memory converting it.
    std::optional<std::string> column_text(int column) {
        const unsigned char* text = sqlite3_column_text(stmt_, column);
        const int size = sqlite3_column_bytes(stmt_, column);
        if (text == nullptr) {
            if (sqlite3_errcode(db_) == SQLITE_NOMEM) return std::nullopt;
            return std::string();  // an empty value
        }
        return std::string(reinterpret_cast<const char*>(text), static_cast<std::size_t>(size));
    }

    // SQLite's own integer conversion: a REAL is truncated toward zero (saturating at
    // the 64-bit range), a TEXT read by its leading number, anything else 0.
    std::int64_t column_int64(int column) { return sqlite3_column_int64(stmt_, column); }

private:
    Statement(sqlite3* db, sqlite3_stmt* stmt) noexcept : db_(db), stmt_(stmt) {}

    sqlite3* db_;
    sqlite3_stmt* stmt_;
};

bool run_sql(sqlite3* db, std::string_view sql) {
    auto statement = Statement::prepare(db, sql);
    return statement && statement->run();
}

bool exec_batch(sqlite3* db, const char* sql) { return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK; }

bool configure_connection(sqlite3* db) {
    return sqlite3_busy_timeout(db, kBusyTimeoutMs) == SQLITE_OK && exec_batch(db, kConnectionSql);
}

// Creates the database file, empty and readable by the user alone, unless something
// exists at path already (that keeps its mode and is not opened here). An empty file
// is a new database to SQLite.
bool create_private_file(const char* path) {
    int fd;
    do {
        fd = ::open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0600);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return errno == EEXIST;
    ::close(fd);
    return true;
}

// SQLite makes a new database file 0644 less the umask, and its -wal and -shm files
// copy the database's mode: the typing history would be readable by every account.
// The store therefore opens through this VFS: the platform's default one, except that
// a main database it is asked to create is first made by create_private_file, at the
// name SQLite settled on: a URI's path, or the target of a link, which SQLite follows
// before it opens (a link to a file still to be made included). In-memory and
// temporary databases, which have no name here, pass untouched.
constexpr const char* kPrivateVfsName = "inkleaf-private-files";

sqlite3_vfs* gDefaultVfs = nullptr;  // set once, before the private VFS is registered

int open_private_file(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* file, int flags, int* out_flags) {
    const bool creates_database = (flags & SQLITE_OPEN_MAIN_DB) != 0 && (flags & SQLITE_OPEN_CREATE) != 0;
    // SQLite reads the file's methods whether or not the open succeeds: none, for a
    // file never opened.
    file->pMethods = nullptr;
    if (name != nullptr && creates_database && !create_private_file(name)) return SQLITE_CANTOPEN;
    return gDefaultVfs->xOpen(gDefaultVfs, name, file, flags, out_flags);
}

// The private VFS's name, registered on first use; null when there is no VFS to build on.
const char* private_vfs_name() {
    static const bool registered = [] {
        gDefaultVfs = sqlite3_vfs_find(nullptr);
        if (gDefaultVfs == nullptr) return false;
        // Everything but the open is the default VFS's own, with its own data.
        static sqlite3_vfs vfs = *gDefaultVfs;
        vfs.pNext = nullptr;
        vfs.zName = kPrivateVfsName;
        vfs.xOpen = open_private_file;
        return sqlite3_vfs_register(&vfs, /*makeDflt=*/0) == SQLITE_OK;
    }();
    return registered ? kPrivateVfsName : nullptr;
}

// Names SQLite reads as something other than a file path: an in-memory database, and
// URIs (whose file, if any, the private VFS makes private).
bool is_sqlite_special_name(const std::string& path) {
    return path == ":memory:" || path.rfind("file:", 0) == 0;
}

std::int64_t now_ms() {
    const auto count =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    return count < 0 ? 0 : static_cast<std::int64_t>(count);
}

struct UserRow {
    std::string phrase;
    std::string pinyin;
    std::int64_t frequency = 0;
};

// Only the engine writes rows, but the file is the user's and may have been edited
// by other means. A row that cannot be shown as a candidate as it is (bytes that are
// no UTF-8, a control character that a client or a terminal would act on) is passed
// over by lookups; it stays in the file, and the export still writes it.
bool is_presentable(const std::string& phrase, const std::string& pinyin) {
    return utf8::is_plain_text(phrase) && utf8::is_plain_text(pinyin);
}

// Reads every presentable row of a lookup query (phrase, pinyin, frequency).
Result<std::vector<UserRow>> collect_user_rows(Statement& statement) {
    std::vector<UserRow> rows;
    int rc;
    while ((rc = statement.step()) == SQLITE_ROW) {
        auto phrase = statement.column_text(0);
        auto pinyin = statement.column_text(1);
        if (!phrase || !pinyin) return kDatabaseError;
        if (!is_presentable(*phrase, *pinyin)) continue;
        rows.push_back(UserRow{std::move(*phrase), std::move(*pinyin), statement.column_int64(2)});
    }
    if (rc != SQLITE_DONE) return kDatabaseError;
    return rows;
}

Candidate user_candidate(std::string phrase, std::string pinyin, std::int64_t stored_frequency, bool prefix) {
    constexpr std::int64_t kMax = std::numeric_limits<std::uint32_t>::max();
    // A frequency no count could reach (negative, or beyond 32 bits) came from outside
    // the engine; it ranks as the largest one rather than wrapping around.
    const auto frequency =
        static_cast<std::uint32_t>(stored_frequency >= 0 && stored_frequency <= kMax ? stored_frequency : kMax);
    return Candidate(std::move(phrase), std::move(pinyin), CandidateSource::User)
        .with_score(Ranker::score(frequency))
        .with_rank_score(Ranker::score_match(frequency, prefix, CandidateSource::User));
}

void append_number(std::string& out, std::int64_t value) {
    char buffer[24];
    const auto result = std::to_chars(std::begin(buffer), std::end(buffer), value);
    out.append(buffer, result.ptr);
}

// The statements run on every key and commit, prepared once per connection.
enum class Sql : std::size_t { Record, Exact, Prefix, Begin, Commit, Rollback, DataVersion, Count };
constexpr std::array<std::string_view, static_cast<std::size_t>(Sql::Count)> kCachedSql = {
    kRecordSql, kExactSql, kPrefixSql, "BEGIN", "COMMIT", "ROLLBACK", "PRAGMA data_version"};

// The slot of a compact pinyin's first letter, 'a' to 'z'; kLetters for any other start.
constexpr std::size_t kLetters = 26;
std::size_t letter_slot(std::string_view compact) {
    if (compact.empty() || compact.front() < 'a' || compact.front() > 'z') return kLetters;
    return static_cast<std::size_t>(compact.front() - 'a');
}

// A cached statement in use; reset when the use ends, so that no statement keeps
// a read open between operations (an open read would keep any connection's clear
// from emptying the write-ahead log).
class StatementUse {
public:
    explicit StatementUse(Statement& statement) noexcept : statement_(&statement) {}
    StatementUse(StatementUse&& other) noexcept : statement_(std::exchange(other.statement_, nullptr)) {}
    StatementUse& operator=(StatementUse&&) = delete;
    ~StatementUse() {
        if (statement_ != nullptr) statement_->reset();
    }

    Statement* operator->() const noexcept { return statement_; }
    Statement& operator*() const noexcept { return *statement_; }

private:
    Statement* statement_;
};

}  // namespace

// The store's SQLite connection, the statements prepared on it and the rows it
// keeps between lookups. Used only under the store's lock.
class UserLexicon::Connection {
public:
    explicit Connection(sqlite3* db) noexcept : db_(db) {}
    ~Connection() {
        for (auto& statement : statements_) statement.reset();  // finalized before the close
        sqlite3_close_v2(db_);
    }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    sqlite3* db() const noexcept { return db_; }

    // The statement of one of the cached texts, prepared on first use; none when it
    // cannot be prepared (the next use tries again).
    std::optional<StatementUse> use(Sql which) {
        std::optional<Statement>& slot = statements_[static_cast<std::size_t>(which)];
        if (!slot) {
            auto prepared = Statement::prepare(db_, kCachedSql[static_cast<std::size_t>(which)], /*persistent=*/true);
            if (!prepared) return std::nullopt;
            slot.emplace(std::move(*prepared));
        }
        return StatementUse(*slot);
    }

    // Runs one of the cached texts that return no rows; true when it completed.
    bool run(Sql which) {
        auto statement = use(which);
        return statement && (*statement)->run();
    }

    // While it lives, the connection's queries read one snapshot, and the file locks
    // that every read takes are taken once for all of them instead of once per query.
    class ReadTransaction {
    public:
        explicit ReadTransaction(Connection& connection) : connection_(connection), open_(connection.run(Sql::Begin)) {}
        ~ReadTransaction() {
            if (open_ && !connection_.run(Sql::Commit)) (void)connection_.run(Sql::Rollback);
        }
        ReadTransaction(const ReadTransaction&) = delete;
        ReadTransaction& operator=(const ReadTransaction&) = delete;

        bool is_open() const noexcept { return open_; }

    private:
        Connection& connection_;
        bool open_;
    };

    // The rows of the exact query for one reading.
    Result<std::vector<UserRow>> exact_rows(const std::string& reading) {
        auto statement = use(Sql::Exact);
        if (!statement || !(*statement)->bind_text(1, reading) || !(*statement)->bind_int64(2, kUserLookupLimit)) {
            return kDatabaseError;
        }
        return collect_user_rows(**statement);
    }

    // The rows of the prefix query for a compact prefix; run inside a read
    // transaction. A single letter, which every word begins with, matches the most
    // rows of any input, hundreds with a well-used lexicon, and the query must sort
    // them all; its rows are therefore kept while the database stays unchanged.
    Result<std::vector<UserRow>> prefix_rows(const std::string& prefix) {
        const std::size_t slot = prefix.size() == 1 ? letter_slot(prefix) : kLetters;
        if (slot < kLetters) {
            if (!forget_rows_if_changed_elsewhere()) return kDatabaseError;
            if (letter_rows_[slot]) return *letter_rows_[slot];
        }
        auto statement = use(Sql::Prefix);
        if (!statement || !(*statement)->bind_text(1, prefix) ||
            !(*statement)->bind_text(2, compact_prefix_upper_bound(prefix)) ||
            !(*statement)->bind_int64(3, kUserLookupLimit)) {
            return kDatabaseError;
        }
        auto rows = collect_user_rows(**statement);
        if (slot < kLetters && rows) letter_rows_[slot] = *rows;
        return rows;
    }

    // This connection's own writes, which PRAGMA data_version does not count. A
    // recording of (phrase, pinyin) changes the rows kept for the first letter of
    // its compact pinyin: they are read again at once, since the next word typed
    // with that letter would otherwise pay for it, and a commit already waits for
    // the disk. The recording also rewrites the row's stored compact pinyin, which a
    // file written by other means may have held under another letter: any other
    // kept letter that lists the row is dropped. A clear drops all of them.
    void refresh_rows_after_recording(std::string_view phrase, std::string_view pinyin, std::string_view compact) {
        const std::size_t written = letter_slot(compact);
        for (std::size_t slot = 0; slot < kLetters; ++slot) {
            auto& rows = letter_rows_[slot];
            if (slot != written && rows && lists_row(*rows, phrase, pinyin)) rows.reset();
        }
        if (written == kLetters || !letter_rows_[written]) return;
        letter_rows_[written].reset();
        const ReadTransaction transaction(*this);
        if (transaction.is_open()) (void)prefix_rows(std::string(1, compact.front()));
    }
    void forget_all_rows() {
        for (auto& rows : letter_rows_) rows.reset();
    }

private:
    static bool lists_row(const std::vector<UserRow>& rows, std::string_view phrase, std::string_view pinyin) {
        return std::any_of(rows.begin(), rows.end(),
                           [&](const UserRow& row) { return row.phrase == phrase && row.pinyin == pinyin; });
    }

    // Other connections' writes, in this process or another, change the number
    // that PRAGMA data_version gives (this connection's own writes do not); any
    // change drops every kept row. False when the number cannot be read.
    bool forget_rows_if_changed_elsewhere() {
        auto statement = use(Sql::DataVersion);
        if (!statement || (*statement)->step() != SQLITE_ROW) return false;
        const std::int64_t version = (*statement)->column_int64(0);
        if (version != data_version_) forget_all_rows();
        data_version_ = version;
        return true;
    }

    sqlite3* db_;
    std::array<std::optional<Statement>, static_cast<std::size_t>(Sql::Count)> statements_;
    std::array<std::optional<std::vector<UserRow>>, kLetters> letter_rows_;
    std::int64_t data_version_ = -1;
};

UserLexicon::UserLexicon(std::unique_ptr<Connection> connection) noexcept : connection_(std::move(connection)) {}

UserLexicon::~UserLexicon() = default;

template <class Body>
auto UserLexicon::connection(Body&& body) -> decltype(body(std::declval<Connection&>())) {
    std::lock_guard lock(mutex_);
    if (broken_) return kDatabaseError;
    try {
        return body(*connection_);
    } catch (...) {
        // The operation stopped halfway through; nothing can vouch for the
        // connection's state any more, so no later operation may use it.
        broken_ = true;
        throw;
    }
}

Result<std::shared_ptr<UserLexicon>> UserLexicon::open(const std::string& path) {
    if (path.find('\0') != std::string::npos) return kDatabaseError;
    // A plain path's folders are made here; SQLite's own names are no folders of ours.
    if (!is_sqlite_special_name(path) && !create_parent_directories(path).ok()) return kDatabaseError;
    const char* vfs = private_vfs_name();
    if (vfs == nullptr) return kDatabaseError;

    // An empty path asks SQLite for a temporary database of its own.
    sqlite3* raw = nullptr;
    const int rc = sqlite3_open_v2(path.c_str(), &raw,
                                   SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX,
                                   vfs);
    auto connection = std::make_unique<Connection>(raw);  // closed on every failure below, even a failed open
    if (rc != SQLITE_OK || !configure_connection(raw)) return kDatabaseError;

    std::shared_ptr<UserLexicon> store(new UserLexicon(std::move(connection)));
    if (Status schema = store->ensure_schema(); !schema) return schema.error();
    return store;
}

Status UserLexicon::ensure_schema() {
    return connection([](Connection& c) -> Status {
        if (!exec_batch(c.db(), kSchemaSql)) return kDatabaseError;
        // Adding the lookup indexes to an older file needs the write lock. While
        // another connection holds it (or the file is read-only) the store opens
        // without them, and a later open adds them.
        (void)exec_batch(c.db(), kLookupIndexSql);
        return {};
    });
}

Status UserLexicon::record_selection(std::string_view phrase, std::string_view pinyin) {
    // Candidates without pinyin (predictions) are never learned.
    if (phrase.empty() || pinyin.empty()) return {};
    return connection([&](Connection& c) -> Status {
        const std::string compact = compact_pinyin(pinyin);
        auto statement = c.use(Sql::Record);
        const bool recorded = statement && (*statement)->bind_text(1, phrase) && (*statement)->bind_text(2, pinyin) &&
                              (*statement)->bind_text(3, compact) && (*statement)->bind_int64(4, now_ms()) &&
                              (*statement)->run();
        statement.reset();  // done before the rows are read again
        c.refresh_rows_after_recording(phrase, pinyin, compact);  // a failed write may still have changed something
        if (!recorded) return kDatabaseError;
        return {};
    });
}

Result<std::vector<Candidate>> UserLexicon::lookup(std::string_view raw, const std::vector<PinyinParse>& parses,
                                                   MatchScope scope) {
    const std::optional<LookupKeys> keys = lookup_keys(raw, parses);
    if (!keys) return std::vector<Candidate>{};

    return connection([&](Connection& c) -> Result<std::vector<Candidate>> {
        const Connection::ReadTransaction transaction(c);
        if (!transaction.is_open()) return kDatabaseError;
        std::vector<Candidate> exact;
        std::vector<Candidate> prefix;
        std::unordered_set<std::string> taken;

        // In byte order: when one phrase is stored under two readings, the same row
        // wins every time.
        for (const std::string& reading : keys->exact_readings) {
            auto rows = c.exact_rows(reading);
            if (!rows) return rows.error();
            for (auto& row : *rows) {
                if (!taken.insert(row.phrase).second) continue;
                exact.push_back(user_candidate(std::move(row.phrase), std::move(row.pinyin), row.frequency, false));
            }
        }

        // Prefix rows follow the exact ones in the answer, so a full exact list
        // leaves no room for them.
        if (scope == MatchScope::ExactAndPrefix && exact.size() < static_cast<std::size_t>(kUserLookupLimit)) {
            auto rows = c.prefix_rows(keys->prefix);
            if (!rows) return rows.error();
            for (auto& row : *rows) {
                // Rows under an exact reading belong to the exact list only, even when
                // that list's limit left them out.
                if (keys->is_exact_reading(row.pinyin)) continue;
                if (!taken.insert(row.phrase).second) continue;
                prefix.push_back(user_candidate(std::move(row.phrase), std::move(row.pinyin), row.frequency, true));
            }
        }

        Ranker::sort_candidates(exact);
        Ranker::sort_candidates(prefix);
        exact.insert(exact.end(), std::make_move_iterator(prefix.begin()), std::make_move_iterator(prefix.end()));
        if (exact.size() > static_cast<std::size_t>(kUserLookupLimit)) {
            exact.erase(exact.begin() + kUserLookupLimit, exact.end());
        }
        return exact;
    });
}

Status UserLexicon::clear() {
    return connection([](Connection& c) -> Status {
        c.forget_all_rows();
        if (!run_sql(c.db(), kClearSql)) return kDatabaseError;
        // The deleted rows' earlier versions still sit in the write-ahead log: copy
        // the zeroed pages back into the database and empty the log. A connection
        // that is reading keeps the log alive; wait a while for it to finish, then
        // own up rather than claim a clear that the files do not show yet.
        (void)sqlite3_busy_timeout(c.db(), kClearWaitMs);
        const int rc = sqlite3_wal_checkpoint_v2(c.db(), nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr);
        (void)sqlite3_busy_timeout(c.db(), kBusyTimeoutMs);
        if (rc != SQLITE_OK) return kDatabaseError;
        return {};
    });
}

Result<AtomicFile> UserLexicon::create_export_file(const std::string& path) {
    // The export is the typing history too: a new file is the user's alone.
    auto writer = AtomicFile::create(path, 0600);
    if (!writer) return kDatabaseError;
    if (!writer->write(kExportHeader)) return kDatabaseError;
    return std::move(*writer);
}

Status UserLexicon::finish_export_file(AtomicFile writer) {
    if (!AtomicFile::finish(std::move(writer))) return kDatabaseError;
    return {};
}

Result<std::uint64_t> UserLexicon::export_tsv(const std::string& path) {
    auto writer = create_export_file(path);
    if (!writer) return writer.error();

    return connection([&](Connection& c) -> Result<std::uint64_t> {
        auto statement = Statement::prepare(c.db(), kExportSql);
        if (!statement) return kDatabaseError;
        std::uint64_t count = 0;
        std::string buffer;
        int rc;
        while ((rc = statement->step()) == SQLITE_ROW) {
            auto phrase = statement->column_text(0);
            auto pinyin = statement->column_text(1);
            if (!phrase || !pinyin) return kDatabaseError;
            // The export is the user's own copy of what is stored: every row goes out,
            // its fields exactly as stored, with no quoting, escaping or trimming.
            buffer.append(*phrase).append("\t").append(*pinyin).append("\t");
            append_number(buffer, statement->column_int64(2));
            buffer.append("\t");
            append_number(buffer, statement->column_int64(3));
            buffer.append("\n");
            ++count;
            if (buffer.size() >= kExportFlushBytes) {
                if (!writer->write(buffer)) return kDatabaseError;
                buffer.clear();
            }
        }
        if (rc != SQLITE_DONE) return kDatabaseError;
        if (!buffer.empty() && !writer->write(buffer)) return kDatabaseError;
        if (Status finished = finish_export_file(std::move(*writer)); !finished) return finished.error();
        return count;
    });
}

Result<std::uint64_t> UserLexicon::export_empty_tsv(const std::string& path) {
    auto writer = create_export_file(path);
    if (!writer) return writer.error();
    if (Status finished = finish_export_file(std::move(*writer)); !finished) return finished.error();
    return std::uint64_t{0};
}

}  // namespace ime_core
