// Speed of the user lexicon with 10,000 learned rows: lookups (target <= 150 us) and
// recording a selection, which commits to disk (target <= 1 ms median). Run it from a
// directory on the disk to measure: the store is made under the working directory.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "learned_rows.h"
#include "pinyin_parser.h"
#include "syllable.h"
#include "user_lexicon.h"

namespace {

namespace fs = std::filesystem;
using ime_core::UserLexicon;

constexpr int kRows = 10000;

// A store in a fresh directory on the working directory's disk (not a memory file
// system), filled with kRows two-syllable phrases.
class Fixture {
public:
    Fixture() {
        std::string pattern = (fs::current_path() / "user_lexicon_bench.XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) std::abort();
        dir_ = pattern;
        const std::string path = (dir_ / "user_lexicon.sqlite").string();
        auto opened = UserLexicon::open(path);
        if (!opened.ok()) std::abort();
        store_ = *opened;
        const auto& syllables = ime_core::LEGAL_SYLLABLES;
        for (int i = 0; i < kRows; ++i) {
            const std::string pinyin = std::string(syllables[(i * 7) % syllables.size()]) + " " +
                                       std::string(syllables[(i / 7 + i * 13) % syllables.size()]);
            phrases_.push_back({"词" + std::to_string(i), pinyin});
        }
        fill(path);
    }
    ~Fixture() {
        store_.reset();
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }

    UserLexicon& store() { return *store_; }
    const std::vector<std::pair<std::string, std::string>>& phrases() const { return phrases_; }

private:
    // The rows, with varied frequencies.
    void fill(const std::string& path) {
        ime_bench::LearnedRowWriter writer(path);
        for (int i = 0; i < kRows; ++i) {
            const auto& [phrase, pinyin] = phrases_[i];
            if (!writer.add(phrase, pinyin, 1 + (i * 31) % 97, 1'700'000'000'000 + i)) std::abort();
        }
    }

    fs::path dir_;
    std::shared_ptr<UserLexicon> store_;
    std::vector<std::pair<std::string, std::string>> phrases_;
};

Fixture& fixture() {
    static Fixture instance;
    return instance;
}

// raw nullptr: the compact pinyin of one stored row (a full two-syllable input).
void BM_Lookup(benchmark::State& state, const char* raw_or_null) {
    UserLexicon& store = fixture().store();
    const std::string raw =
        raw_or_null != nullptr ? raw_or_null : ime_core::compact_pinyin(fixture().phrases()[1234].second);
    const auto parses = ime_core::PinyinParser::parse(raw);
    std::size_t found = 0;
    for (auto _ : state) {
        auto result = store.lookup(raw, parses);
        if (!result.ok()) state.SkipWithError("lookup failed");
        found = result->size();
        benchmark::DoNotOptimize(result);
    }
    state.counters["candidates"] = static_cast<double>(found);
}
BENCHMARK_CAPTURE(BM_Lookup, xian, "xian")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Lookup, stored_reading, nullptr)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Lookup, sh, "sh")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Lookup, x, "x")->Unit(benchmark::kMicrosecond);

void BM_RecordSelection(benchmark::State& state) {
    UserLexicon& store = fixture().store();
    const auto& phrases = fixture().phrases();
    std::size_t i = 0;
    for (auto _ : state) {
        const auto& [phrase, pinyin] = phrases[(i++ * 37) % phrases.size()];
        if (!store.record_selection(phrase, pinyin).ok()) state.SkipWithError("record failed");
    }
}
BENCHMARK(BM_RecordSelection)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace
