// The engine as the application sees it: opening an engine, typing through the C
// interface, and the memory one engine with one session holds.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <unistd.h>

#include "ink_leaf_ime.h"

namespace {

// Resident set size of this process in bytes.
double resident_bytes() {
    long pages_total = 0, pages_resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages_total, &pages_resident) != 2) pages_resident = 0;
        std::fclose(f);
    }
    return static_cast<double>(pages_resident) * static_cast<double>(sysconf(_SC_PAGESIZE));
}

ImeKeyEvent key(int32_t code, const char* text) {
    ImeKeyEvent event{};
    event.key_code = code;
    event.text = text;
    return event;
}

void BM_EngineNew(benchmark::State& state) {
    for (auto _ : state) {
        ImeEngine* engine = ime_engine_new(nullptr);
        benchmark::DoNotOptimize(engine);
        ime_engine_free(engine);
    }
}

// Types "wo men jin tian qu na li" a key at a time, committing each word with Space.
void BM_TypeSentence(benchmark::State& state) {
    ImeEngine* engine = ime_engine_new(nullptr);
    ImeSession* session = ime_session_new(engine);
    const std::string keys = "women jintian qu nali ";
    for (auto _ : state) {
        for (char c : keys) {
            const char text[2] = {c, '\0'};
            ime_output_free(ime_session_feed_key(session, key(c == ' ' ? IME_KEY_SPACE : IME_KEY_UNKNOWN, text)));
        }
    }
    state.counters["per_key"] = benchmark::Counter(static_cast<double>(state.iterations() * keys.size()),
                                                   benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    ime_session_free(session);
    ime_engine_free(engine);
}

// Memory held by one engine and one session after some typing (resident set growth).
void BM_EngineAndSessionMemory(benchmark::State& state) {
    double grown = 0;
    for (auto _ : state) {
        const double before = resident_bytes();
        ImeEngine* engine = ime_engine_new(nullptr);
        ImeSession* session = ime_session_new(engine);
        for (char c : std::string("zhongguoren")) {
            const char text[2] = {c, '\0'};
            ime_output_free(ime_session_feed_key(session, key(IME_KEY_UNKNOWN, text)));
        }
        grown = resident_bytes() - before;
        ime_session_free(session);
        ime_engine_free(engine);
    }
    state.counters["resident_MB"] = grown / (1024.0 * 1024.0);
}

BENCHMARK(BM_EngineNew)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TypeSentence)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EngineAndSessionMemory)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
