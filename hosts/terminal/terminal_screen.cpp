/*
 * Renders the terminal host's single document line and the candidate column beneath it as one
 * frame of escape sequences. Document keeps the committed text of the current line, the marked
 * text being composed and the caret inside that marked text, and hands each finished line to its
 * lineFinished_ callback. renderFrame draws the committed cells plain and the marked cells
 * underlined, trims from the left with an ellipsis so the line never reaches the last column,
 * lists numbered candidates below, and returns the cursor to the caret. TerminalServer knows its
 * candidate columns through ServedColumn, which registers itself on construction and unregisters
 * on destruction.
 */
#include "terminal_screen.h"

#include <wchar.h>

#include <algorithm>

#include "utf8_text.h"

namespace inkleaf::terminal {
namespace {

constexpr std::string_view kClearToEnd = "\x1b[J";
constexpr std::string_view kUnderline = "\x1b[4m";
constexpr std::string_view kNoUnderline = "\x1b[24m";
constexpr std::string_view kDim = "\x1b[2m";
constexpr std::string_view kNormal = "\x1b[22m";
constexpr std::string_view kEllipsis = "\xE2\x80\xA6";  // "…"

// UTF-8 continuation bytes have the form 10xxxxxx; any other byte begins a character.
bool startsCharacter(char byte) { return (static_cast<unsigned char>(byte) & 0xC0) != 0x80; }

// The UTF-8 text split into its characters.
std::vector<std::string_view> characters(std::string_view text) {
    std::vector<std::string_view> out;
    std::size_t start = 0;
    // Running i up to text.size() flushes the last character; empty text yields no characters.
    for (std::size_t i = 1; i <= text.size(); ++i) {
        if (i == text.size() || startsCharacter(text[i])) {
            out.push_back(text.substr(start, i - start));
            start = i;
        }
    }
    return out;
}

char32_t codePoint(std::string_view character) {
    const auto lead = static_cast<unsigned char>(character[0]);
    // A lone lead byte from a cut-off sequence is taken as its own value.
    if (lead < 0x80 || character.size() == 1) return lead;
    // The mask keeps the lead byte's payload bits: for "你" (E4 BD A0) it is 0xFF >> 4 = 0x0F,
    // giving 0x4, then 0x13D, then 0x4F60.
    char32_t value = lead & (0xFF >> (character.size() + 1));
    for (std::size_t i = 1; i < character.size(); ++i) {
        value = (value << 6) | (static_cast<unsigned char>(character[i]) & 0x3F);
    }
    return value;
}

int characterWidth(std::string_view character) {
    const int width = wcwidth(static_cast<wchar_t>(codePoint(character)));
    return width < 0 ? 1 : width;  // unknown to the locale: take one column
}

// One character of the document line, and whether it is marked.
struct Cell {
    std::string_view text;
    int width;
    bool marked;
};

std::string moveRight(int columns) { return columns > 0 ? "\x1b[" + std::to_string(columns) + "C" : ""; }

// The candidate line "  N. text", cut to fit the width.
std::string candidateLine(std::size_t number, const std::string& text, int columns) {
    // One-digit numbers get an extra space so that " 9." and "10." end in the same column.
    std::string line = (number < 10 ? "  " : " ") + std::to_string(number) + ". ";
    int used = displayWidth(line);
    for (std::string_view character : characters(text)) {
        const int width = characterWidth(character);
        // Stops one column short of the width so that a candidate line never wraps.
        if (used + width > columns - 1) break;
        line += character;
        used += width;
    }
    return line;
}

}  // namespace

// The range is ignored; each '\n' in the text ends the current line through endLine.
void Document::insertText(const std::string& text, platform::TextRange) {
    // Inserted text takes the marked text's place.
    marked_.clear();
    caret_ = 0;
    std::string_view rest = text;
    for (std::size_t newline = rest.find('\n'); newline != std::string_view::npos; newline = rest.find('\n')) {
        committed_ += rest.substr(0, newline);
        endLine();
        rest.remove_prefix(newline + 1);
    }
    committed_ += rest;
}

void Document::setMarkedText(const std::string& text, platform::TextRange selectionRange, platform::TextRange) {
    marked_ = text;
    const auto length = static_cast<std::int64_t>(characterCount(text));
    // The selection location becomes the caret within the marked text, clamped so that for "nihao"
    // a location of 9 gives 5 and -1 gives 0.
    caret_ = static_cast<std::size_t>(std::clamp<std::int64_t>(selectionRange.location, 0, length));
}

void Document::type(std::string_view text) { committed_ += text; }

void Document::deleteBackward() {
    if (committed_.empty()) return;
    std::size_t start = committed_.size() - 1;
    while (start > 0 && !startsCharacter(committed_[start])) --start;
    committed_.erase(start);
}

void Document::endLine() {
    std::string line;
    line.swap(committed_);
    lineFinished_(line);
}

// A column that the server lists while it lives.
class ServedColumn : public CandidateColumn {
public:
    explicit ServedColumn(TerminalServer& server) : server_(&server) { server_->columns_.push_back(this); }
    ~ServedColumn() override {
        // A column outliving its server has had server_ cleared and skips the unregistering.
        if (server_ != nullptr) std::erase(server_->columns_, this);
    }
    ServedColumn(const ServedColumn&) = delete;
    ServedColumn& operator=(const ServedColumn&) = delete;
    void forgetServer() { server_ = nullptr; }

private:
    TerminalServer* server_;
};

std::unique_ptr<platform::CandidatePanel> TerminalServer::makeCandidatePanel(int) {
    return std::make_unique<ServedColumn>(*this);
}

// The first registered column that shows any texts wins; otherwise the shared empty list.
const std::vector<std::string>& TerminalServer::visibleCandidates() const {
    for (const ServedColumn* column : columns_) {
        const std::vector<std::string>& texts = column->visibleTexts();
        if (!texts.empty()) return texts;
    }
    return kNoCandidates;
}

TerminalServer::~TerminalServer() {
    for (ServedColumn* column : columns_) column->forgetServer();
}

int displayWidth(std::string_view text) {
    int width = 0;
    for (std::string_view character : characters(text)) width += characterWidth(character);
    return width;
}

std::string renderFrame(const Document& document, const std::vector<std::string>& candidates, int columns,
                        int rows) {
    std::vector<Cell> cells;
    for (std::string_view c : characters(document.committed())) cells.push_back({c, characterWidth(c), false});
    // The caret is the index of a cell: every committed cell plus its offset in the marked text.
    const std::size_t caret = cells.size() + document.caretInMarked();
    for (std::string_view c : characters(document.marked())) cells.push_back({c, characterWidth(c), true});

    // Keep the end of the line, where the typing happens; one column stays free so the
    // terminal never wraps.
    const int room = columns - 1 - displayWidth(kDocumentPrompt);
    int total = 0;
    for (const Cell& cell : cells) total += cell.width;
    std::size_t first = 0;
    // With room 10 and total 13, one column goes to the ellipsis and leading cells are dropped
    // until at most 9 columns remain; a wide cell can leave 8.
    const int ellipsisWidth = total > room ? 1 : 0;
    while (first < cells.size() && total > room - ellipsisWidth) total -= cells[first++].width;

    std::string frame = "\r";
    frame += kClearToEnd;
    frame += kDocumentPrompt;
    if (first > 0) frame += kEllipsis;
    // Dropped cells sit before the caret but are not counted, so only the prompt, the ellipsis and
    // the shown cells place it.
    int caretColumn = displayWidth(kDocumentPrompt) + ellipsisWidth;
    bool underlined = false;
    for (std::size_t i = first; i < cells.size(); ++i) {
        if (cells[i].marked != underlined) {
            frame += cells[i].marked ? kUnderline : kNoUnderline;
            underlined = cells[i].marked;
        }
        frame += cells[i].text;
        if (i < caret) caretColumn += cells[i].width;
    }
    if (underlined) frame += kNoUnderline;

    // At most rows - 1 candidates, leaving room for the document line above them.
    const std::size_t shown = std::min(candidates.size(), static_cast<std::size_t>(std::max(rows - 1, 0)));
    for (std::size_t i = 0; i < shown; ++i) {
        frame += "\r\n";
        std::string line = candidateLine(i + 1, candidates[i], columns);
        const std::size_t dot = line.find(". ") + 2;
        frame += kDim;
        frame += line.substr(0, dot);
        frame += kNormal;
        frame += line.substr(dot);
    }
    // Goes back up over the candidate lines; moveRight writes nothing for 0, since a parameter of
    // 0 would still move one column.
    if (shown > 0) frame += "\x1b[" + std::to_string(shown) + "A";
    frame += "\r" + moveRight(caretColumn);
    return frame;
}

}  // namespace inkleaf::terminal
