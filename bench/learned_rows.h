// Fills a user lexicon's file with learned rows for the benchmarks. Learning
// thousands of rows through record_selection would take a disk sync each; these go
// in through one plain connection and one transaction instead.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "pinyin_parser.h"

namespace ime_bench {

class LearnedRowWriter {
public:
    // Opens the file, whose schema the store has made, and begins the transaction.
    // Aborts the benchmark when the file cannot be written.
    explicit LearnedRowWriter(const std::string& path) {
        if (sqlite3_open(path.c_str(), &db_) != SQLITE_OK ||
            sqlite3_exec(db_, "BEGIN", nullptr, nullptr, nullptr) != SQLITE_OK ||
            sqlite3_prepare_v2(db_,
                               "INSERT OR IGNORE INTO user_phrases"
                               " (phrase, pinyin, compact_pinyin, frequency, updated_at_ms)"
                               " VALUES (?1, ?2, ?3, ?4, ?5)",
                               -1, &stmt_, nullptr) != SQLITE_OK) {
            std::abort();
        }
    }
    // Commits every row added.
    ~LearnedRowWriter() {
        sqlite3_finalize(stmt_);
        if (sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) std::abort();
        sqlite3_close(db_);
    }
    LearnedRowWriter(const LearnedRowWriter&) = delete;
    LearnedRowWriter& operator=(const LearnedRowWriter&) = delete;

    // Adds one row, with the compact pinyin the store would give it; false when the
    // file holds that phrase and pinyin already.
    bool add(std::string_view phrase, std::string_view pinyin, std::int64_t frequency, std::int64_t updated_at_ms) {
        const std::string compact = ime_core::compact_pinyin(pinyin);
        sqlite3_bind_text(stmt_, 1, phrase.data(), static_cast<int>(phrase.size()), SQLITE_TRANSIENT);
        sqlite3_bind_text(stmt_, 2, pinyin.data(), static_cast<int>(pinyin.size()), SQLITE_TRANSIENT);
        sqlite3_bind_text(stmt_, 3, compact.data(), static_cast<int>(compact.size()), SQLITE_TRANSIENT);
        sqlite3_bind_int64(stmt_, 4, frequency);
        sqlite3_bind_int64(stmt_, 5, updated_at_ms);
        if (sqlite3_step(stmt_) != SQLITE_DONE) std::abort();
        const bool added = sqlite3_changes(db_) > 0;
        sqlite3_reset(stmt_);
        return added;
    }

private:
    sqlite3* db_ = nullptr;
    sqlite3_stmt* stmt_ = nullptr;
};

}  // namespace ime_bench
