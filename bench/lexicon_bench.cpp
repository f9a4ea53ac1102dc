// Speed and memory of the dictionary: loading (parse + index) and lookups.
//
// By default the built-in dictionary is measured. Set IME_LEXICON_TSV to the path of
// a dictionary file to measure that text instead (read through Lexicon::from_tsv,
// which also copies the text once).
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <cstdlib>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "lexicon.h"
#include "pinyin_parser.h"
#include "table_memory.h"

namespace ime_core {
namespace {

const std::string* file_text() {
    static const std::string* text = []() -> const std::string* {
        const char* path = std::getenv("IME_LEXICON_TSV");
        if (path == nullptr || *path == '\0') return nullptr;
        std::ifstream in(path, std::ios::binary);
        if (!in) {
            std::cerr << "cannot read " << path << "\n";
            std::exit(1);
        }
        std::ostringstream buffer;
        buffer << in.rdbuf();
        return new std::string(buffer.str());
    }();
    return text;
}

Result<Lexicon> load() {
    if (const std::string* text = file_text()) return Lexicon::from_tsv(*text);
    return Lexicon::load_embedded();
}

const Lexicon& shared_lexicon() {
    static const Lexicon lexicon = [] {
        Result<Lexicon> loaded = load();
        if (!loaded.ok()) {
            std::cerr << "dictionary failed to load: " << loaded.error().code() << "\n";
            std::exit(1);
        }
        return std::move(loaded).value();
    }();
    return lexicon;
}

void BM_Load(benchmark::State& state) {
    file_text();  // read the file outside the timing
    std::size_t rows = 0;
    for (auto _ : state) {
        Result<Lexicon> lexicon = load();
        rows = lexicon.ok() ? lexicon->entries().size() : 0;
        benchmark::DoNotOptimize(lexicon);
    }
    state.counters["rows"] = static_cast<double>(rows);
}
BENCHMARK(BM_Load)->Unit(benchmark::kMillisecond)->ComputeStatistics("min", [](const std::vector<double>& v) {
    return *std::min_element(v.begin(), v.end());
});

// Memory held by one loaded Lexicon: the allocator's in-use bytes (small chunks and
// its own mapped blocks) plus the large tables mapped directly, with and without it.
// The built-in text itself is static data and costs nothing; a file's text is copied.
double memory_in_use() {
    const struct mallinfo2 info = mallinfo2();
    return static_cast<double>(info.uordblks + info.hblkhd + table_memory::mapped_bytes());
}

void BM_Memory(benchmark::State& state) {
    file_text();
    double held = 0;
    for (auto _ : state) {
        const double before = memory_in_use();
        Result<Lexicon> lexicon = load();
        held = memory_in_use() - before;
        benchmark::DoNotOptimize(lexicon);
    }
    state.counters["heap_bytes"] = held;
    state.counters["heap_MB"] = held / 1e6;
}
BENCHMARK(BM_Memory)->Unit(benchmark::kMillisecond)->Iterations(3);

void run_lookup(benchmark::State& state, const std::string& raw) {
    const Lexicon& lexicon = shared_lexicon();
    const std::vector<PinyinParse> parses = PinyinParser::parse(raw);
    const std::optional<LookupKeys> keys = lookup_keys(raw, parses);
    const auto [start, end] = lexicon.compact_prefix_range(keys ? keys->prefix : std::string());
    std::size_t found = 0;
    for (auto _ : state) {
        std::vector<Candidate> result = lexicon.lookup(raw, parses);
        found = result.size();
        benchmark::DoNotOptimize(result);
    }
    state.counters["rows_walked"] = static_cast<double>(end - start);
    state.counters["candidates"] = static_cast<double>(found);
    state.SetLabel(raw);
}

// Every one-letter query: the slowest of these is the worst case of a keystroke.
void BM_LookupOneLetter(benchmark::State& state) {
    run_lookup(state, std::string(1, static_cast<char>(state.range(0))));
}
BENCHMARK(BM_LookupOneLetter)->DenseRange('a', 'z')->Unit(benchmark::kMicrosecond);

// Typical inputs of two or three syllables.
const char* const kTypical[] = {"nihao", "zhongguo", "xian", "xi'an", "shenme", "women", "jintian", "zhongguoren"};

void BM_LookupTypical(benchmark::State& state) { run_lookup(state, kTypical[state.range(0)]); }
BENCHMARK(BM_LookupTypical)->DenseRange(0, std::size(kTypical) - 1)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace ime_core
