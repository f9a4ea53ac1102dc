#include "user_lexicon.h"

#include <sqlite3.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <limits>
#include <optional>
#include <set>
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

constexpr const char* kConnectionSql = "PRAGMA journal_mode=WAL;PRAGMA busy_timeout=250;";

// Deleted rows are overwritten with zeros instead of lingering in free pages, so a
// cleared lexicon leaves no phrase readable in the database file.
constexpr const char* kSecureDeleteSql = "PRAGMA secure_delete=ON;";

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
    static std::optional<Statement> prepare(sqlite3* db, std::string_view sql) {
        sqlite3_stmt* stmt = nullptr;
        if (sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &stmt, nullptr) != SQLITE_OK) {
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
    return sqlite3_busy_timeout(db, kBusyTimeoutMs) == SQLITE_OK && exec_batch(db, kConnectionSql) &&
           exec_batch(db, kSecureDeleteSql);
}

// The name handed to SQLite for a plain file path. SQLite reads a name beginning with
// "file:" as a URI (whose parameters can pick another VFS, an in-memory database or a
// read-only mode) whenever URI support is on, and Debian's build turns it on by
// default whatever the open flags say. "./" in front names the same file while
// keeping the name from ever being read as a URI.
std::string plain_filename(const std::string& path) {
    if (path.rfind("file:", 0) == 0) return "./" + path;
    return path;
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

// Reads every row of a lookup query (phrase, pinyin, frequency).
Result<std::vector<UserRow>> collect_user_rows(Statement& statement) {
    std::vector<UserRow> rows;
    int rc;
    while ((rc = statement.step()) == SQLITE_ROW) {
        auto phrase = statement.column_text(0);
        auto pinyin = statement.column_text(1);
        if (!phrase || !pinyin) return kDatabaseError;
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

}  // namespace

void UserLexicon::DbCloser::operator()(sqlite3* db) const noexcept { sqlite3_close_v2(db); }

UserLexicon::UserLexicon(DbHandle db) noexcept : db_(std::move(db)) {}

UserLexicon::~UserLexicon() = default;

template <class Body>
auto UserLexicon::connection(Body&& body) -> decltype(body(static_cast<sqlite3*>(nullptr))) {
    std::lock_guard lock(mutex_);
    if (broken_) return kDatabaseError;
    try {
        return body(db_.get());
    } catch (...) {
        // The operation stopped halfway through; nothing can vouch for the
        // connection's state any more, so no later operation may use it.
        broken_ = true;
        throw;
    }
}

Result<std::shared_ptr<UserLexicon>> UserLexicon::open(const std::string& path) {
    if (path.find('\0') != std::string::npos) return kDatabaseError;
    if (!create_parent_directories(path).ok()) return kDatabaseError;

    sqlite3* raw = nullptr;
    const int rc = sqlite3_open_v2(plain_filename(path).c_str(), &raw,
                                   SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    DbHandle db(raw);  // closed on every failure below, even a failed open
    if (rc != SQLITE_OK || !configure_connection(db.get())) return kDatabaseError;

    std::shared_ptr<UserLexicon> store(new UserLexicon(std::move(db)));
    if (Status schema = store->ensure_schema(); !schema) return schema.error();
    return store;
}

Status UserLexicon::ensure_schema() {
    return connection([](sqlite3* db) -> Status {
        if (!exec_batch(db, kSchemaSql)) return kDatabaseError;
        return {};
    });
}

Status UserLexicon::record_selection(std::string_view phrase, std::string_view pinyin) {
    // Candidates without pinyin (predictions) are never learned.
    if (phrase.empty() || pinyin.empty()) return {};
    return connection([&](sqlite3* db) -> Status {
        const std::string compact = compact_pinyin(pinyin);
        auto statement = Statement::prepare(db, kRecordSql);
        if (!statement || !statement->bind_text(1, phrase) || !statement->bind_text(2, pinyin) ||
            !statement->bind_text(3, compact) || !statement->bind_int64(4, now_ms()) || !statement->run()) {
            return kDatabaseError;
        }
        return {};
    });
}

Result<std::vector<Candidate>> UserLexicon::lookup(std::string_view raw, const std::vector<PinyinParse>& parses) {
    if (utf8::trim(raw).empty()) return std::vector<Candidate>{};

    std::string query = PinyinParser::normalize_raw(raw);
    std::erase(query, '\'');
    const std::string upper_bound = compact_prefix_upper_bound(query);
    // A fixed (byte) order of the exact keys: when one phrase is stored under two of
    // them, the same row wins every time.
    std::set<std::string> exact_keys;
    for (const auto& parse : parses) {
        if (parse.is_complete()) exact_keys.insert(parse.pinyin_string());
    }

    return connection([&](sqlite3* db) -> Result<std::vector<Candidate>> {
        std::vector<Candidate> exact;
        std::vector<Candidate> prefix;
        std::unordered_set<std::string> taken;

        for (const auto& key : exact_keys) {
            auto statement = Statement::prepare(db, kExactSql);
            if (!statement || !statement->bind_text(1, key) || !statement->bind_int64(2, kUserLookupLimit)) {
                return kDatabaseError;
            }
            auto rows = collect_user_rows(*statement);
            if (!rows) return rows.error();
            for (auto& row : *rows) {
                if (!taken.insert(row.phrase).second) continue;
                exact.push_back(user_candidate(std::move(row.phrase), std::move(row.pinyin), row.frequency, false));
            }
        }

        auto statement = Statement::prepare(db, kPrefixSql);
        if (!statement || !statement->bind_text(1, query) || !statement->bind_text(2, upper_bound) ||
            !statement->bind_int64(3, kUserLookupLimit)) {
            return kDatabaseError;
        }
        auto rows = collect_user_rows(*statement);
        if (!rows) return rows.error();
        for (auto& row : *rows) {
            // Rows under an exact reading belong to the exact list only, even when
            // that list's limit left them out.
            if (exact_keys.contains(row.pinyin)) continue;
            if (!taken.insert(row.phrase).second) continue;
            prefix.push_back(user_candidate(std::move(row.phrase), std::move(row.pinyin), row.frequency, true));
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
    return connection([](sqlite3* db) -> Status {
        if (!run_sql(db, kClearSql)) return kDatabaseError;
        // The deleted rows' earlier versions still sit in the write-ahead log; copy
        // the zeroed pages back and empty the log. Another connection reading at the
        // moment keeps the log alive; the rows are gone from the table all the same,
        // and a later checkpoint finishes the job.
        const int rc = sqlite3_wal_checkpoint_v2(db, nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr);
        const int primary = rc & 0xFF;
        if (rc != SQLITE_OK && primary != SQLITE_BUSY && primary != SQLITE_LOCKED) return kDatabaseError;
        return {};
    });
}

Result<AtomicFile> UserLexicon::create_export_file(const std::string& path) {
    auto writer = AtomicFile::create(path);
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

    return connection([&](sqlite3* db) -> Result<std::uint64_t> {
        auto statement = Statement::prepare(db, kExportSql);
        if (!statement) return kDatabaseError;
        std::uint64_t count = 0;
        std::string buffer;
        int rc;
        while ((rc = statement->step()) == SQLITE_ROW) {
            auto phrase = statement->column_text(0);
            auto pinyin = statement->column_text(1);
            if (!phrase || !pinyin) return kDatabaseError;
            // Fields go out exactly as stored: no quoting, escaping or trimming.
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
