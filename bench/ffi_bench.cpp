// The engine as the application sees it: opening an engine, typing through the C
// interface, and the memory one engine with one session holds.
#include <benchmark/benchmark.h>

#include <malloc.h>
#include <string>

#include "ink_leaf_ime.h"

namespace {

// Heap bytes in use. The resident set would hide an engine built in memory that an
// earlier, freed engine left behind; the allocator's own count does not.
double heap_in_use() {
    const struct mallinfo2 info = mallinfo2();
    return static_cast<double>(info.uordblks + info.hblkhd);  // small chunks plus mmap-ed blocks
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

// Memory held by one engine and one session after some typing. The built-in tables'
// text is not counted: it is part of the library's read-only image (1.7 MB), shared
// by every engine.
void BM_EngineAndSessionMemory(benchmark::State& state) {
    double grown = 0;
    for (auto _ : state) {
        const double before = heap_in_use();
        ImeEngine* engine = ime_engine_new(nullptr);
        ImeSession* session = ime_session_new(engine);
        for (char c : std::string("zhongguoren")) {
            const char text[2] = {c, '\0'};
            ime_output_free(ime_session_feed_key(session, key(IME_KEY_UNKNOWN, text)));
        }
        grown = heap_in_use() - before;
        ime_session_free(session);
        ime_engine_free(engine);
    }
    state.counters["heap_MB"] = grown / (1024.0 * 1024.0);
}

BENCHMARK(BM_EngineNew)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TypeSentence)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EngineAndSessionMemory)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
