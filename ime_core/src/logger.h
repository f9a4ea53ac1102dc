// Log events: each event becomes one line of text that is handed to a process-wide
// sink, if one has been installed. The engine itself installs none, so by default
// every line is formatted and dropped; the logger writes no file and prints nothing.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <variant>

#include "error.h"

namespace ime_core {

struct LogEvent {
    // "module_started module=<module>"
    struct ModuleStarted {
        std::string_view module;  // static text
    };
    // "error code=<code>"
    struct Error {
        ImeError error;
    };
    // "timing module=<module> operation=<operation> elapsed_ms=<n>"
    struct Timing {
        std::string_view module;     // static text
        std::string_view operation;  // static text
        std::uint64_t elapsed_ms = 0;
    };

    // The alternatives are numbered 0, 1, 2 in this order.
    using Kind = std::variant<ModuleStarted, Error, Timing>;
    Kind kind;

    LogEvent(ModuleStarted event) : kind(event) {}  // NOLINT: implicit by design
    LogEvent(Error event) : kind(event) {}          // NOLINT: implicit by design
    LogEvent(Timing event) : kind(event) {}         // NOLINT: implicit by design
};

// Receives one line (no time stamp, no level, no line terminator). It may be called
// from any thread, and from several threads at once.
using LogSink = std::function<void(std::string)>;

// The event's line.
std::string format_log_event(const LogEvent& event);

// Formats the event and hands the line to the installed sink, if any. Never fails
// towards the caller: a formatting failure or a sink that throws drops the line.
void emit_log_event(const LogEvent& event) noexcept;

// emit_log_event of an error event.
void emit_error(ImeError error) noexcept;

// Replaces the process-wide sink (nullptr empties the slot) and returns the previous
// one. Nothing in the engine calls this; it exists for tests. Once it returns, the
// previous sink is no longer being called. A sink must not call it itself: sinks run
// under the slot's read lock.
std::shared_ptr<const LogSink> set_log_sink(std::shared_ptr<const LogSink> sink);

}  // namespace ime_core
