// What the terminal shows: the document line the user types into (the client) and the
// candidate panel as a numbered column under it.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "candidate_panel.h"
#include "input_method_server.h"
#include "text_client.h"

namespace inkleaf::terminal {

// The client's document: one line being written (committed text, then the marked text
// with the caret in it). Lines that end are handed on and leave the document.
class Document : public platform::TextClient {
public:
    // `lineFinished` receives each line as it ends (without its line end).
    explicit Document(std::function<void(const std::string&)> lineFinished)
        : lineFinished_(std::move(lineFinished)) {}

    // A line feed in the text ends the line.
    void insertText(const std::string& text, platform::TextRange replacementRange) override;
    void setMarkedText(const std::string& text, platform::TextRange selectionRange,
                       platform::TextRange replacementRange) override;

    // The application's own editing, for keys the input method left to it.
    void type(std::string_view text);  // inserts before the marked text
    void deleteBackward();             // the last committed character, if any
    void endLine();

    const std::string& committed() const { return committed_; }
    const std::string& marked() const { return marked_; }
    // The caret's place in the marked text, in characters.
    std::size_t caretInMarked() const { return caret_; }

private:
    std::function<void(const std::string&)> lineFinished_;
    std::string committed_;
    std::string marked_;
    std::size_t caret_ = 0;
};

// What a hidden column shows.
inline const std::vector<std::string> kNoCandidates;

// A candidate panel that keeps what it is to show; the screen draws it.
class CandidateColumn : public platform::CandidatePanel {
public:
    void setDismissesAutomatically(bool) override {}  // the column belongs to the one document
    void setCandidateData(const std::vector<std::string>& texts) override { data_ = texts; }
    void updateCandidates() override { shown_ = data_; }
    void show(int) override { visible_ = true; }
    void hide() override { visible_ = false; }

    // The texts on show; empty while hidden. Valid until the column changes.
    const std::vector<std::string>& visibleTexts() const { return visible_ ? shown_ : kNoCandidates; }

private:
    std::vector<std::string> data_;
    std::vector<std::string> shown_;
    bool visible_ = false;
};

class ServedColumn;

// The host's input-method server: it makes the candidate columns and knows which of
// them is shown.
class TerminalServer : public platform::InputMethodServer {
public:
    std::unique_ptr<platform::CandidatePanel> makeCandidatePanel(int panelType) override;
    // The texts of the visible column, or none; valid until a column changes. Read on every
    // redraw, so nothing is copied.
    const std::vector<std::string>& visibleCandidates() const;
    ~TerminalServer() override;

private:
    friend class ServedColumn;
    std::vector<ServedColumn*> columns_;
};

// Display width of UTF-8 text in terminal columns (a Chinese character takes two).
int displayWidth(std::string_view text);

// One redraw of the document line and the candidate column under it, as terminal bytes:
// it starts at the document line (with the cursor anywhere on it), clears to the end of
// the screen, and leaves the cursor at the caret. The marked text is underlined; text
// that does not fit the width gives way from the left, and the column shows no more
// candidates than fit under the line.
std::string renderFrame(const Document& document, const std::vector<std::string>& candidates, int columns,
                        int rows);

// The text the document line starts with.
inline constexpr std::string_view kDocumentPrompt = "> ";

}  // namespace inkleaf::terminal
