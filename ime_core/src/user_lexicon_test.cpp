#include "test_support.h"
#include "user_lexicon.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace ime_core {
namespace {

namespace fs = std::filesystem;

constexpr double kMaxScore = 4294967295.0;

using testing::candidate_texts;
using testing::read_file;
using testing::write_file;

// A second, plain connection on the same database, for arranging and inspecting rows
// behind the store's back.
class RawDb {
public:
    explicit RawDb(const fs::path& path) {
        EXPECT_EQ(sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
        sqlite3_busy_timeout(db_, 5000);
    }
    ~RawDb() { sqlite3_close_v2(db_); }
    RawDb(const RawDb&) = delete;
    RawDb& operator=(const RawDb&) = delete;

    bool exec(const std::string& sql) {
        char* message = nullptr;
        const int rc = sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &message);
        if (rc != SQLITE_OK) ADD_FAILURE() << sql << ": " << (message ? message : "?");
        sqlite3_free(message);
        return rc == SQLITE_OK;
    }

    std::int64_t scalar(const std::string& sql) {
        sqlite3_stmt* stmt = nullptr;
        EXPECT_EQ(sqlite3_prepare_v2(db_, sql.c_str(), -1, &stmt, nullptr), SQLITE_OK) << sql;
        std::int64_t value = -999;
        if (sqlite3_step(stmt) == SQLITE_ROW) value = sqlite3_column_int64(stmt, 0);
        sqlite3_finalize(stmt);
        return value;
    }

    // frequency is an SQL literal so that tests can store values the engine never writes.
    void insert(const std::string& phrase, const std::string& pinyin, const std::string& frequency,
                std::int64_t updated_at_ms) {
        const std::string sql =
            "INSERT INTO user_phrases (phrase, pinyin, compact_pinyin, frequency, updated_at_ms) "
            "VALUES (?1, ?2, replace(?2, ' ', ''), " + frequency + ", ?3)";
        sqlite3_stmt* stmt = nullptr;
        ASSERT_EQ(sqlite3_prepare_v2(db_, sql.c_str(), -1, &stmt, nullptr), SQLITE_OK);
        sqlite3_bind_text(stmt, 1, phrase.data(), static_cast<int>(phrase.size()), SQLITE_TRANSIENT);
        sqlite3_bind_text(stmt, 2, pinyin.data(), static_cast<int>(pinyin.size()), SQLITE_TRANSIENT);
        sqlite3_bind_int64(stmt, 3, updated_at_ms);
        EXPECT_EQ(sqlite3_step(stmt), SQLITE_DONE);
        sqlite3_finalize(stmt);
    }

private:
    sqlite3* db_ = nullptr;
};

class UserLexiconTest : public ::testing::Test {
protected:
    void SetUp() override {
        db_path_ = dir_ / "profile" / "user_lexicon.sqlite";  // the parent does not exist yet
        previous_cwd_ = fs::current_path();
    }
    void TearDown() override { fs::current_path(previous_cwd_); }

    testing::ScratchDir scratch_;

    std::shared_ptr<UserLexicon> open_store() {
        auto store = UserLexicon::open(db_path_.string());
        EXPECT_TRUE(store.ok());
        return store.ok() ? *store : nullptr;
    }

    static std::vector<Candidate> lookup(UserLexicon& store, std::string_view raw) {
        auto found = store.lookup(raw, PinyinParser::parse(raw));
        EXPECT_TRUE(found.ok());
        return found.ok() ? *found : std::vector<Candidate>{};
    }

    // Whether the bytes appear anywhere in the database file or its write-ahead log.
    bool files_hold(const std::string& needle) const {
        const std::string wal = db_path_.string() + "-wal";
        return read_file(db_path_).find(needle) != std::string::npos || read_file(wal).find(needle) != std::string::npos;
    }

    fs::path dir_ = scratch_.path();
    fs::path db_path_;
    fs::path previous_cwd_;
};

TEST_F(UserLexiconTest, RecordCountsEachPhraseAndPinyinPair) {
    auto store = open_store();
    ASSERT_TRUE(store);
    ASSERT_TRUE(store->record_selection("西安", "xi an").ok());
    RawDb raw(db_path_);
    const std::int64_t first_time = raw.scalar("SELECT updated_at_ms FROM user_phrases");
    ASSERT_TRUE(store->record_selection("西安", "xi an").ok());
    ASSERT_TRUE(store->record_selection("西安", "xian").ok());  // another reading: another row
    // Nothing to learn from a candidate without text or pinyin.
    ASSERT_TRUE(store->record_selection("", "xi an").ok());
    ASSERT_TRUE(store->record_selection("天气", "").ok());

    EXPECT_EQ(raw.scalar("SELECT count(*) FROM user_phrases"), 2);
    EXPECT_EQ(raw.scalar("SELECT frequency FROM user_phrases WHERE pinyin = 'xi an'"), 2);
    EXPECT_GE(raw.scalar("SELECT updated_at_ms FROM user_phrases WHERE pinyin = 'xi an'"), first_time);
    EXPECT_GT(first_time, 1'600'000'000'000);  // milliseconds since the epoch
    EXPECT_EQ(raw.scalar("SELECT count(*) FROM user_phrases WHERE pinyin = 'xi an' AND compact_pinyin = 'xian'"), 1);
}

TEST_F(UserLexiconTest, ExactReadingsComeBeforePrefixMatches) {
    auto store = open_store();
    ASSERT_TRUE(store);
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(store->record_selection("西安", "xi an").ok());
    ASSERT_TRUE(store->record_selection("先", "xian").ok());
    for (int i = 0; i < 5; ++i) ASSERT_TRUE(store->record_selection("现在", "xian zai").ok());
    ASSERT_TRUE(store->record_selection("小", "xiao").ok());  // not a prefix match of xian

    const auto found = lookup(*store, "xian");
    ASSERT_EQ(candidate_texts(found), "西安|先|现在");
    for (const auto& c : found) EXPECT_EQ(c.source, CandidateSource::User);
    EXPECT_EQ(found[0].score, 3.0);
    EXPECT_EQ(found[0].rank_score, 2e10 + 1e8 + 3);
    EXPECT_EQ(found[0].pinyin, "xi an");
    EXPECT_EQ(found[2].score, 5.0);  // more frequent, still behind every exact match
    EXPECT_EQ(found[2].rank_score, 1e10 + 1e8 + 5);

    // The typed form is normalised. An apostrophe rules out the reading "xian", so 先
    // only begins with the typed letters there.
    EXPECT_EQ(candidate_texts(lookup(*store, "Xi'An")), "西安|现在|先");
    EXPECT_EQ(candidate_texts(lookup(*store, "xianz")), "现在");
    EXPECT_TRUE(lookup(*store, "zhong").empty());
}

TEST_F(UserLexiconTest, ExactRowsNeverReachThePrefixList) {
    auto store = open_store();
    ASSERT_TRUE(store);
    {
        RawDb raw(db_path_);
        ASSERT_TRUE(raw.exec("BEGIN"));
        // More rows under "xi an" than one query returns: the ones left out must not
        // come back as prefix matches through the compact key "xian".
        for (int i = 0; i < 60; ++i) raw.insert("词" + std::to_string(i), "xi an", std::to_string(100 + i), 1);
        raw.insert("先", "xian zai", "2000", 1);  // the same phrase as a prefix row ...
        raw.insert("先", "xian", "1000", 1);      // ... is taken by its exact row
        ASSERT_TRUE(raw.exec("COMMIT"));
    }
    const auto found = lookup(*store, "xian");
    ASSERT_EQ(found.size(), 50u);
    for (const auto& c : found) EXPECT_GT(c.rank_score, 2e10) << c.text << " " << c.pinyin;
    EXPECT_EQ(std::count(found.begin(), found.end(), found.front()), 1);
    const auto xian = std::find_if(found.begin(), found.end(), [](const Candidate& c) { return c.text == "先"; });
    ASSERT_NE(xian, found.end());
    EXPECT_EQ(xian->pinyin, "xian");
    EXPECT_EQ(found[1].text, "词59");
}

TEST_F(UserLexiconTest, StoredFrequenciesOutsideTheCountRangeScoreTheMaximum) {
    struct Case {
        const char* stored;  // SQL literal
        double score;
    };
    const Case cases[] = {
        {"0", 0.0},
        {"4294967295", kMaxScore},
        {"-1", kMaxScore},
        {"5000000000", kMaxScore},
        {"7.9", 7.0},         // SQLite's integer conversion truncates
        {"1e300", kMaxScore}, // and saturates
        {"'12'", 12.0},       // INTEGER affinity stores numeric text as a number
        {"'abc'", 0.0},       // other text converts to 0
    };
    auto store = open_store();
    ASSERT_TRUE(store);
    RawDb raw(db_path_);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        ASSERT_TRUE(raw.exec("DELETE FROM user_phrases"));
        raw.insert("词", "ci", c.stored, 1);
        const auto found = lookup(*store, "ci");
        ASSERT_EQ(found.size(), 1u);
        EXPECT_EQ(found[0].score, c.score);
        EXPECT_EQ(found[0].rank_score, 2e10 + 1e8 + c.score);
    }
}

TEST_F(UserLexiconTest, LookupLimitsResultsToFifty) {
    auto store = open_store();
    ASSERT_TRUE(store);
    RawDb raw(db_path_);
    ASSERT_TRUE(raw.exec("BEGIN"));
    for (int i = 0; i < 70; ++i) raw.insert("长" + std::to_string(i), "xian zai", std::to_string(i), 1);
    for (int i = 0; i < 70; ++i) raw.insert("短" + std::to_string(i), "xian", std::to_string(i), 1);
    ASSERT_TRUE(raw.exec("COMMIT"));
    const auto found = lookup(*store, "xian");
    ASSERT_EQ(found.size(), 50u);
    EXPECT_EQ(found.front().text, "短69");
    EXPECT_EQ(found.back().text, "短20");
}

TEST_F(UserLexiconTest, OneLetterLookupsFollowEveryChange) {
    // One-letter answers are kept between lookups; every kind of change must show.
    auto store = open_store();
    auto other_store = open_store();
    ASSERT_TRUE(store && other_store);
    ASSERT_TRUE(store->record_selection("先", "xian").ok());
    EXPECT_EQ(candidate_texts(lookup(*store, "x")), "先");
    EXPECT_EQ(candidate_texts(lookup(*store, "s")), "");

    ASSERT_TRUE(store->record_selection("西安", "xi an").ok());  // its own recording
    ASSERT_TRUE(store->record_selection("西安", "xi an").ok());
    EXPECT_EQ(candidate_texts(lookup(*store, "x")), "西安|先");
    ASSERT_TRUE(other_store->record_selection("想", "xiang").ok());  // another connection in this process
    for (int i = 0; i < 2; ++i) ASSERT_TRUE(other_store->record_selection("先", "xian").ok());
    EXPECT_EQ(candidate_texts(lookup(*store, "x")), "先|西安|想");
    RawDb(db_path_).exec("UPDATE user_phrases SET frequency = 9 WHERE phrase = '想'");  // any writer at all
    EXPECT_EQ(candidate_texts(lookup(*store, "x")), "想|先|西安");
    ASSERT_TRUE(store->record_selection("是", "shi").ok());  // another letter's rows
    EXPECT_EQ(candidate_texts(lookup(*store, "s")), "是");
    EXPECT_EQ(candidate_texts(lookup(*store, "x")), "想|先|西安");
    ASSERT_TRUE(other_store->clear().ok());
    EXPECT_EQ(candidate_texts(lookup(*store, "x")), "");
    ASSERT_TRUE(store->record_selection("小", "xiao").ok());
    ASSERT_TRUE(store->clear().ok());  // its own clear
    EXPECT_EQ(candidate_texts(lookup(*store, "x")), "");
}

TEST_F(UserLexiconTest, ARecordingThatMovesARowToAnotherLetterLeavesNoKeptCopyBehind) {
    // A file written by other means may hold a row under a compact pinyin that is not
    // its pinyin's; recording the row rewrites it, and with that the letter it lists under.
    auto store = open_store();
    ASSERT_TRUE(store);
    ASSERT_TRUE(RawDb(db_path_).exec("INSERT INTO user_phrases VALUES ('你好', 'ni hao', 'xnihao', 3, 10),"
                                     " ('想', 'xiang', 'xiang', 1, 10)"));
    EXPECT_EQ(candidate_texts(lookup(*store, "x")), "你好|想");
    EXPECT_EQ(candidate_texts(lookup(*store, "n")), "");

    ASSERT_TRUE(store->record_selection("你好", "ni hao").ok());
    EXPECT_EQ(candidate_texts(lookup(*store, "x")), "想");
    const auto moved = lookup(*store, "n");
    ASSERT_EQ(candidate_texts(moved), "你好");
    EXPECT_EQ(moved[0].score, 4.0);
}

TEST_F(UserLexiconTest, DatabaseFailuresAreReportedAndBlankInputsNeedNoDatabase) {
    auto store = open_store();
    ASSERT_TRUE(store);
    RawDb raw(db_path_);
    ASSERT_TRUE(raw.exec("DROP TABLE user_phrases"));

    auto found = store->lookup("xian", PinyinParser::parse("xian"));
    ASSERT_FALSE(found.ok());
    EXPECT_EQ(found.error(), ImeError::UserLexiconDatabase);
    Status recorded = store->record_selection("先", "xian");
    ASSERT_FALSE(recorded.ok());
    EXPECT_EQ(recorded.error(), ImeError::UserLexiconDatabase);
    EXPECT_FALSE(store->clear().ok());
    EXPECT_FALSE(store->export_tsv((dir_ / "out.tsv").string()).ok());
    EXPECT_FALSE(fs::exists(dir_ / "out.tsv"));

    // None of these reach the missing table.
    auto blank = store->lookup(" \t\u3000", {});
    ASSERT_TRUE(blank.ok());
    EXPECT_TRUE(blank->empty());
    EXPECT_TRUE(store->record_selection("", "xian").ok());
    EXPECT_TRUE(store->record_selection("先", "").ok());
}

TEST_F(UserLexiconTest, ExportWritesRowsAsStoredNewestFirst) {
    auto store = open_store();
    ASSERT_TRUE(store);
    {
        RawDb raw(db_path_);
        raw.insert("旧", "jiu", "9", 100);
        raw.insert("乙", "yi", "2", 200);
        raw.insert("甲", "jia", "2", 200);   // same time and frequency: phrase order
        raw.insert("多", "duo", "5", 200);   // same time: higher frequency first
        raw.insert("负", "fu", "-1", -5);
    }
    ASSERT_TRUE(store->record_selection("新 词", "xin ci").ok());  // newest; a space goes out unchanged

    const fs::path out = dir_ / "exports" / "words.tsv";
    auto count = store->export_tsv(out.string());
    ASSERT_TRUE(count.ok());
    EXPECT_EQ(*count, 6u);
    const std::string content = read_file(out);
    const std::string newest = content.substr(38, content.find('\n', 38) + 1 - 38);
    EXPECT_EQ(newest.rfind("新 词\txin ci\t1\t", 0), 0u) << newest;
    EXPECT_EQ(content.substr(0, 38), "phrase\tpinyin\tfrequency\tupdated_at_ms\n");
    EXPECT_EQ(content.substr(38 + newest.size()),
              "多\tduo\t5\t200\n"
              "乙\tyi\t2\t200\n"
              "甲\tjia\t2\t200\n"
              "旧\tjiu\t9\t100\n"
              "负\tfu\t-1\t-5\n");
    for (const auto& entry : fs::directory_iterator(out.parent_path())) {
        EXPECT_EQ(entry.path().filename(), "words.tsv");  // no temporary file left
    }
}

TEST_F(UserLexiconTest, RowsThatCannotBeShownAreNotCandidatesButAreExportedAsStored) {
    struct Row {
        std::string phrase;
        std::string pinyin;
    };
    const Row tampered[] = {
        {"\xFF", "ni"},                      // not UTF-8
        {"你\xE4\xBD", "ni"},                // cut in the middle of a character
        {"你\t好", "ni"},                     // a TAB, as the export's fields are separated
        {"你\n好", "ni"},                     // a line break, as the export's lines end
        {"你\r", "ni"},
        {std::string("你\0好", 7), "ni"},     // a C string cannot carry it
        {"\x1B]0;title\x07你", "ni"},        // a terminal would act on it
        {"你\x7F", "ni"},                     // DEL, the last ASCII control
        {"你\xC2\x9B", "ni"},                 // a control character beyond ASCII
        {"你", "ni\thao"},                   // the pinyin counts too
        {"拟", "ni\xC0"},
    };
    auto store = open_store();
    ASSERT_TRUE(store);
    // Newest first in the export: the tampered rows in the table's order, then the clean ones.
    std::string expected_rows;
    {
        RawDb raw(db_path_);
        std::int64_t updated_at_ms = 1000;
        for (const Row& row : tampered) {
            raw.insert(row.phrase, row.pinyin, "100", updated_at_ms);
            expected_rows += row.phrase + "\t" + row.pinyin + "\t100\t" + std::to_string(updated_at_ms--) + "\n";
        }
        raw.insert("泥", "ni", "1", 1);
        raw.insert("妮·娜", "ni", "2", 3);  // U+00B7 follows the last control character, U+009F
        expected_rows += "妮·娜\tni\t2\t3\n泥\tni\t1\t1\n";
    }
    // What reaches a caller as a candidate stays clean.
    EXPECT_EQ(candidate_texts(lookup(*store, "ni")), "妮·娜|泥");
    // The export is the user's own copy of what is stored: every row, byte for byte.
    const fs::path out = dir_ / "words.tsv";
    auto count = store->export_tsv(out.string());
    ASSERT_TRUE(count.ok());
    EXPECT_EQ(*count, std::size(tampered) + 2);
    EXPECT_EQ(read_file(out), "phrase\tpinyin\tfrequency\tupdated_at_ms\n" + expected_rows);
    EXPECT_EQ(RawDb(db_path_).scalar("SELECT count(*) FROM user_phrases"), static_cast<std::int64_t>(std::size(tampered)) + 2);
}

TEST_F(UserLexiconTest, EmptyExportsHoldTheHeaderAlone) {
    auto store = open_store();
    ASSERT_TRUE(store);
    const fs::path out = dir_ / "a.tsv";
    auto count = store->export_tsv(out.string());
    ASSERT_TRUE(count.ok());
    EXPECT_EQ(*count, 0u);
    EXPECT_EQ(read_file(out), "phrase\tpinyin\tfrequency\tupdated_at_ms\n");

    const fs::path empty = dir_ / "new" / "b.tsv";
    auto none = UserLexicon::export_empty_tsv(empty.string());
    ASSERT_TRUE(none.ok());
    EXPECT_EQ(*none, 0u);
    EXPECT_EQ(read_file(empty), "phrase\tpinyin\tfrequency\tupdated_at_ms\n");
    EXPECT_FALSE(UserLexicon::export_empty_tsv((dir_ / "x.tsv").string() + std::string(1, '\0')).ok());
}

// Lowers the file size limit so that writing an export fails halfway (this works for
// root too, unlike a read-only directory).
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &saved_);
        previous_handler_ = ::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = saved_;
        limit.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &saved_);
        ::signal(SIGXFSZ, previous_handler_);
    }

private:
    rlimit saved_{};
    sighandler_t previous_handler_;
};

TEST_F(UserLexiconTest, FailedExportKeepsThePreviousFile) {
    auto store = open_store();
    ASSERT_TRUE(store);
    for (int i = 0; i < 20; ++i) ASSERT_TRUE(store->record_selection("词" + std::to_string(i), "ci").ok());
    const fs::path out = dir_ / "words.tsv";
    write_file(out, "previous export\n");
    {
        FileSizeLimit limit(64);
        const auto exported = store->export_tsv(out.string());
        ASSERT_FALSE(exported.ok());
        EXPECT_EQ(exported.error(), ImeError::UserLexiconDatabase);
    }
    EXPECT_EQ(read_file(out), "previous export\n");
    // A target that is a directory fails at the rename.
    fs::create_directory(dir_ / "taken");
    EXPECT_FALSE(store->export_tsv((dir_ / "taken").string()).ok());
    for (const auto& entry : fs::directory_iterator(dir_)) {
        EXPECT_NE(entry.path().filename().string().front(), '.') << entry.path();
    }
    // The store itself is unaffected.
    EXPECT_TRUE(store->export_tsv(out.string()).ok());
}

TEST_F(UserLexiconTest, ClearForgetsEverything) {
    auto store = open_store();
    ASSERT_TRUE(store);
    ASSERT_TRUE(store->record_selection("先", "xian").ok());
    ASSERT_TRUE(store->clear().ok());
    EXPECT_TRUE(lookup(*store, "xian").empty());
    const fs::path out = dir_ / "out.tsv";
    auto count = store->export_tsv(out.string());
    ASSERT_TRUE(count.ok());
    EXPECT_EQ(*count, 0u);
    EXPECT_EQ(read_file(out), "phrase\tpinyin\tfrequency\tupdated_at_ms\n");
    ASSERT_TRUE(store->record_selection("先", "xian").ok());  // learning goes on
    EXPECT_EQ(lookup(*store, "xian").size(), 1u);
}

TEST_F(UserLexiconTest, ClearLeavesNoPhraseInTheDatabaseFiles) {
    const std::string secret = "机密短语甲乙丙";
    const std::string secret_pinyin = "zzqxsecret";
    auto store = open_store();
    ASSERT_TRUE(store);
    for (int i = 0; i < 5; ++i) ASSERT_TRUE(store->record_selection(secret, secret_pinyin).ok());
    for (int i = 0; i < 200; ++i) ASSERT_TRUE(store->record_selection(secret + std::to_string(i), "ci").ok());
    ASSERT_TRUE(files_hold(secret));  // the search can see it before the clear

    ASSERT_TRUE(store->clear().ok());
    EXPECT_FALSE(files_hold(secret));
    EXPECT_FALSE(files_hold(secret_pinyin));
}

TEST_F(UserLexiconTest, ClearFailsWhileAReaderKeepsThePhrasesOnDisk) {
    const std::string secret = "机密短语甲乙丙";
    auto store = open_store();
    ASSERT_TRUE(store);
    ASSERT_TRUE(store->record_selection(secret, "ji mi").ok());
    RawDb reader(db_path_);
    ASSERT_TRUE(reader.exec("BEGIN"));
    EXPECT_EQ(reader.scalar("SELECT count(*) FROM user_phrases"), 1);  // holds a read snapshot

    // The reader keeps the write-ahead log, and the phrase in it, alive past the wait.
    const Status cleared = store->clear();
    ASSERT_FALSE(cleared.ok());
    EXPECT_EQ(cleared.error(), ImeError::UserLexiconDatabase);
    EXPECT_TRUE(files_hold(secret));
    EXPECT_TRUE(lookup(*store, "jimi").empty());  // gone from the table all the same

    ASSERT_TRUE(reader.exec("COMMIT"));
    EXPECT_TRUE(store->clear().ok());
    EXPECT_FALSE(files_hold(secret));
}

TEST_F(UserLexiconTest, IdleStoresOnTheFileNeverBlockAClear) {
    // Statements kept prepared between operations must hold no read open: another
    // store's clear would wait for it and fail.
    auto typing = open_store();
    auto clearing = open_store();
    ASSERT_TRUE(typing && clearing);
    ASSERT_TRUE(typing->record_selection("先", "xian").ok());
    ASSERT_TRUE(typing->record_selection("西安", "xi an").ok());
    EXPECT_EQ(lookup(*typing, "xian").size(), 2u);
    EXPECT_EQ(lookup(*typing, "x").size(), 2u);
    RawDb(db_path_).exec("DROP INDEX idx_user_phrases_compact_lookup");  // a schema change under a prepared statement
    EXPECT_EQ(lookup(*typing, "x").size(), 2u);
    EXPECT_TRUE(clearing->clear().ok());
    EXPECT_TRUE(lookup(*typing, "xian").empty());
}

// Sets the usual umask for one test and puts the old one back.
class Umask {
public:
    explicit Umask(mode_t mask) : saved_(::umask(mask)) {}
    ~Umask() { ::umask(saved_); }

private:
    mode_t saved_;
};

mode_t mode_of(const fs::path& path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    return info.st_mode & 07777;
}

TEST_F(UserLexiconTest, TypingHistoryIsReadableByTheUserAlone) {
    const Umask usual(022);
    const fs::path db = dir_ / "new" / "deeper" / "user_lexicon.sqlite";
    {
        auto store = UserLexicon::open(db.string());
        ASSERT_TRUE(store.ok());
        ASSERT_TRUE((*store)->record_selection("先", "xian").ok());
        EXPECT_EQ(mode_of(dir_ / "new"), 0700u);
        EXPECT_EQ(mode_of(dir_ / "new" / "deeper"), 0700u);
        EXPECT_EQ(mode_of(db), 0600u);
        EXPECT_EQ(mode_of(db.string() + "-wal"), 0600u);
        EXPECT_EQ(mode_of(db.string() + "-shm"), 0600u);

        const fs::path fresh = dir_ / "exports" / "words.tsv";
        ASSERT_TRUE((*store)->export_tsv(fresh.string()).ok());
        EXPECT_EQ(mode_of(fresh), 0600u);
        EXPECT_EQ(mode_of(fresh.parent_path()), 0700u);
        // A file the user chose to share stays shared after an export replaces it.
        const fs::path shared = dir_ / "shared.tsv";
        write_file(shared, "old\n");
        fs::permissions(shared, fs::perms(0644));
        ASSERT_TRUE((*store)->export_tsv(shared.string()).ok());
        EXPECT_EQ(mode_of(shared), 0644u);
    }
    // Existing folders and files keep the modes they have.
    fs::permissions(dir_ / "new", fs::perms(0755));
    fs::permissions(db, fs::perms(0640));
    auto again = UserLexicon::open(db.string());
    ASSERT_TRUE(again.ok());
    EXPECT_EQ(mode_of(dir_ / "new"), 0755u);
    EXPECT_EQ(mode_of(db), 0640u);
    EXPECT_EQ(lookup(**again, "xian").size(), 1u);
}

// A database written before the lookup indexes existed: the schema alone, with rows.
void write_older_database(const fs::path& path) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    const char* sql =
        "PRAGMA journal_mode=WAL;"
        "CREATE TABLE user_phrases (phrase TEXT NOT NULL, pinyin TEXT NOT NULL, compact_pinyin TEXT NOT NULL,"
        " frequency INTEGER NOT NULL, updated_at_ms INTEGER NOT NULL, PRIMARY KEY (phrase, pinyin));"
        "CREATE INDEX idx_user_phrases_pinyin ON user_phrases(pinyin);"
        "CREATE INDEX idx_user_phrases_compact_pinyin ON user_phrases(compact_pinyin);"
        "INSERT INTO user_phrases VALUES ('西安', 'xi an', 'xian', 3, 10), ('现在', 'xian zai', 'xianzai', 5, 20);";
    EXPECT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
}

TEST_F(UserLexiconTest, OlderFilesOpenAsTheyAreAndGainTheLookupIndexes) {
    fs::create_directories(db_path_.parent_path());
    write_older_database(db_path_);
    const auto lookup_indexes = [&] {
        return RawDb(db_path_).scalar("SELECT count(*) FROM sqlite_master WHERE name LIKE '%_lookup'");
    };
    {
        // While another connection writes, the store opens without the indexes.
        RawDb writer(db_path_);
        ASSERT_TRUE(writer.exec("BEGIN IMMEDIATE"));
        auto store = open_store();
        ASSERT_TRUE(store);
        EXPECT_EQ(candidate_texts(lookup(*store, "xian")), "西安|现在");
        ASSERT_TRUE(writer.exec("COMMIT"));
    }
    EXPECT_EQ(lookup_indexes(), 0);
    auto store = open_store();
    ASSERT_TRUE(store);
    EXPECT_EQ(lookup_indexes(), 2);
    EXPECT_EQ(candidate_texts(lookup(*store, "xian")), "西安|现在");
    EXPECT_EQ(candidate_texts(lookup(*store, "x")), "现在|西安");
}

TEST_F(UserLexiconTest, OpenRejectsUnusablePaths) {
    write_file(dir_ / "file", "x");
    const std::string paths[] = {
        (dir_ / "file" / "user_lexicon.sqlite").string(),               // parent is a file
        (dir_ / "a.sqlite").string() + std::string(1, '\0') + "b",      // NUL byte
        dir_.string(),                                                   // a directory
    };
    for (const auto& path : paths) {
        auto store = UserLexicon::open(path);
        ASSERT_FALSE(store.ok());
        EXPECT_EQ(store.error(), ImeError::UserLexiconDatabase);
    }
    EXPECT_FALSE(fs::exists(dir_ / "a.sqlite"));
}

TEST_F(UserLexiconTest, EmptyPathOpensAPrivateTemporaryDatabase) {
    auto store = UserLexicon::open("");
    ASSERT_TRUE(store.ok());
    ASSERT_TRUE((*store)->record_selection("先", "xian").ok());
    EXPECT_EQ(lookup(**store, "xian").size(), 1u);
    ASSERT_TRUE((*store)->clear().ok());
    EXPECT_TRUE(lookup(**store, "xian").empty());
}

TEST_F(UserLexiconTest, SqlitesOwnNamesKeepTheirMeaningAndLeaveNoFileOfThatName) {
    const Umask usual(022);
    fs::current_path(dir_);
    struct Case {
        std::string path;
        std::string file_made;  // the database file SQLite makes in the working folder, if any
    };
    const Case cases[] = {
        {":memory:", ""},
        {"file::memory:", ""},
        {"file:x.sqlite?mode=memory", ""},
        {"file:words.sqlite", "words.sqlite"},
        {"file:my%20words.sqlite?cache=private", "my words.sqlite"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        {
            auto store = UserLexicon::open(c.path);
            ASSERT_TRUE(store.ok());
            ASSERT_TRUE((*store)->record_selection("先", "xian").ok());
            EXPECT_EQ(lookup(**store, "xian").size(), 1u);
            if (!c.file_made.empty()) {
                for (const char* suffix : {"", "-wal", "-shm"}) EXPECT_EQ(mode_of(c.file_made + suffix), 0600u) << suffix;
            }
        }
        std::vector<std::string> left;
        for (const auto& entry : fs::directory_iterator(dir_)) left.push_back(entry.path().filename().string());
        EXPECT_EQ(left, c.file_made.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.file_made});
        if (c.file_made.empty()) continue;
        {
            auto again = UserLexicon::open(c.path);
            ASSERT_TRUE(again.ok());
            EXPECT_EQ(lookup(**again, "xian").size(), 1u) << "kept on disk";
        }
        fs::remove(c.file_made);
    }
    // A URI that asks for no creation gets none: a missing file stays missing.
    EXPECT_FALSE(UserLexicon::open("file:absent.sqlite?mode=ro").ok());
    EXPECT_TRUE(fs::is_empty(dir_));
}

TEST_F(UserLexiconTest, ANewDatabaseBehindADanglingLinkIsPrivateToo) {
    const Umask usual(022);
    const fs::path target = dir_ / "elsewhere.sqlite";
    fs::create_directories(db_path_.parent_path());
    fs::create_symlink(target, db_path_);
    auto store = open_store();
    ASSERT_TRUE(store);
    ASSERT_TRUE(store->record_selection("先", "xian").ok());
    EXPECT_TRUE(fs::is_symlink(db_path_));
    for (const char* suffix : {"", "-wal", "-shm"}) EXPECT_EQ(mode_of(target.string() + suffix), 0600u) << suffix;
}

TEST_F(UserLexiconTest, ReportedRecordSurvivesProcessKill) {
    int pipe_fds[2];
    ASSERT_EQ(::pipe(pipe_fds), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(pipe_fds[0]);
        auto store = UserLexicon::open(db_path_.string());
        if (!store.ok()) ::_exit(2);
        for (int i = 0;; ++i) {
            if (!(*store)->record_selection("词" + std::to_string(i), "ci").ok()) ::_exit(3);
            const char done = 'x';
            if (::write(pipe_fds[1], &done, 1) != 1) ::_exit(4);
        }
    }
    ::close(pipe_fds[1]);
    int confirmed = 0;
    char byte;
    while (confirmed < 25 && ::read(pipe_fds[0], &byte, 1) == 1) ++confirmed;
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    ::close(pipe_fds[0]);
    ASSERT_EQ(confirmed, 25);
    ASSERT_TRUE(WIFSIGNALED(status));

    auto store = open_store();
    ASSERT_TRUE(store);
    RawDb raw(db_path_);
    EXPECT_GE(raw.scalar("SELECT count(*) FROM user_phrases"), confirmed);
    EXPECT_EQ(raw.scalar("SELECT count(*) FROM user_phrases WHERE phrase = '词24'"), 1);
}

TEST_F(UserLexiconTest, TwoStoresOnOneFileLoseNoUpdate) {
    auto first = open_store();
    auto second = open_store();
    ASSERT_TRUE(first && second);
    constexpr int kRounds = 100;
    const auto learn = [](UserLexicon* store, int* failures) {
        for (int i = 0; i < kRounds; ++i) {
            if (!store->record_selection("先", "xian").ok()) ++*failures;
        }
    };
    int failures[2] = {0, 0};
    std::thread a(learn, first.get(), &failures[0]);
    std::thread b(learn, second.get(), &failures[1]);
    a.join();
    b.join();
    // A writer starved past the busy timeout may fail (and says so) on a loaded
    // machine; what must never happen is an update reported as stored going missing.
    EXPECT_LT(failures[0], kRounds);
    EXPECT_LT(failures[1], kRounds);
    RawDb raw(db_path_);
    EXPECT_EQ(raw.scalar("SELECT frequency FROM user_phrases"), 2 * kRounds - failures[0] - failures[1]);
}

TEST_F(UserLexiconTest, BlockedWriterFailsOneOperationNotTheStore) {
    auto store = open_store();
    ASSERT_TRUE(store);
    ASSERT_TRUE(store->record_selection("先", "xian").ok());
    RawDb writer(db_path_);
    ASSERT_TRUE(writer.exec("BEGIN IMMEDIATE; INSERT INTO user_phrases VALUES ('他', 'ta', 'ta', 1, 1);"));

    const Status blocked = store->record_selection("西安", "xi an");
    ASSERT_FALSE(blocked.ok());
    EXPECT_EQ(blocked.error(), ImeError::UserLexiconDatabase);
    EXPECT_EQ(lookup(*store, "xian").size(), 1u);  // readers go on during the write

    ASSERT_TRUE(writer.exec("COMMIT"));
    EXPECT_TRUE(store->record_selection("西安", "xi an").ok());
    EXPECT_EQ(lookup(*store, "xian").size(), 2u);
}

}  // namespace
}  // namespace ime_core
