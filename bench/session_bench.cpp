// Per-key cost of the input session: every keystroke parses, looks up, merges and
// pages, so these figures are what the user feels while typing.
//
// Targets, with a user lexicon of 10,000 learned rows spread like real use: the
// first letter of a composition at most 150 us median, every later key of typical
// syllables and words at most 60 us median, and no slower than before without a
// user lexicon. The *_keys benchmarks report those medians as counters (by the
// wall clock, and by this thread's processor time where the name says cpu); their
// time column is the mean per key. BM_TypeAndCommit_keys is the one to read for
// the targets: it types and commits words as a user does. BM_FirstLetter_keys
// types each initial in turn with nothing learned in between.
#include <benchmark/benchmark.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "learned_rows.h"
#include "lexicon.h"
#include "predictor.h"
#include "session.h"
#include "user_lexicon.h"

namespace {

using namespace ime_core;

constexpr std::size_t kLearnedRows = 10000;

std::shared_ptr<const Lexicon> lexicon() {
    static const auto shared = std::make_shared<const Lexicon>(Lexicon::load_embedded().value());
    return shared;
}

std::shared_ptr<const Predictor> predictor() {
    static const auto shared = std::make_shared<const Predictor>(Predictor::load_embedded().value());
    return shared;
}

// Fills the store with kLearnedRows dictionary words as a heavy user would have
// learned them: drawn without replacement with a chance proportional to their
// frequency in the dictionary (so common words are nearly all there and the initials
// follow real text), each counted in proportion to that frequency, last used at some
// moment of one year.
void fill_like_real_use(const std::string& path) {
    const auto& entries = lexicon()->entries();
    std::mt19937_64 random(20240611);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    // Weighted sampling without replacement: the largest log(u) / weight win.
    std::vector<std::pair<double, std::size_t>> keyed;
    keyed.reserve(entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const double weight = std::max<double>(entries[i].frequency, 1.0);
        keyed.emplace_back(std::log(1.0 - unit(random)) / weight, i);
    }
    std::sort(keyed.begin(), keyed.end(), std::greater<>());

    std::size_t stored = 0;
    {
        ime_bench::LearnedRowWriter writer(path);
        for (std::size_t k = 0; k < keyed.size() && stored < kLearnedRows; ++k) {
            const LexiconEntry& entry = entries[keyed[k].second];
            const auto used_at = 1'700'000'000'000 + static_cast<std::int64_t>(unit(random) * 3.15e10);
            if (writer.add(entry.phrase, entry.pinyin, 1 + entry.frequency / 2000, used_at)) ++stored;
        }
    }
    if (stored != kLearnedRows) std::abort();
}

// The learned store, made once per process in a scratch folder removed at exit.
std::shared_ptr<UserLexicon> learned_user_lexicon() {
    static const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("session-bench-" + std::to_string(getpid()));
    static const std::shared_ptr<UserLexicon> shared = [] {
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        const std::string path = (dir / "user.sqlite").string();
        auto store = UserLexicon::open(path).value();  // makes the schema
        fill_like_real_use(path);
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(dir, ignored);
        });
        return store;
    }();
    return shared;
}

InputSession make_session(bool with_user) {
    return InputSession(lexicon(), predictor(), with_user ? learned_user_lexicon() : nullptr, ImeSettings{});
}

// The time one key takes, by the wall clock and by this thread's processor time.
// On a shared machine the wall clock also counts the moments another process had
// the core; the processor time leaves those out.
class KeyTimer {
public:
    KeyTimer() : wall_(std::chrono::steady_clock::now()), cpu_(thread_cpu_us()) {}
    double wall_us() const {
        return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - wall_).count();
    }
    double cpu_us() const { return thread_cpu_us() - cpu_; }

private:
    static double thread_cpu_us() {
        timespec now{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
        return static_cast<double>(now.tv_sec) * 1e6 + static_cast<double>(now.tv_nsec) / 1e3;
    }

    std::chrono::steady_clock::time_point wall_;
    double cpu_;
};

struct KeyTimes {
    std::vector<double> wall;
    std::vector<double> cpu;

    // Records one key; returns its wall-clock time.
    double add(const KeyTimer& timer) {
        cpu.push_back(timer.cpu_us());
        wall.push_back(timer.wall_us());
        return wall.back();
    }
};

double percentile(std::vector<double> values, std::size_t percent) {
    std::sort(values.begin(), values.end());
    return values[values.size() * percent / 100];
}

// Sets the median and 90th percentile of the per-key times as counters.
void report_key_times(benchmark::State& state, const KeyTimes& times) {
    if (times.wall.empty()) return;
    state.counters["median_us"] = percentile(times.wall, 50);
    state.counters["p90_us"] = percentile(times.wall, 90);
    state.counters["median_cpu_us"] = percentile(times.cpu, 50);
}

// The letters a syllable can begin with.
constexpr std::string_view kInitials = "abcdefghjklmnopqrstwxyz";

// The first key of a composition, each initial in turn: the dearest key, since a
// single letter matches the most rows.
void BM_FirstLetter_keys(benchmark::State& state, bool with_user) {
    InputSession session = make_session(with_user);
    KeyTimes times;
    std::size_t next = 0;
    for (auto _ : state) {
        const KeyEvent key = KeyEvent::from_char(static_cast<unsigned char>(kInitials[next++ % kInitials.size()]));
        const KeyTimer timer;
        benchmark::DoNotOptimize(session.feed_key(key));
        state.SetIterationTime(times.add(timer) / 1e6);
        session.reset();
    }
    report_key_times(state, times);
}

// Typical syllables and words, typed a key at a time and committed with Space as
// a user would, so each commit is learned (and drops the user lexicon's kept rows
// for that word's first letter). The first key and the later keys of each word are
// timed apart; the commit is not timed.
constexpr const char* kTypicalInputs[] = {
    "shi", "de", "wo", "ni", "zai", "you", "shuo", "zhe", "nihao", "women", "zhongguo", "jintian",
    "xianzai", "shijian", "gongzuo", "meiyou", "keyi", "zhidao", "yinwei", "xuesheng", "xian", "xi'an",
    "ta", "le", "bu", "yige", "dou", "hao", "qu", "na", "mingtian", "pengyou", "chifan", "huijia",
    "lao", "shenme", "zenme", "ruguo", "dajia", "tiqian",
};

void BM_TypeAndCommit_keys(benchmark::State& state, bool with_user) {
    InputSession session = make_session(with_user);
    KeyTimes first;
    KeyTimes later;
    std::size_t next = 0;
    for (auto _ : state) {
        const std::string_view word = kTypicalInputs[next++ % std::size(kTypicalInputs)];
        double total = 0;
        for (std::size_t i = 0; i < word.size(); ++i) {
            const KeyEvent key = KeyEvent::from_char(static_cast<unsigned char>(word[i]));
            const KeyTimer timer;
            benchmark::DoNotOptimize(session.feed_key(key));
            total += (i == 0 ? first : later).add(timer);
        }
        state.SetIterationTime(total / static_cast<double>(word.size()) / 1e6);
        session.feed_key(KeyEvent::from_char(' '));
    }
    if (first.wall.empty() || later.wall.empty()) return;
    state.counters["first_median_us"] = percentile(first.wall, 50);
    state.counters["first_p90_us"] = percentile(first.wall, 90);
    state.counters["first_median_cpu_us"] = percentile(first.cpu, 50);
    state.counters["later_median_us"] = percentile(later.wall, 50);
    state.counters["later_p90_us"] = percentile(later.wall, 90);
    state.counters["later_median_cpu_us"] = percentile(later.cpu, 50);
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

BENCHMARK_CAPTURE(BM_FirstLetter_keys, plain, false)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(2300);
BENCHMARK_CAPTURE(BM_FirstLetter_keys, user, true)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(2300);
BENCHMARK_CAPTURE(BM_TypeAndCommit_keys, plain, false)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(800);
BENCHMARK_CAPTURE(BM_TypeAndCommit_keys, user, true)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(800);
BENCHMARK_CAPTURE(BM_TypeWord, nihao, "nihao", false)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_TypeWord, zhongguoren, "zhongguoren", false)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_TypeWord, nihao_user, "nihao", true)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_TypeWord, zhongguoren_user, "zhongguoren", true)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_WorstFirstLetter, plain, false)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_WorstFirstLetter, user, true)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CommitThatLearns)->Unit(benchmark::kMicrosecond);

}  // namespace
