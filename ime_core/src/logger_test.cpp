/*
 * Tests the logger: the line format_log_event gives for each event kind, and how emission behaves
 * with no sink, with a collecting sink and with a sink that throws or holds no callable. A fixture
 * installs a sink that appends lines under a mutex, and its TearDown empties the process-wide slot
 * again.
 */
#include "logger.h"

#include <gtest/gtest.h>

#include <limits>
#include <mutex>
#include <stdexcept>
#include <string>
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
}

// Collects lines; installed for the duration of a test and removed afterwards.
class LoggerSinkTest : public ::testing::Test {
protected:
    // Empties the process-wide slot so a sink capturing this fixture is never called after the
    // fixture is gone, and the next test starts with no sink.
    void TearDown() override { set_log_sink(nullptr); }

    std::shared_ptr<const LogSink> collecting_sink() {
        // Sinks may run on several threads at once, so each append takes the fixture's mutex.
        return std::make_shared<const LogSink>([this](std::string line) {
            std::lock_guard guard(mutex_);
            lines_.push_back(std::move(line));
        });
    }

    // Returns a copy taken under the mutex rather than a reference into the shared vector.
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
    // Returns nullptr because TearDown emptied the slot after every earlier test in this fixture.
    EXPECT_EQ(set_log_sink(sink), nullptr);
    EXPECT_EQ(set_log_sink(nullptr), sink);
    emit_error(ImeError::UserLexiconDatabase);
    // The sink was removed before the second emission, so neither emission reached it.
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
    // emit_log_event catches the sink's exception and drops the line.
    EXPECT_NO_THROW(emit_error(ImeError::SettingsParse));
    set_log_sink(std::make_shared<const LogSink>());  // holds no callable
    // A sink pointer holding no callable is skipped by the check on *slot.sink, so nothing is
    // called.
    EXPECT_NO_THROW(emit_error(ImeError::SettingsParse));
}

}  // namespace
}  // namespace ime_core
