// The terminal itself: raw mode, signals, reading keystrokes and lines, writing.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <termios.h>

#include "key_decoder.h"

namespace inkleaf::terminal {

// Termination signals (INT, TERM, HUP, QUIT) no longer kill the process: they end every
// wait of an InputReader, so the host shuts down through its normal path and restores
// the terminal. Fatal signals (SEGV, BUS, FPE, ILL, ABRT) restore the terminal's modes,
// then take their previous course. SIGPIPE is ignored: a closed output is not a crash.
// Call once, before entering raw mode. False when the signal pipe cannot be made.
bool installSignalHandlers();
// The termination signal received, or 0.
int receivedTerminationSignal();

// Raw mode on a terminal for the object's life: keys arrive one by one, unechoed, with
// the control keys (Ctrl-C, Ctrl-Z, Ctrl-S, ...) as bytes. The user's own modes come back
// when the object goes, on a fatal signal, and while `suspend()` lets a prompt read a line.
class RawMode {
public:
    // Nothing when `fd` is not a terminal or its modes cannot be changed.
    static std::unique_ptr<RawMode> enter(int fd);
    ~RawMode();
    RawMode(const RawMode&) = delete;
    RawMode& operator=(const RawMode&) = delete;

    void suspend();  // the user's modes: line editing and echo
    void resume();   // raw again

private:
    RawMode(int fd, const termios& saved, const termios& raw) : fd_(fd), saved_(saved), raw_(raw) {}
    int fd_;
    termios saved_;
    termios raw_;
};

// Keystrokes and prompt lines from one input, sharing one buffer so that a prompt reads
// the bytes that follow the key that opened it.
class InputReader {
public:
    enum class Status { input, end, interrupted };

    // `terminal`: the input is a terminal in raw mode. There a lone Escape is told from
    // an escape sequence by a short wait; from a pipe the decoder waits for the next
    // byte or the end.
    InputReader(int fd, bool terminal) : fd_(fd), terminal_(terminal) {}

    // Waits for the next keystroke. `end` when the input has ended (and everything
    // before the end has been given); `interrupted` once a termination signal came.
    Status next(TerminalInput& input);

    // Waits for a line, given without its line end. Nothing at the end of the input (the
    // rest before the end is a line of its own first), on a terminal's end-of-file key,
    // and on a termination signal. On a terminal the caller suspends raw mode first.
    std::optional<std::string> readLine();

private:
    enum class Fill { data, end, interrupted, timeout };
    // Waits up to `timeoutMs` (-1: no limit) for bytes and appends them to the buffer.
    Fill fill(int timeoutMs);
    bool takeBufferedLine(std::string& line);

    int fd_;
    bool terminal_;
    std::string buffer_;
    bool ended_ = false;
};

// Writes all of `bytes`, retrying short writes; a closed or broken output is ignored.
void writeAll(int fd, std::string_view bytes);

struct TerminalSize {
    int columns = 80;
    int rows = 24;
};
// The terminal's size; 80 by 24 when it cannot be read.
TerminalSize terminalSize(int fd);

}  // namespace inkleaf::terminal
