// Per-key cost of the input session: every keystroke parses, looks up, merges and
// pages, so these figures are what the user feels while typing.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>

#include "lexicon.h"
#include "pinyin_parser.h"
#include "predictor.h"
#include "session.h"
#include "user_lexicon.h"

namespace {

using namespace ime_core;

std::shared_ptr<const Lexicon> lexicon() {
    static const auto shared = std::make_shared<const Lexicon>(Lexicon::load_embedded().value());
    return shared;
}

std::shared_ptr<const Predictor> predictor() {
    static const auto shared = std::make_shared<const Predictor>(Predictor::load_embedded().value());
    return shared;
}

// A user lexicon of 10,000 learned rows, made once per process in a scratch folder.
std::shared_ptr<UserLexicon> learned_user_lexicon() {
    static const std::shared_ptr<UserLexicon> shared = [] {
        const auto dir = std::filesystem::temp_directory_path() / ("session-bench-" + std::to_string(getpid()));
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        auto store = UserLexicon::open((dir / "user.sqlite").string()).value();
        // Real dictionary rows, so that the lookups below meet learned words.
        const auto& entries = lexicon()->entries();
        for (std::size_t i = 0; i < 10000 && i < entries.size(); ++i) {
            const auto& e = entries[i * 7 % entries.size()];
            (void)store->record_selection(std::string(e.phrase), std::string(e.pinyin));
        }
        return store;
    }();
    return shared;
}

InputSession make_session(bool with_user) {
    return InputSession(lexicon(), predictor(), with_user ? learned_user_lexicon() : nullptr, ImeSettings{});
}

// Types each letter of the input and clears again: the time per iteration is the
// whole word, the counter gives it per key.
void BM_TypeWord(benchmark::State& state, const char* word, bool with_user) {
    InputSession session = make_session(with_user);
    const std::string letters(word);
    for (auto _ : state) {
        for (char c : letters) benchmark::DoNotOptimize(session.feed_key(KeyEvent::from_char(c)));
        session.reset();
    }
    state.counters["per_key"] = benchmark::Counter(static_cast<double>(state.iterations() * letters.size()),
                                                      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// The worst single key: the first letter of the largest initial ("z").
void BM_WorstFirstLetter(benchmark::State& state, bool with_user) {
    InputSession session = make_session(with_user);
    for (auto _ : state) {
        benchmark::DoNotOptimize(session.feed_key(KeyEvent::from_char('z')));
        state.PauseTiming();
        session.reset();
        state.ResumeTiming();
    }
}

// Selecting a candidate records it in the user lexicon (one SQLite upsert).
void BM_CommitThatLearns(benchmark::State& state) {
    InputSession session = make_session(true);
    for (auto _ : state) {
        state.PauseTiming();
        for (char c : std::string("nihao")) session.feed_key(KeyEvent::from_char(c));
        state.ResumeTiming();
        benchmark::DoNotOptimize(session.feed_key(KeyEvent::from_char(' ')));
    }
}

BENCHMARK_CAPTURE(BM_TypeWord, nihao, "nihao", false)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_TypeWord, zhongguoren, "zhongguoren", false)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_TypeWord, nihao_user, "nihao", true)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_TypeWord, zhongguoren_user, "zhongguoren", true)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_WorstFirstLetter, plain, false)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_WorstFirstLetter, user, true)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CommitThatLearns)->Unit(benchmark::kMicrosecond);

}  // namespace
