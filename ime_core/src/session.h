// The composition state machine of one client.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "candidate.h"
#include "key_event.h"
#include "output.h"
#include "pinyin_parser.h"
#include "settings.h"

namespace ime_core {

class Lexicon;
class Predictor;
class UserLexicon;

// The raw input holds at most this many characters (letters and apostrophes).
inline constexpr std::size_t kMaxRawInputChars = 64;

// True when Control, Option or Command is held: such keys belong to the client.
bool has_passthrough_modifier(const KeyEvent& event) noexcept;

// One client's composition: the raw input, its candidates and their page, the last
// committed word (for predictions) and the Chinese/English mode. Every operation
// answers with the output the application must apply now, and none of them fails:
// when the user lexicon fails during a lookup or a recording, the error goes to the
// log and the operation completes without it. A session has no lock of its own and
// is used by one thread at a time; the tables it shares are safe to share.
class InputSession {
public:
    // An empty composition in the settings' default mode. The user lexicon may be
    // null (no learning, no user candidates); the other two may not.
    InputSession(std::shared_ptr<const Lexicon> lexicon, std::shared_ptr<const Predictor> predictor,
                 std::shared_ptr<UserLexicon> user_lexicon, ImeSettings settings);

    // Handles one key: the toggle key switches the mode, keys held with Control,
    // Option or Command are left to the client (idle output), English mode commits
    // the key's text, and Chinese mode composes, pages and commits.
    api::ImeOutput feed_key(const KeyEvent& event);
    // Commits the candidate at an index counted from the start of the current page,
    // learns it when learning is allowed and offers next-word predictions. An index
    // that designates no candidate changes nothing and answers the current view.
    api::ImeOutput commit_candidate(std::size_t index);
    // Drops the composition and switches between Chinese and English.
    api::ImeOutput toggle_mode();
    // Drops the composition and forgets the last commit; the mode stays.
    api::ImeOutput reset();

    ImeMode mode() const noexcept { return mode_; }
    // The letters and apostrophes typed so far, lower-case.
    const std::string& raw_input() const noexcept { return raw_input_; }
    // The whole ranked list (every page), or the predictions after a commit.
    const std::vector<Candidate>& candidates() const noexcept { return candidates_; }
    // The commits that predictions are made from, oldest first: at most the last one.
    const std::vector<std::string>& history() const noexcept { return history_; }

private:
    api::ImeOutput feed_chinese_key(const KeyEvent& event);
    api::ImeOutput feed_english_key(const KeyEvent& event) const;
    api::ImeOutput append_to_raw_input(char c);
    api::ImeOutput refresh_composition();
    // The merged user and dictionary candidates for the raw input.
    std::vector<Candidate> look_up(const std::vector<PinyinParse>& parses) const;
    api::ImeOutput turn_candidate_page(int delta);
    api::ImeOutput commit_punctuation(std::string_view punctuation);
    api::ImeOutput commit_raw_input();
    api::ImeOutput commit_raw_input_with_suffix(std::string_view suffix);
    api::ImeOutput commit_text(std::string text);
    api::ImeOutput cancel_composition();
    void clear_composition();
    void learn_candidate(const Candidate& candidate);
    void remember_commit(const std::string& text);
    std::vector<Candidate> predict_next() const;

    bool has_active_input() const noexcept { return !raw_input_.empty() || !candidates_.empty(); }
    bool is_toggle_event(const KeyEvent& event) const noexcept;
    // Paging; the page size may be as large as 2^64 - 1, so nothing here may overflow.
    std::size_t page_size() const noexcept;
    std::size_t page_count() const noexcept;
    std::size_t page_start() const noexcept;
    std::vector<Candidate> current_page_candidates() const;
    // The list position a page-relative index designates, or false when it designates nothing.
    bool actual_candidate_index(std::size_t index, std::size_t& position) const noexcept;

    api::ImeOutput current_output(bool update_preedit) const;
    api::ImeOutput committed_output(std::string text) const;
    api::ImeOutput default_output() const;

    std::string raw_input_;
    std::vector<std::string> syllables_;
    std::string preedit_;
    std::vector<Candidate> candidates_;
    std::vector<std::string> history_;
    ImeSettings settings_;
    std::shared_ptr<const Lexicon> lexicon_;
    std::shared_ptr<const Predictor> predictor_;
    std::size_t page_ = 0;
    std::shared_ptr<UserLexicon> user_lexicon_;
    ImeMode mode_;
    bool strict_privacy_;
};

}  // namespace ime_core
