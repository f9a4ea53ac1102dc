// The terminal host as a user meets it: the real program on a pseudo-terminal, its
// output replayed on a small model of the terminal's screen, keys typed into it.
#include <fcntl.h>
#include <locale.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <wchar.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr int kRows = 24;
constexpr int kColumns = 80;
// Generous: a sanitizer build loads the dictionary slowly. Every wait ends as soon as
// what it waits for is there.
constexpr auto kPatience = std::chrono::seconds(60);

// Enough of a VT100 to replay what the host writes: characters (two columns for Chinese),
// carriage return, line feed with scrolling, cursor movement, erasing and underlining.
class ScreenModel {
public:
    ScreenModel() : cells_(kRows, std::vector<Cell>(kColumns)) {}

    void feed(std::string_view bytes) {
        pending_ += bytes;
        std::size_t i = 0;
        while (i < pending_.size()) {
            const std::size_t used = step(std::string_view(pending_).substr(i));
            if (used == 0) break;  // an incomplete sequence: wait for the rest
            i += used;
        }
        pending_.erase(0, i);
    }

    // The row's text, without trailing blanks.
    std::string row(int r) const { return text(r, false); }
    // Only the underlined characters of the row.
    std::string underlined(int r) const { return text(r, true); }
    int cursorRow() const { return row_; }
    int cursorColumn() const { return column_; }
    bool shows(std::string_view needle) const {
        for (int r = 0; r < kRows; ++r) {
            if (row(r).find(needle) != std::string::npos) return true;
        }
        return false;
    }
    std::string dump() const {
        std::string out;
        for (int r = 0; r < kRows; ++r) out += "|" + row(r) + "\n";
        return out + "cursor " + std::to_string(row_) + "," + std::to_string(column_);
    }

private:
    struct Cell {
        std::string character;  // "" for blank and for the second column of a wide character
        bool underline = false;
    };

    std::string text(int r, bool underlinedOnly) const {
        std::string out;
        std::size_t blanks = 0;
        for (const Cell& cell : cells_[static_cast<std::size_t>(r)]) {
            if (underlinedOnly && !cell.underline) continue;
            if (cell.character.empty()) {
                ++blanks;
                continue;
            }
            out.append(blanks, ' ');
            blanks = 0;
            out += cell.character == "\x01" ? "" : cell.character;
        }
        return out.substr(0, out.find_last_not_of(' ') + 1);
    }

    std::size_t step(std::string_view bytes) {
        const auto byte = static_cast<unsigned char>(bytes[0]);
        if (byte == '\r') column_ = 0;
        if (byte == '\n') lineFeed();
        if (byte == '\x1b') return escape(bytes);
        if (byte < 0x20) return 1;
        std::size_t length = byte < 0x80 ? 1 : byte < 0xE0 ? 2 : byte < 0xF0 ? 3 : 4;
        if (bytes.size() < length) return 0;
        put(std::string(bytes.substr(0, length)));
        return length;
    }

    void put(const std::string& character) {
        wchar_t wide = 0;
        mbstate_t state{};
        mbrtowc(&wide, character.data(), character.size(), &state);
        const int width = wcwidth(wide) == 2 ? 2 : 1;
        if (column_ + width > kColumns) {
            column_ = 0;
            lineFeed();
        }
        auto& line = cells_[static_cast<std::size_t>(row_)];
        line[static_cast<std::size_t>(column_)] = Cell{character, underline_};
        // The second column of a wide character: present, but no text of its own.
        if (width == 2) line[static_cast<std::size_t>(column_ + 1)] = Cell{"\x01", underline_};
        column_ += width;
    }

    void lineFeed() {
        if (row_ + 1 < kRows) {
            ++row_;
            return;
        }
        cells_.erase(cells_.begin());
        cells_.emplace_back(kColumns);
    }

    // ESC [ parameters final; anything else after ESC is skipped with its next byte.
    std::size_t escape(std::string_view bytes) {
        if (bytes.size() < 2) return 0;
        if (bytes[1] != '[') return 2;
        std::size_t end = 2;
        while (end < bytes.size() && !(bytes[end] >= 0x40 && bytes[end] <= 0x7e)) ++end;
        if (end == bytes.size()) return 0;
        const std::string parameters(bytes.substr(2, end - 2));
        const int n = parameters.empty() ? 1 : std::max(1, atoi(parameters.c_str()));
        switch (bytes[end]) {
            case 'A': row_ = std::max(0, row_ - n); break;
            case 'B': row_ = std::min(kRows - 1, row_ + n); break;
            case 'C': column_ = std::min(kColumns - 1, column_ + n); break;
            case 'D': column_ = std::max(0, column_ - n); break;
            case 'J': erase(row_, column_, kRows); break;
            case 'K': erase(row_, column_, row_ + 1); break;
            case 'm':
                if (parameters == "4") underline_ = true;
                if (parameters == "24" || parameters == "0" || parameters.empty()) underline_ = false;
                break;
            default: break;
        }
        return end + 1;
    }

    void erase(int fromRow, int fromColumn, int endRow) {
        for (int r = fromRow; r < endRow; ++r) {
            for (int c = r == fromRow ? fromColumn : 0; c < kColumns; ++c) {
                cells_[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)] = Cell{};
            }
        }
    }

    std::vector<std::vector<Cell>> cells_;
    int row_ = 0;
    int column_ = 0;
    bool underline_ = false;
    std::string pending_;
};

// The program on a pseudo-terminal of its own, with a scratch home; stopped by its
// process id when the test ends.
class TerminalSession {
public:
    explicit TerminalSession(const std::filesystem::path& home) {
        winsize size{};
        size.ws_row = kRows;
        size.ws_col = kColumns;
        pid_ = forkpty(&master_, nullptr, nullptr, &size);
        if (pid_ == 0) {
            setenv("HOME", home.c_str(), 1);
            setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
            setenv("TERM", "xterm", 1);
            execl(INKLEAF_TERMINAL_PROGRAM, INKLEAF_TERMINAL_PROGRAM, static_cast<char*>(nullptr));
            _exit(127);
        }
    }
    ~TerminalSession() {
        if (pid_ > 0 && !exited_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (master_ >= 0) close(master_);
    }
    TerminalSession(const TerminalSession&) = delete;
    TerminalSession& operator=(const TerminalSession&) = delete;

    bool started() const { return pid_ > 0 && master_ >= 0; }
    pid_t pid() const { return pid_; }
    const ScreenModel& screen() const { return screen_; }

    void type(std::string_view keys) { ASSERT_EQ(write(master_, keys.data(), keys.size()), ssize_t(keys.size())); }

    // Replays output until `condition` holds on the screen; false when it never does.
    bool waitFor(const std::function<bool(const ScreenModel&)>& condition) {
        const auto deadline = std::chrono::steady_clock::now() + kPatience;
        while (!condition(screen_)) {
            if (std::chrono::steady_clock::now() > deadline || !readOutput(100)) return false;
        }
        return true;
    }

    // The program's wait status once it has ended, or -1 when it does not end in time.
    int waitForExit() {
        const auto deadline = std::chrono::steady_clock::now() + kPatience;
        while (std::chrono::steady_clock::now() < deadline) {
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                exited_ = true;
                while (readOutput(0)) {
                }
                return status;
            }
            readOutput(50);
        }
        return -1;
    }

    // The terminal's modes as the program left them (the master reports the slave's).
    termios modes() const {
        termios modes{};
        tcgetattr(master_, &modes);
        return modes;
    }

private:
    // False once the program's side is closed.
    bool readOutput(int timeoutMs) {
        pollfd watched{master_, POLLIN, 0};
        const int ready = poll(&watched, 1, timeoutMs);
        if (ready <= 0) return ready == 0;
        char bytes[4096];
        const ssize_t got = read(master_, bytes, sizeof bytes);
        if (got <= 0) return false;
        screen_.feed(std::string_view(bytes, static_cast<std::size_t>(got)));
        return true;
    }

    int master_ = -1;
    pid_t pid_ = -1;
    bool exited_ = false;
    ScreenModel screen_;
};

class TerminalHostTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(setlocale(LC_CTYPE, "C.UTF-8"), nullptr);
        std::string pattern = (std::filesystem::temp_directory_path() / "inkleaf-terminal-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        home_ = pattern;
    }
    void TearDown() override { std::filesystem::remove_all(home_); }

    // Starts the program and waits for its empty document line.
    void start() {
        session_ = std::make_unique<TerminalSession>(home_);
        ASSERT_TRUE(session_->started());
        ASSERT_TRUE(session_->waitFor([](const ScreenModel& s) {
            return s.shows("Ctrl-T") && s.row(s.cursorRow()) == ">" && s.cursorColumn() == 2;
        })) << session_->screen().dump();
    }

    // The line the caret is on, and what is underlined in it.
    static std::string documentLine(const ScreenModel& s) { return s.row(s.cursorRow()); }
    static std::string markedText(const ScreenModel& s) { return s.underlined(s.cursorRow()); }
    static std::vector<std::string> candidateColumn(const ScreenModel& s) {
        std::vector<std::string> column;
        for (int r = s.cursorRow() + 1; r < kRows && !s.row(r).empty(); ++r) column.push_back(s.row(r));
        return column;
    }
    static bool lists(const ScreenModel& s, const std::string& text) {
        for (const std::string& line : candidateColumn(s)) {
            if (line.size() > 4 && line.substr(line.find(". ") + 2) == text) return true;
        }
        return false;
    }

    void expectTerminalRestored() {
        const termios modes = session_->modes();
        EXPECT_TRUE(modes.c_lflag & ICANON);
        EXPECT_TRUE(modes.c_lflag & ECHO);
        EXPECT_TRUE(modes.c_lflag & ISIG);
        EXPECT_TRUE(modes.c_iflag & ICRNL);
    }

    std::filesystem::path home_;
    std::unique_ptr<TerminalSession> session_;
};

TEST_F(TerminalHostTest, PinyinBecomesChineseAndAShiftTapSwitchesToEnglish) {
    start();
    ASSERT_FALSE(session_->modes().c_lflag & ICANON) << "the keys are read in raw mode";

    session_->type("nihao");
    ASSERT_TRUE(session_->waitFor([](const ScreenModel& s) {
        return documentLine(s) == "> nihao" && markedText(s) == "nihao" && lists(s, "你好");
    })) << session_->screen().dump();
    EXPECT_EQ(session_->screen().cursorColumn(), 7) << "the caret ends the marked text";
    const std::vector<std::string> column = candidateColumn(session_->screen());
    ASSERT_FALSE(column.empty());
    EXPECT_EQ(column[0].substr(0, 5), "  1. ");

    session_->type(" ");
    ASSERT_TRUE(session_->waitFor([](const ScreenModel& s) {
        return documentLine(s) == "> 你好" && markedText(s).empty();
    })) << session_->screen().dump();
    EXPECT_EQ(session_->screen().cursorColumn(), 6);

    // Ctrl-T is the Shift tap: English mode, where letters go in as letters.
    session_->type("\x14" "abc");
    ASSERT_TRUE(session_->waitFor([](const ScreenModel& s) {
        return documentLine(s) == "> 你好abc" && markedText(s).empty() && candidateColumn(s).empty();
    })) << session_->screen().dump();

    // Return ends the line; it stays on the screen above the next one.
    session_->type("\r");
    ASSERT_TRUE(session_->waitFor([](const ScreenModel& s) {
        return documentLine(s) == ">" && s.cursorRow() > 0 && s.row(s.cursorRow() - 1) == "> 你好abc";
    })) << session_->screen().dump();

    session_->type("\x03");
    const int status = session_->waitForExit();
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
    expectTerminalRestored();
}

TEST_F(TerminalHostTest, ATerminationSignalRestoresTheTerminalAndKeepsTheComposition) {
    start();
    session_->type("ni");
    ASSERT_TRUE(session_->waitFor([](const ScreenModel& s) { return markedText(s) == "ni"; }))
        << session_->screen().dump();

    kill(session_->pid(), SIGTERM);
    const int status = session_->waitForExit();
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    EXPECT_EQ(WTERMSIG(status), SIGTERM);
    expectTerminalRestored();
    // The letters being composed were committed into the document, not dropped.
    const ScreenModel& screen = session_->screen();
    bool committed = false;
    for (int r = 0; r < kRows; ++r) committed = committed || (screen.row(r) == "> ni" && screen.underlined(r).empty());
    EXPECT_TRUE(committed) << screen.dump();
}

TEST_F(TerminalHostTest, TheMenuRunsItsActionsThroughPrompts) {
    start();
    session_->type("\x0f");
    ASSERT_TRUE(session_->waitFor([](const ScreenModel& s) {
        return s.shows("墨笺") && s.shows("2. [ ] 严格隐私模式") && s.shows("Choose 1-5");
    })) << session_->screen().dump();
    session_->type("2\r");
    ASSERT_TRUE(session_->waitFor([](const ScreenModel& s) {
        return s.shows("严格隐私模式已开启。") && s.shows("Press Enter");
    })) << session_->screen().dump();
    std::ifstream settings(home_ / "data" / "Inkleaf" / "settings.json");
    std::stringstream written;
    written << settings.rdbuf();
    EXPECT_NE(written.str().find("\"strict_privacy_mode\": true"), std::string::npos) << written.str();

    // The export's file is asked for after the menu has closed.
    const std::filesystem::path exported = home_ / "words.tsv";
    session_->type("\r");
    ASSERT_TRUE(session_->waitFor([](const ScreenModel& s) { return documentLine(s) == ">"; }))
        << session_->screen().dump();
    session_->type("\x0f");
    ASSERT_TRUE(session_->waitFor([](const ScreenModel& s) { return s.row(s.cursorRow()).starts_with("Choose"); }))
        << session_->screen().dump();
    session_->type("4\r");
    ASSERT_TRUE(session_->waitFor([](const ScreenModel& s) { return s.shows("ink-leaf-user-lexicon.tsv"); }))
        << session_->screen().dump();
    session_->type(exported.string() + "\r");
    ASSERT_TRUE(session_->waitFor([](const ScreenModel& s) { return s.shows("用户词库已导出。"); }))
        << session_->screen().dump();
    std::ifstream file(exported);
    std::string header;
    std::getline(file, header);
    EXPECT_EQ(header, "phrase\tpinyin\tfrequency\tupdated_at_ms");

    session_->type("\r");
    ASSERT_TRUE(session_->waitFor([](const ScreenModel& s) { return documentLine(s) == ">"; }))
        << session_->screen().dump();
    session_->type("\x04");
    const int status = session_->waitForExit();
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
    expectTerminalRestored();
}

}  // namespace
