// The engine as the application sees it: opening an engine, typing through the C
// interface, and the memory one engine with one session holds.
#include <benchmark/benchmark.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "ink_leaf_ime.h"

namespace {

// Resident memory of this process in bytes.
double resident_bytes() {
    long total = 0, resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &total, &resident) != 2) resident = 0;
        std::fclose(f);
    }
    return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE));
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

// Resident memory that one engine and one session add to a process that has not
// made an engine before, after some typing. Measured in a fresh child process: in
// this one, memory freed by earlier benchmarks would be reused and hide the cost.
// It includes the pages of the built-in tables' text the engine reads.
void BM_EngineAndSessionMemory(benchmark::State& state) {
    double grown = 0;
    for (auto _ : state) {
        int fds[2];
        if (pipe(fds) != 0) state.SkipWithError("pipe failed");
        const pid_t child = fork();
        if (child == 0) {
            const double before = resident_bytes();
            ImeEngine* engine = ime_engine_new(nullptr);
            ImeSession* session = ime_session_new(engine);
            for (char c : std::string("zhongguoren")) {
                const char text[2] = {c, '\0'};
                ime_output_free(ime_session_feed_key(session, key(IME_KEY_UNKNOWN, text)));
            }
            const double delta = resident_bytes() - before;
            (void)!write(fds[1], &delta, sizeof delta);
            _exit(0);
        }
        close(fds[1]);
        if (read(fds[0], &grown, sizeof grown) != static_cast<ssize_t>(sizeof grown)) state.SkipWithError("no report");
        close(fds[0]);
        waitpid(child, nullptr, 0);
    }
    state.counters["resident_MB"] = grown / (1024.0 * 1024.0);
}

BENCHMARK(BM_EngineNew)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TypeSentence)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EngineAndSessionMemory)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
