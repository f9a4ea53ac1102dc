#include "logger.h"

#include <gtest/gtest.h>

#include <atomic>
#include <barrier>
#include <limits>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace ime_core {
namespace {

TEST(LoggerTest, FormatsEachKindAsOneLine) {
    const struct {
        LogEvent event;
        const char* line;
    } cases[] = {
        {LogEvent::ModuleStarted{"input_session"}, "module_started module=input_session"},
        {LogEvent::Error{ImeError::SettingsIo}, "error code=SETTINGS_IO"},
        {LogEvent::Error{ImeError::UserLexiconDatabase}, "error code=USER_LEXICON_DATABASE"},
        {LogEvent::Timing{"m", "o", 7}, "timing module=m operation=o elapsed_ms=7"},
        {LogEvent::Timing{"lexicon", "load", 0}, "timing module=lexicon operation=load elapsed_ms=0"},
        {LogEvent::Timing{"m", "o", std::numeric_limits<std::uint64_t>::max()},
         "timing module=m operation=o elapsed_ms=18446744073709551615"},
    };
    for (const auto& c : cases) EXPECT_EQ(format_log_event(c.event), c.line);
    EXPECT_EQ(LogEvent(LogEvent::ModuleStarted{"x"}).kind.index(), 0u);
    EXPECT_EQ(LogEvent(LogEvent::Error{ImeError::SettingsIo}).kind.index(), 1u);
    EXPECT_EQ(LogEvent(LogEvent::Timing{"m", "o", 1}).kind.index(), 2u);
}

// Collects lines; installed for the duration of a test and removed afterwards.
class LoggerSinkTest : public ::testing::Test {
protected:
    void TearDown() override { set_log_sink(nullptr); }

    std::shared_ptr<const LogSink> collecting_sink() {
        return std::make_shared<const LogSink>([this](std::string line) {
            std::lock_guard guard(mutex_);
            lines_.push_back(std::move(line));
        });
    }

    std::vector<std::string> lines() {
        std::lock_guard guard(mutex_);
        return lines_;
    }

    std::mutex mutex_;
    std::vector<std::string> lines_;
};

TEST_F(LoggerSinkTest, WithoutASinkLinesAreDropped) {
    emit_error(ImeError::UserLexiconDatabase);  // no effect, no failure
    const auto sink = collecting_sink();
    EXPECT_EQ(set_log_sink(sink), nullptr);
    EXPECT_EQ(set_log_sink(nullptr), sink);
    emit_error(ImeError::UserLexiconDatabase);
    EXPECT_TRUE(lines().empty());
}

TEST_F(LoggerSinkTest, InstalledSinkReceivesEachLine) {
    set_log_sink(collecting_sink());
    emit_error(ImeError::UserLexiconDatabase);
    emit_log_event(LogEvent::Timing{"m", "o", 7});
    EXPECT_EQ(lines(), (std::vector<std::string>{"error code=USER_LEXICON_DATABASE",
                                                 "timing module=m operation=o elapsed_ms=7"}));
}

TEST_F(LoggerSinkTest, ThrowingOrEmptySinkIsSwallowed) {
    set_log_sink(std::make_shared<const LogSink>([](std::string) { throw std::runtime_error("sink failed"); }));
    EXPECT_NO_THROW(emit_error(ImeError::SettingsParse));
    set_log_sink(std::make_shared<const LogSink>());  // holds no callable
    EXPECT_NO_THROW(emit_error(ImeError::SettingsParse));
}

// ctest runs every test in its own process, so here the slot is created by whichever
// thread gets there first: one thread installs a sink while the others emit. Were
// the slot created twice, the sink could land in a copy that later emissions miss.
TEST_F(LoggerSinkTest, ConcurrentFirstUseCreatesOneSlot) {
    constexpr int kThreads = 8;
    constexpr int kEmitsPerThread = 200;
    std::barrier start(kThreads + 1);
    const auto sink = collecting_sink();
    std::shared_ptr<const LogSink> previous = sink;  // overwritten below
    std::vector<std::thread> threads;
    threads.emplace_back([&] {
        start.arrive_and_wait();
        previous = set_log_sink(sink);
    });
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&] {
            start.arrive_and_wait();
            for (int i = 0; i < kEmitsPerThread; ++i) emit_error(ImeError::UserLexiconDatabase);
        });
    }
    for (auto& th : threads) th.join();
    EXPECT_EQ(previous, nullptr);
    EXPECT_LE(lines().size(), static_cast<std::size_t>(kThreads * kEmitsPerThread));

    // After the race every thread sees the one sink, and each line arrives whole.
    const std::size_t before = lines().size();
    threads.clear();
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([] {
            for (int i = 0; i < kEmitsPerThread; ++i) emit_log_event(LogEvent::Timing{"m", "o", 7});
        });
    }
    for (auto& th : threads) th.join();
    const std::vector<std::string> all = lines();
    ASSERT_EQ(all.size(), before + kThreads * kEmitsPerThread);
    for (std::size_t i = before; i < all.size(); ++i) EXPECT_EQ(all[i], "timing module=m operation=o elapsed_ms=7");
}

}  // namespace
}  // namespace ime_core
