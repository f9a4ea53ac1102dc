#include "terminal_io.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <array>

namespace inkleaf::terminal {
namespace {

// How long a lone Escape waits for the rest of a sequence. Terminals send a key's
// sequence in one write, so the rest is there at once; a person cannot type "[" this fast.
constexpr int kEscapeWaitMs = 50;

// What the signal handlers may touch: async-signal-safe state only.
int g_signalPipe[2] = {-1, -1};
volatile sig_atomic_t g_terminationSignal = 0;
// The terminal modes to put back on a fatal signal; `g_rawActive` says they are set.
volatile sig_atomic_t g_rawActive = 0;
int g_rawFd = -1;
termios g_savedModes{};

constexpr std::array<int, 4> kTerminationSignals{SIGINT, SIGTERM, SIGHUP, SIGQUIT};
constexpr std::array<int, 5> kFatalSignals{SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
std::array<struct sigaction, kFatalSignals.size()> g_previousFatalActions{};

void onTerminationSignal(int signal) {
    const int savedErrno = errno;
    if (g_terminationSignal == 0) g_terminationSignal = signal;
    const char byte = 1;
    [[maybe_unused]] ssize_t written = write(g_signalPipe[1], &byte, 1);
    errno = savedErrno;
}

void onFatalSignal(int signal, siginfo_t* info, void*) {
    if (g_rawActive) tcsetattr(g_rawFd, TCSANOW, &g_savedModes);
    for (std::size_t i = 0; i < kFatalSignals.size(); ++i) {
        if (kFatalSignals[i] == signal) sigaction(signal, &g_previousFatalActions[i], nullptr);
    }
    // A fault comes back when the instruction runs again, now to the previous handler; a
    // signal that was sent (abort(), kill) is sent again, delivered when this returns.
    if (info == nullptr || info->si_code <= 0) raise(signal);
}

}  // namespace

bool installSignalHandlers() {
    if (pipe2(g_signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) return false;
    struct sigaction termination {};
    termination.sa_handler = onTerminationSignal;
    sigemptyset(&termination.sa_mask);
    for (int signal : kTerminationSignals) sigaction(signal, &termination, nullptr);

    struct sigaction fatal {};
    fatal.sa_sigaction = onFatalSignal;
    fatal.sa_flags = SA_SIGINFO;
    sigemptyset(&fatal.sa_mask);
    for (std::size_t i = 0; i < kFatalSignals.size(); ++i) {
        sigaction(kFatalSignals[i], &fatal, &g_previousFatalActions[i]);
    }
    signal(SIGPIPE, SIG_IGN);
    return true;
}

int receivedTerminationSignal() { return g_terminationSignal; }

std::unique_ptr<RawMode> RawMode::enter(int fd) {
    termios saved{};
    if (!isatty(fd) || tcgetattr(fd, &saved) != 0) return nullptr;
    termios raw = saved;
    // Every byte as it comes, nothing echoed, no signals or flow control from keys; the
    // output keeps its processing so "\n" still starts a new line.
    raw.c_iflag &= ~static_cast<tcflag_t>(BRKINT | ICRNL | INLCR | IGNCR | INPCK | ISTRIP | IXON);
    raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ICANON | IEXTEN | ISIG);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    g_savedModes = saved;
    g_rawFd = fd;
    g_rawActive = 1;
    if (tcsetattr(fd, TCSANOW, &raw) != 0) {
        g_rawActive = 0;
        return nullptr;
    }
    return std::unique_ptr<RawMode>(new RawMode(fd, saved, raw));
}

RawMode::~RawMode() {
    tcsetattr(fd_, TCSANOW, &saved_);
    g_rawActive = 0;
}

void RawMode::suspend() { tcsetattr(fd_, TCSANOW, &saved_); }
void RawMode::resume() { tcsetattr(fd_, TCSANOW, &raw_); }

InputReader::Status InputReader::next(TerminalInput& input) {
    bool waitedOut = false;
    for (;;) {
        if (!buffer_.empty()) {
            DecodeStep step = decodeKeystroke(buffer_, ended_ || waitedOut);
            waitedOut = false;
            if (step.consumed > 0) {
                buffer_.erase(0, step.consumed);
                if (!step.input) continue;
                input = std::move(*step.input);
                return Status::input;
            }
        } else if (ended_) {
            return Status::end;
        }
        // Only an incomplete sequence in the buffer waits for a limited time.
        switch (fill(buffer_.empty() || !terminal_ ? -1 : kEscapeWaitMs)) {
            case Fill::interrupted: return Status::interrupted;
            case Fill::end: ended_ = true; break;
            case Fill::timeout: waitedOut = true; break;
            case Fill::data: break;
        }
    }
}

bool InputReader::takeBufferedLine(std::string& line) {
    const std::size_t end = buffer_.find_first_of("\r\n");
    if (end == std::string::npos) return false;
    line = buffer_.substr(0, end);
    std::size_t next = end + 1;
    if (buffer_[end] == '\r' && next < buffer_.size() && buffer_[next] == '\n') ++next;
    buffer_.erase(0, next);
    return true;
}

std::optional<std::string> InputReader::readLine() {
    std::string line;
    for (;;) {
        if (takeBufferedLine(line)) return line;
        if (ended_) {
            if (buffer_.empty()) return std::nullopt;
            line.swap(buffer_);
            buffer_.clear();
            return line;
        }
        switch (fill(-1)) {
            case Fill::interrupted: return std::nullopt;
            case Fill::end:
                // A terminal's end-of-file key only cancels the prompt; a pipe has ended.
                if (terminal_) return std::nullopt;
                ended_ = true;
                break;
            case Fill::timeout:
            case Fill::data: break;
        }
    }
}

InputReader::Fill InputReader::fill(int timeoutMs) {
    for (;;) {
        if (g_terminationSignal != 0) return Fill::interrupted;
        std::array<pollfd, 2> watched{{{fd_, POLLIN, 0}, {g_signalPipe[0], POLLIN, 0}}};
        const int ready = poll(watched.data(), g_signalPipe[0] >= 0 ? 2 : 1, timeoutMs);
        if (ready < 0) {
            if (errno == EINTR) continue;
            return Fill::end;
        }
        if (g_terminationSignal != 0) return Fill::interrupted;
        if (ready == 0) return Fill::timeout;
        std::array<char, 4096> bytes{};
        const ssize_t got = read(fd_, bytes.data(), bytes.size());
        if (got > 0) {
            buffer_.append(bytes.data(), static_cast<std::size_t>(got));
            return Fill::data;
        }
        if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        return Fill::end;  // end of input, or the terminal hung up (EIO)
    }
}

void writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            return;
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
}

TerminalSize terminalSize(int fd) {
    winsize size{};
    if (ioctl(fd, TIOCGWINSZ, &size) != 0 || size.ws_col == 0 || size.ws_row == 0) return TerminalSize{};
    return TerminalSize{size.ws_col, size.ws_row};
}

}  // namespace inkleaf::terminal
