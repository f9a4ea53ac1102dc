// Key latency of Inkleaf through a real, private ibus-daemon: the time from sending a
// key event to its reply while typing a sentence, median and 99th percentile, beside
// IBus's own US keyboard engine (xkb:us::eng) measured in the same run as the floor.
// Then the resident memory of the engine process with 1 and with 10 input contexts.
//
//   ibus_key_latency_bench [ROUNDS]      (default 20 rounds of the sentence per engine)
//
// Targets: median <= floor + 0.2 ms, p99 <= floor + 2 ms.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "private_ibus.h"

namespace {

using namespace inkleaf::ibus_testing;
using Clock = std::chrono::steady_clock;

// "我们今天去公园散步，明天在家写代码。" as pinyin, each word committed by space or
// punctuation.
constexpr const char* kSentence = "women jintian qu gongyuan sanbu,mingtian zaijia xiedaima.";

struct Samples {
    std::vector<double> press;    // milliseconds
    std::vector<double> release;
};

double percentile(std::vector<double> values, double p) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const std::size_t index = std::min(values.size() - 1, static_cast<std::size_t>(p * (values.size() - 1) + 0.5));
    return values[index];
}

double timed(TestInputContext& context, guint keyval, guint keycode, guint state, bool* ok) {
    const auto start = Clock::now();
    const std::optional<bool> reply = context.sendKey(keyval, keycode, state);
    const auto end = Clock::now();
    if (!reply) *ok = false;
    return std::chrono::duration<double, std::milli>(end - start).count();
}

bool typeSentence(TestInputContext& context, Samples& samples) {
    bool ok = true;
    for (const char* c = kSentence; *c != '\0'; ++c) {
        const auto key = usKey(*c);
        if (!key) continue;
        samples.press.push_back(timed(context, key->first, key->second, 0, &ok));
        samples.release.push_back(timed(context, key->first, key->second, IBUS_RELEASE_MASK, &ok));
    }
    // Whatever the sentence left (predictions) goes, so every round starts alike.
    samples.press.push_back(timed(context, IBUS_KEY_Escape, 1, 0, &ok));
    samples.release.push_back(timed(context, IBUS_KEY_Escape, 1, IBUS_RELEASE_MASK, &ok));
    return ok;
}

void report(const char* name, const std::vector<double>& values) {
    std::printf("  %-28s n=%5zu  median %7.3f ms  p99 %7.3f ms  max %7.3f ms\n", name, values.size(),
                percentile(values, 0.5), percentile(values, 0.99), percentile(values, 1.0));
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
    ibus_init();
    PrivateIbusSession session({INKLEAF_BUILD_COMPONENT_DIR, "/usr/share/ibus/component"});
    if (!session.started()) {
        std::fprintf(stderr, "%s\n", session.failure().c_str());
        return 1;
    }
    TestInputContext context(session.bus(), "bench");
    context.focusIn();

    // Rounds alternate between the two engines, so drift in the machine's load touches
    // both alike; the first round of each is a warm-up and is not counted.
    Samples inkleaf;
    Samples floor;
    for (int round = 0; round <= rounds; ++round) {
        for (const char* engine : {"inkleaf", "xkb:us::eng"}) {
            if (!context.setEngine(engine)) {
                std::fprintf(stderr, "cannot select %s\n%s\n", engine, session.daemonLog().c_str());
                return 1;
            }
            Samples warmup;
            Samples& samples = round == 0 ? warmup : (engine[0] == 'i' ? inkleaf : floor);
            if (!typeSentence(context, samples)) {
                std::fprintf(stderr, "a key got no reply from %s\n%s\n", engine, session.daemonLog().c_str());
                return 1;
            }
        }
    }

    std::printf("Key event to reply through ibus-daemon, sentence \"%s\", %d rounds\n", kSentence, rounds);
    report("inkleaf presses", inkleaf.press);
    report("xkb:us::eng presses (floor)", floor.press);
    report("inkleaf releases", inkleaf.release);
    report("xkb:us::eng releases (floor)", floor.release);
    const double medianOver = percentile(inkleaf.press, 0.5) - percentile(floor.press, 0.5);
    const double p99Over = percentile(inkleaf.press, 0.99) - percentile(floor.press, 0.99);
    std::printf("  presses over the floor: median %+.3f ms (target <= 0.2), p99 %+.3f ms (target <= 2)\n",
                medianOver, p99Over);

    // Memory: the engine process with one input context, then with ten.
    if (!context.setEngine("inkleaf") || !context.type("nihao ")) return 1;
    const std::vector<pid_t> engines = session.engineProcesses();
    if (engines.size() != 1) return 1;
    const long one = residentKiB(engines.front()).value_or(-1);
    std::vector<std::unique_ptr<TestInputContext>> others;
    for (int i = 0; i < 9; ++i) {
        others.push_back(std::make_unique<TestInputContext>(session.bus(), "bench-" + std::to_string(i)));
        others.back()->focusIn();
        if (!others.back()->setEngine("inkleaf") || !others.back()->type("zhongguo ")) return 1;
    }
    drainFor(std::chrono::milliseconds(200));
    const long ten = residentKiB(engines.front()).value_or(-1);
    std::printf("Resident memory of the inkleaf process: 1 context %ld KiB, 10 contexts %ld KiB\n", one, ten);
    return 0;
}
