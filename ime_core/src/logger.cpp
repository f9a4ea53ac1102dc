#include "logger.h"

#include <mutex>
#include <shared_mutex>
#include <type_traits>
#include <utility>

namespace ime_core {
namespace {

struct SinkSlot {
    std::shared_mutex lock;
    std::shared_ptr<const LogSink> sink;
};

// Created, empty, on first use; the function-local static makes that one-time
// initialisation safe when the first uses come from several threads at once.
SinkSlot& sink_slot() {
    static SinkSlot slot;
    return slot;
}

}  // namespace

std::string format_log_event(const LogEvent& event) {
    return std::visit(
        [](const auto& e) -> std::string {
            using E = std::decay_t<decltype(e)>;
            std::string line;
            if constexpr (std::is_same_v<E, LogEvent::ModuleStarted>) {
                line = "module_started module=";
                line += e.module;
            } else if constexpr (std::is_same_v<E, LogEvent::Error>) {
                line = "error code=";
                line += e.error.code();
            } else {
                line = "timing module=";
                line += e.module;
                line += " operation=";
                line += e.operation;
                line += " elapsed_ms=";
                line += std::to_string(e.elapsed_ms);
            }
            return line;
        },
        event.kind);
}

void emit_log_event(const LogEvent& event) noexcept {
    try {
        std::string line = format_log_event(event);
        SinkSlot& slot = sink_slot();
        // Emissions only read the slot, so they run side by side. The sink is called
        // while the read lock is held so that replacing the sink waits for calls in
        // progress.
        std::shared_lock guard(slot.lock);
        if (slot.sink && *slot.sink) (*slot.sink)(std::move(line));
    } catch (...) {
        // Logging must never disturb the operation that reports through it: a line
        // that cannot be formatted, a lock that cannot be taken or a sink that throws
        // all just drop the line.
    }
}

void emit_error(ImeError error) noexcept { emit_log_event(LogEvent::Error{error}); }

std::shared_ptr<const LogSink> set_log_sink(std::shared_ptr<const LogSink> sink) {
    SinkSlot& slot = sink_slot();
    std::unique_lock guard(slot.lock);
    std::swap(slot.sink, sink);
    return sink;
}

}  // namespace ime_core
