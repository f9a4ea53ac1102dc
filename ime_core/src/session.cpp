#include "session.h"

#include <algorithm>
#include <utility>

#include "ascii.h"
#include "lexicon.h"
#include "logger.h"
#include "pinyin_parser.h"
#include "predictor.h"
#include "user_lexicon.h"

namespace ime_core {

namespace {

std::string_view punctuation_text(KeyCode code) noexcept {
    switch (code) {
        case KeyCode::Comma: return ",";
        case KeyCode::Period: return ".";
        case KeyCode::Minus: return "-";
        case KeyCode::Equal: return "=";
        case KeyCode::Semicolon: return ";";
        default: return {};
    }
}

// True when the list is full and each of its candidates outranks the bound (rank
// scores here are finite, where plain comparison is the ranking's order).
bool fills_list_above(const std::vector<Candidate>& candidates, double bound) {
    return candidates.size() >= kMaxCandidates &&
           std::all_of(candidates.begin(), candidates.end(), [&](const Candidate& c) { return c.rank_score > bound; });
}

}  // namespace

bool has_passthrough_modifier(const KeyEvent& event) noexcept {
    return event.modifiers.ctrl || event.modifiers.alt || event.modifiers.meta;
}

InputSession::InputSession(std::shared_ptr<const Lexicon> lexicon, std::shared_ptr<const Predictor> predictor,
                           std::shared_ptr<UserLexicon> user_lexicon, ImeSettings settings)
    : settings_(std::move(settings)),
      lexicon_(std::move(lexicon)),
      predictor_(std::move(predictor)),
      user_lexicon_(std::move(user_lexicon)),
      mode_(settings_.default_mode),
      strict_privacy_(settings_.strict_privacy_mode) {}

api::ImeOutput InputSession::feed_key(const KeyEvent& event) {
    if (is_toggle_event(event)) return toggle_mode();
    // Shift, the repeat flag and the time stamp are never consulted: an automatic
    // repeat acts like a new press.
    if (has_passthrough_modifier(event)) return api::ImeOutput::idle(mode_);
    if (mode_ == ImeMode::English) return feed_english_key(event);
    return feed_chinese_key(event);
}

bool InputSession::is_toggle_event(const KeyEvent& event) const noexcept {
    switch (settings_.toggle_key) {
        case ToggleKey::Shift: return event.code == KeyCode::Shift;
        case ToggleKey::CtrlSpace: return event.code == KeyCode::CtrlSpace;
        case ToggleKey::CapsLock: return event.code == KeyCode::CapsLock;
    }
    return false;
}

api::ImeOutput InputSession::feed_english_key(const KeyEvent& event) const {
    api::ImeOutput out = api::ImeOutput::idle(ImeMode::English);
    if (!event.text.empty()) {
        out.commit_text = event.text;
    } else if (event.code == KeyCode::Space) {
        out.commit_text.assign(1, ' ');
    } else if (event.code == KeyCode::Enter) {
        out.commit_text.assign(1, '\n');
    }
    // The commit flag is set even for an empty text: the key is consumed either way.
    out.should_commit = true;
    return out;
}

api::ImeOutput InputSession::feed_chinese_key(const KeyEvent& event) {
    const bool composing = !raw_input_.empty();
    switch (event.code) {
        case KeyCode::Char:
            if (!ascii::is_letter(event.ch)) return default_output();
            return append_to_raw_input(static_cast<char>(ascii::to_lower(event.ch)));
        case KeyCode::Digit:
            if (event.digit >= 1 && event.digit <= 9) {
                if (!has_active_input()) return api::ImeOutput::idle(mode_);
                return commit_candidate(event.digit - 1u);
            }
            return default_output();
        case KeyCode::Space:
            if (!composing) return commit_text(" ");
            if (candidates_.empty()) return commit_raw_input();
            return commit_candidate(0);
        case KeyCode::Enter:
            if (!composing) return api::ImeOutput::idle(mode_);
            return commit_raw_input();
        case KeyCode::Backspace:
            if (composing) raw_input_.pop_back();
            return refresh_composition();
        case KeyCode::Escape:
            return cancel_composition();
        case KeyCode::Comma:
        case KeyCode::Period:
        case KeyCode::Minus:
        case KeyCode::Equal:
        case KeyCode::Semicolon:
            return commit_punctuation(punctuation_text(event.code));
        case KeyCode::Apostrophe:
            if (!composing) return commit_text("'");
            return append_to_raw_input('\'');
        case KeyCode::PageUp:
        case KeyCode::ArrowUp:
            return turn_candidate_page(-1);
        case KeyCode::PageDown:
        case KeyCode::ArrowDown:
            return turn_candidate_page(+1);
        case KeyCode::Shift:
        case KeyCode::CtrlSpace:
        case KeyCode::CapsLock:
        case KeyCode::Other:
            return default_output();
    }
    return default_output();
}

api::ImeOutput InputSession::append_to_raw_input(char c) {
    // The raw input holds only ASCII letters and apostrophes, so bytes are characters.
    if (raw_input_.size() >= kMaxRawInputChars) return current_output(false);
    raw_input_.push_back(c);
    return refresh_composition();
}

api::ImeOutput InputSession::refresh_composition() {
    if (raw_input_.empty()) {
        clear_composition();
        return current_output(true);
    }
    const std::vector<PinyinParse> parses = PinyinParser::parse(raw_input_);
    syllables_ = parses.empty() ? std::vector<std::string>{} : parses.front().syllable_texts();
    candidates_ = look_up(parses);
    page_ = 0;
    preedit_ = raw_input_;
    return current_output(true);
}

std::vector<Candidate> InputSession::look_up(const std::vector<PinyinParse>& parses) const {
    // Exact readings outrank every prefix match, and user rows outrank dictionary
    // rows of their kind. When the dictionary alone has a full list of exact
    // matches, no prefix row of either source can reach the list; when the user
    // lexicon fills it with rows that each outrank the dictionary's best prefix
    // match, the dictionary's prefix rows cannot. Those rows run into thousands for
    // a short input, so what cannot be shown is not looked up; the list is the
    // same as the merge of both whole lookups.
    std::vector<Candidate> base = lexicon_->lookup(raw_input_, parses, MatchScope::ExactOnly);
    const bool exact_fill = base.size() >= kMaxCandidates;
    std::vector<Candidate> user;
    if (user_lexicon_) {
        // The user lexicon is consulted whatever the learning and privacy settings say;
        // when it fails the key still completes with the dictionary's candidates.
        Result<std::vector<Candidate>> found =
            user_lexicon_->lookup(raw_input_, parses, exact_fill ? MatchScope::ExactOnly : MatchScope::ExactAndPrefix);
        if (found.ok()) {
            user = std::move(found).value();
        } else {
            emit_error(found.error());
        }
    }
    if (!exact_fill && !fills_list_above(user, lexicon_->best_prefix_rank())) {
        base = lexicon_->lookup(raw_input_, parses);
    }
    return merge_user_and_base_candidates(std::move(user), std::move(base));
}

api::ImeOutput InputSession::turn_candidate_page(int delta) {
    if (candidates_.empty()) {
        return raw_input_.empty() ? api::ImeOutput::idle(mode_) : current_output(false);
    }
    if (delta > 0) {
        page_ = std::min(page_ + 1, page_count() - 1);
    } else if (page_ > 0) {
        --page_;
    }
    return current_output(false);
}

api::ImeOutput InputSession::commit_candidate(std::size_t index) {
    std::size_t position = 0;
    if (!actual_candidate_index(index, position)) return current_output(false);
    const Candidate chosen = candidates_[position];
    learn_candidate(chosen);
    remember_commit(chosen.text);
    clear_composition();
    candidates_ = predict_next();
    page_ = 0;

    api::ImeOutput out = api::ImeOutput::idle(mode_);
    out.commit_text = chosen.text;
    out.candidates = current_page_candidates();
    out.should_update_preedit = true;
    out.should_commit = true;
    out.should_show_candidates = !out.candidates.empty();
    return out;
}

api::ImeOutput InputSession::commit_punctuation(std::string_view punctuation) {
    if (raw_input_.empty()) return commit_text(std::string(punctuation));
    std::size_t position = 0;
    if (!actual_candidate_index(0, position)) return commit_raw_input_with_suffix(punctuation);
    const Candidate chosen = candidates_[position];
    learn_candidate(chosen);
    remember_commit(chosen.text);
    clear_composition();
    return committed_output(chosen.text + std::string(punctuation));
}

api::ImeOutput InputSession::commit_raw_input() { return commit_raw_input_with_suffix({}); }

api::ImeOutput InputSession::commit_raw_input_with_suffix(std::string_view suffix) {
    std::string text = raw_input_ + std::string(suffix);
    clear_composition();
    return committed_output(std::move(text));
}

api::ImeOutput InputSession::commit_text(std::string text) {
    clear_composition();
    return committed_output(std::move(text));
}

api::ImeOutput InputSession::cancel_composition() {
    clear_composition();
    return current_output(true);
}

api::ImeOutput InputSession::reset() {
    clear_composition();
    history_.clear();
    return current_output(true);
}

api::ImeOutput InputSession::toggle_mode() {
    clear_composition();
    mode_ = mode_ == ImeMode::Chinese ? ImeMode::English : ImeMode::Chinese;
    return current_output(true);
}

void InputSession::clear_composition() {
    raw_input_.clear();
    syllables_.clear();
    preedit_.clear();
    candidates_.clear();
    page_ = 0;
}

void InputSession::learn_candidate(const Candidate& candidate) {
    if (strict_privacy_ || !settings_.enable_user_learning || !user_lexicon_) return;
    // Predictions carry no pinyin, so the store records nothing for them.
    const Status recorded = user_lexicon_->record_selection(candidate.text, candidate.pinyin);
    if (!recorded.ok()) emit_error(recorded.error());
}

void InputSession::remember_commit(const std::string& text) {
    // Predictions follow the last commit only, so that is all a session keeps: a
    // whole day's typing would otherwise pile up here until the next reset.
    history_.assign(1, text);
}

std::vector<Candidate> InputSession::predict_next() const {
    if (!raw_input_.empty() || mode_ != ImeMode::Chinese || !settings_.enable_prediction) return {};
    return predictor_->predict_next(history_);
}

std::size_t InputSession::page_size() const noexcept {
    return static_cast<std::size_t>(std::max<std::uint64_t>(settings_.candidate_page_size, 1));
}

std::size_t InputSession::page_count() const noexcept {
    const std::size_t size = page_size();
    const std::size_t count = candidates_.size() / size + (candidates_.size() % size != 0 ? 1 : 0);
    return std::max<std::size_t>(count, 1);
}

std::size_t InputSession::page_start() const noexcept {
    // page_ never exceeds page_count() - 1, so the product stays below the list size.
    return page_ * page_size();
}

std::vector<Candidate> InputSession::current_page_candidates() const {
    const std::size_t count = candidates_.size();
    const std::size_t start = std::min(page_start(), count);
    const std::size_t end = page_size() > count - start ? count : start + page_size();
    return {candidates_.begin() + static_cast<std::ptrdiff_t>(start),
            candidates_.begin() + static_cast<std::ptrdiff_t>(end)};
}

bool InputSession::actual_candidate_index(std::size_t index, std::size_t& position) const noexcept {
    if (index >= page_size()) return false;
    const std::size_t start = page_start();
    if (start >= candidates_.size() || index >= candidates_.size() - start) return false;
    position = start + index;
    return true;
}

api::ImeOutput InputSession::current_output(bool update_preedit) const {
    api::ImeOutput out = api::ImeOutput::idle(mode_);
    out.preedit = preedit_;
    out.candidates = current_page_candidates();
    out.should_update_preedit = update_preedit;
    out.should_show_candidates = !out.candidates.empty();
    return out;
}

api::ImeOutput InputSession::committed_output(std::string text) const {
    api::ImeOutput out = api::ImeOutput::idle(mode_);
    out.commit_text = std::move(text);
    out.should_update_preedit = true;
    out.should_commit = true;
    return out;
}

api::ImeOutput InputSession::default_output() const {
    return has_active_input() ? current_output(false) : api::ImeOutput::idle(mode_);
}

}  // namespace ime_core
