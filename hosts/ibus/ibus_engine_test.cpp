// Inkleaf driven end to end by a real, private ibus-daemon: a client on libibus makes
// input contexts, sends key presses and releases with evdev codes and modifier
// states, and checks what the engine process sends back through the daemon.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "private_ibus.h"

namespace inkleaf::ibus_testing {
namespace {

constexpr guint kEnterCode = 28;
constexpr guint kEscapeCode = 1;
constexpr guint kLeftShiftCode = 42;
constexpr guint kRightShiftCode = 54;
constexpr guint kLeftControlCode = 29;
constexpr guint kPageUpCode = 104;

std::optional<nlohmann::json> readJson(const std::filesystem::path& path) {
    std::ifstream in(path);
    if (!in) return std::nullopt;
    nlohmann::json document = nlohmann::json::parse(in, nullptr, false);
    if (document.is_discarded()) return std::nullopt;
    return document;
}

// A sanitizer report from the engine process, if its output holds one.
bool holdsSanitizerReport(const std::string& log) {
    return log.find("ERROR: AddressSanitizer") != std::string::npos ||
           log.find("runtime error:") != std::string::npos;
}

class InkleafOverIbus : public ::testing::Test {
protected:
    void SetUp() override {
        static std::once_flag once;
        std::call_once(once, [] { ibus_init(); });
        session_ = std::make_unique<PrivateIbusSession>(
            std::vector<std::filesystem::path>{INKLEAF_BUILD_COMPONENT_DIR});
        ASSERT_TRUE(session_->started()) << session_->failure();
        context_ = std::make_unique<TestInputContext>(session_->bus(), "inkleaf-test");
        ASSERT_TRUE(context_->valid());
        ASSERT_NO_FATAL_FAILURE(selectInkleaf(*context_));
    }

    void TearDown() override {
        if (!session_) return;
        const int releasesConsumed = (context_ ? context_->releasesConsumed : 0) +
                                     (extraContext_ ? extraContext_->releasesConsumed : 0);
        context_.reset();
        extraContext_.reset();
        panel_.reset();
        session_->stop();  // the engine process ends first, so its output is complete
        const std::string output = session_->daemonLog();
        session_.reset();
        EXPECT_EQ(releasesConsumed, 0) << "a key release other than a Shift tap's was consumed";
        EXPECT_FALSE(holdsSanitizerReport(output)) << output;
    }

    // Focuses `context`, selects the engine and waits for its menu, which the engine
    // registers when it gets the focus.
    void selectInkleaf(TestInputContext& context) {
        context.focusIn();
        ASSERT_TRUE(context.setEngine("inkleaf")) << session_->daemonLog();
        ASSERT_TRUE(pollUntil([&] { return !context.properties.empty(); })) << session_->daemonLog();
    }

    std::string log() const { return session_->daemonLog(); }

    TestInputContext& context() { return *context_; }

    // Types `letters` and waits for the lookup table to show their candidates.
    std::vector<std::string> compose(TestInputContext& context, std::string_view letters) {
        EXPECT_TRUE(context.type(letters)) << log();
        EXPECT_TRUE(pollUntil([&] { return context.preedit == letters && context.tableVisible; })) << log();
        return context.candidates;
    }

    // Escape drops whatever is shown (a composition, or predictions after a commit).
    void dismiss(TestInputContext& context) {
        if (!context.preeditVisible && !context.tableVisible) return;
        EXPECT_EQ(context.tapKey(IBUS_KEY_Escape, kEscapeCode), true);
        EXPECT_TRUE(pollUntil([&] { return !context.preeditVisible && !context.tableVisible; }));
    }

    std::filesystem::path settingsFile() const { return session_->dataHome() / "Inkleaf" / "settings.json"; }

    std::unique_ptr<PrivateIbusSession> session_;
    std::unique_ptr<TestInputContext> context_;
    std::unique_ptr<TestInputContext> extraContext_;
    std::unique_ptr<TestPanel> panel_;
};

TEST_F(InkleafOverIbus, TypingShowsUnderlinedPreeditAndANumberedVerticalTable) {
    std::vector<std::string> candidates = compose(context(), "nihao");
    EXPECT_TRUE(context().preeditVisible);
    EXPECT_TRUE(context().preeditUnderlined);
    EXPECT_EQ(context().preeditCursor, 5u) << "the caret stands at the end of the preedit";
    ASSERT_FALSE(candidates.empty());
    EXPECT_EQ(candidates.front(), "你好");
    EXPECT_EQ(context().tableOrientation, IBUS_ORIENTATION_VERTICAL);
    ASSERT_EQ(context().labels.size(), candidates.size());
    for (std::size_t i = 0; i < candidates.size(); ++i) EXPECT_EQ(context().labels[i], std::to_string(i + 1));

    // A key that leaves the list as it is (Page Up on the first page) sends no new table.
    const int tablesSent = context().tableUpdates;
    EXPECT_EQ(context().tapKey(IBUS_KEY_Page_Up, kPageUpCode), true);
    drainFor(50ms);
    EXPECT_EQ(context().tableUpdates, tablesSent);
    EXPECT_TRUE(context().tableVisible);
    EXPECT_EQ(context().candidates, candidates);
    dismiss(context());

    // Past nine candidates a page has no digit to choose with: those go unlabelled.
    nlohmann::json settings = readJson(settingsFile()).value();
    settings["candidate_page_size"] = 12;
    std::ofstream(settingsFile()) << settings.dump();
    extraContext_ = std::make_unique<TestInputContext>(session_->bus(), "long-pages");
    ASSERT_NO_FATAL_FAILURE(selectInkleaf(*extraContext_));
    const std::vector<std::string> longPage = compose(*extraContext_, "shi");
    ASSERT_EQ(longPage.size(), 12u);
    const std::vector<std::string> labels = {"1", "2", "3", "4", "5", "6", "7", "8", "9", "", "", ""};
    EXPECT_EQ(extraContext_->labels, labels);
}

TEST_F(InkleafOverIbus, SpaceDigitAndPunctuationCommit) {
    struct Case {
        const char* letters;
        char key;
        std::size_t chosen;  // the candidate the key commits
        const char* after;   // what the commit carries after it
    };
    const Case cases[] = {
        {"nihao", ' ', 0, ""},
        {"shi", '3', 2, ""},
        {"zhongguo", ',', 0, ","},
        {"women", '.', 0, "."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.letters) + " + '" + c.key + "'");
        const std::vector<std::string> candidates = compose(context(), c.letters);
        ASSERT_GT(candidates.size(), c.chosen);
        context().clearCommits();
        EXPECT_EQ(context().tap(c.key), true);
        ASSERT_TRUE(pollUntil([&] { return !context().commits.empty(); })) << log();
        EXPECT_EQ(context().committed, candidates[c.chosen] + c.after);
        EXPECT_TRUE(pollUntil([&] { return !context().preeditVisible; }));
        dismiss(context());
    }
}

TEST_F(InkleafOverIbus, EnterCommitsTheLettersAndEscapeDropsThem) {
    compose(context(), "nihao");
    EXPECT_EQ(context().tapKey(IBUS_KEY_Return, kEnterCode), true);
    ASSERT_TRUE(pollUntil([&] { return !context().commits.empty(); })) << log();
    EXPECT_EQ(context().committed, "nihao");
    EXPECT_TRUE(pollUntil([&] { return !context().preeditVisible && !context().tableVisible; }));

    compose(context(), "ni");
    EXPECT_EQ(context().tapKey(IBUS_KEY_Escape, kEscapeCode), true);
    EXPECT_TRUE(pollUntil([&] { return !context().preeditVisible && !context().tableVisible; }));

    // With nothing composed, Enter and Escape belong to the application.
    EXPECT_EQ(context().tapKey(IBUS_KEY_Return, kEnterCode), false);
    EXPECT_EQ(context().tapKey(IBUS_KEY_Escape, kEscapeCode), false);
    EXPECT_EQ(context().committed, "nihao");
}

TEST_F(InkleafOverIbus, AShiftTapSwitchesToEnglishAndBack) {
    // Left Shift alone: its press goes to the application, its release toggles.
    EXPECT_EQ(context().sendKey(IBUS_KEY_Shift_L, kLeftShiftCode, 0), false);
    EXPECT_EQ(context().sendKey(IBUS_KEY_Shift_L, kLeftShiftCode, IBUS_SHIFT_MASK | IBUS_RELEASE_MASK), true);
    context().tap('a');
    drainFor(100ms);
    EXPECT_FALSE(context().preeditVisible) << "English mode composes nothing";
    EXPECT_NE(context().committed, "啊");

    // Shift held while a key is typed is a chord, not a tap: the mode stays English.
    EXPECT_EQ(context().sendKey(IBUS_KEY_Shift_R, kRightShiftCode, 0), false);
    EXPECT_EQ(context().sendKey(IBUS_KEY_A, 30, IBUS_SHIFT_MASK), false);
    EXPECT_EQ(context().sendKey(IBUS_KEY_A, 30, IBUS_SHIFT_MASK | IBUS_RELEASE_MASK), false);
    EXPECT_EQ(context().sendKey(IBUS_KEY_Shift_R, kRightShiftCode, IBUS_SHIFT_MASK | IBUS_RELEASE_MASK), false);
    context().tap('a');
    drainFor(100ms);
    EXPECT_FALSE(context().preeditVisible);

    // The right Shift taps back to Chinese.
    EXPECT_EQ(context().sendKey(IBUS_KEY_Shift_R, kRightShiftCode, 0), false);
    EXPECT_EQ(context().sendKey(IBUS_KEY_Shift_R, kRightShiftCode, IBUS_SHIFT_MASK | IBUS_RELEASE_MASK), true);
    compose(context(), "ni");
}

TEST_F(InkleafOverIbus, ModifiedKeysGoToTheApplication) {
    EXPECT_EQ(context().sendKey(IBUS_KEY_Control_L, kLeftControlCode, 0), false);
    EXPECT_EQ(context().tapKey(IBUS_KEY_c, 46, IBUS_CONTROL_MASK), false);
    EXPECT_EQ(context().sendKey(IBUS_KEY_Control_L, kLeftControlCode, IBUS_CONTROL_MASK | IBUS_RELEASE_MASK), false);
    EXPECT_EQ(context().tapKey(IBUS_KEY_exclam, 2, IBUS_SHIFT_MASK), false);
    drainFor(50ms);
    EXPECT_FALSE(context().preeditVisible);
    EXPECT_TRUE(context().commits.empty());

    // Letters are read from the key symbol: the key at the QWERTY 'q' position typing
    // 'a' (as on an AZERTY layout) composes "a".
    EXPECT_EQ(context().tapKey(IBUS_KEY_a, 16), true);
    EXPECT_TRUE(pollUntil([&] { return context().preedit == "a"; }));
}

TEST_F(InkleafOverIbus, PasswordFieldsGetTheirKeysUntouched) {
    compose(context(), "ni");
    ibus_input_context_set_content_type(context().get(), IBUS_INPUT_PURPOSE_PASSWORD, 0);
    EXPECT_TRUE(pollUntil([&] { return !context().preeditVisible && !context().tableVisible; }))
        << "the composition is dropped, not committed into the field";
    for (char c : std::string("hao 1,")) EXPECT_EQ(context().tap(c), false) << c;
    drainFor(50ms);
    EXPECT_FALSE(context().preeditVisible);
    EXPECT_TRUE(context().commits.empty());

    ibus_input_context_set_content_type(context().get(), IBUS_INPUT_PURPOSE_PIN, 0);
    EXPECT_EQ(context().tap('1'), false);

    // The engine follows the focus from field to field, and each field's purpose with it.
    extraContext_ = std::make_unique<TestInputContext>(session_->bus(), "plain-field");
    TestInputContext& plain = *extraContext_;
    ASSERT_NO_FATAL_FAILURE(selectInkleaf(plain));
    compose(plain, "hao");
    dismiss(plain);
    context().focusIn();
    EXPECT_EQ(context().tap('a'), false) << "back in the PIN field";
    plain.focusIn();
    compose(plain, "ma");
    dismiss(plain);

    context().focusIn();
    ibus_input_context_set_content_type(context().get(), IBUS_INPUT_PURPOSE_FREE_FORM, 0);
    compose(context(), "hao");
}

TEST_F(InkleafOverIbus, PredictionsFollowACommitAndADigitTakesOne) {
    compose(context(), "nihao");
    EXPECT_EQ(context().tap(' '), true);
    ASSERT_TRUE(pollUntil([&] { return context().committed == "你好"; })) << log();
    ASSERT_TRUE(pollUntil([&] { return context().tableVisible && !context().preeditVisible; }))
        << "next-word predictions are listed with no preedit";
    const std::vector<std::string> predictions = context().candidates;
    ASSERT_FALSE(predictions.empty());
    const int preeditsSent = context().preeditUpdates;
    EXPECT_EQ(context().tap('1'), true);
    EXPECT_TRUE(pollUntil([&] { return context().committed == "你好" + predictions.front(); }));
    EXPECT_EQ(context().preeditUpdates, preeditsSent) << "there was no preedit to clear";
}

TEST_F(InkleafOverIbus, ThePanelsClickAndPageButtonsReachTheEngine) {
    panel_ = std::make_unique<TestPanel>(session_->bus());
    ASSERT_TRUE(panel_->valid());

    const std::vector<std::string> firstPage = compose(context(), "shi");
    panel_->pageDown();
    ASSERT_TRUE(pollUntil([&] { return context().candidates != firstPage; })) << "the page buttons turn the page";
    EXPECT_EQ(context().preedit, "shi");
    panel_->pageUp();
    ASSERT_TRUE(pollUntil([&] { return context().candidates == firstPage; }));

    // A click past the shown candidates names none: nothing happens.
    panel_->clickCandidate(static_cast<guint>(firstPage.size()) + 3);
    drainFor(100ms);
    EXPECT_TRUE(context().commits.empty());
    EXPECT_TRUE(context().preeditVisible);

    panel_->clickCandidate(1);
    ASSERT_TRUE(pollUntil([&] { return !context().commits.empty(); })) << log();
    EXPECT_EQ(context().committed, firstPage[1]);
    EXPECT_TRUE(pollUntil([&] { return !context().preeditVisible; }));
}

TEST_F(InkleafOverIbus, ResetCommitsTheLettersAndLosingFocusDropsThem) {
    compose(context(), "ni");
    context().reset();
    ASSERT_TRUE(pollUntil([&] { return context().committed == "ni"; })) << log();

    compose(context(), "hao");
    context().focusOut();
    drainFor(50ms);
    context().focusIn();
    ASSERT_TRUE(context().type("ma")) << "the composition starts afresh after the focus came back";
    EXPECT_TRUE(pollUntil([&] { return context().preedit == "ma"; }));
    EXPECT_EQ(context().committed, "ni");
}

TEST_F(InkleafOverIbus, TheMenuIsRegisteredAsPropertiesOnFocus) {
    struct Expected {
        const char* key;
        IBusPropType type;
        const char* label;
    };
    const Expected expected[] = {
        {"openPreferences:", PROP_TYPE_NORMAL, "偏好设置..."},
        {"separator-1", PROP_TYPE_SEPARATOR, ""},
        {"toggleStrictPrivacyMode:", PROP_TYPE_TOGGLE, "严格隐私模式"},
        {"separator-2", PROP_TYPE_SEPARATOR, ""},
        {"clearUserLexicon:", PROP_TYPE_NORMAL, "清空用户词库"},
        {"exportUserLexicon:", PROP_TYPE_NORMAL, "导出用户词库..."},
        {"openSettingsFile:", PROP_TYPE_NORMAL, "打开设置文件"},
    };
    ASSERT_EQ(context().properties.size(), std::size(expected));
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        SCOPED_TRACE(expected[i].key);
        EXPECT_EQ(context().properties[i].key, expected[i].key);
        EXPECT_EQ(context().properties[i].type, expected[i].type);
        EXPECT_EQ(context().properties[i].label, expected[i].label);
    }
    EXPECT_EQ(context().properties[2].state, PROP_STATE_UNCHECKED);

    // Edited by hand, the settings file decides the check mark the next focus shows.
    nlohmann::json settings = readJson(settingsFile()).value();
    settings["strict_privacy_mode"] = true;
    std::ofstream(settingsFile()) << settings.dump();
    context().focusOut();
    context().focusIn();
    EXPECT_TRUE(pollUntil([&] {
        return context().properties.size() == 7 && context().properties[2].state == PROP_STATE_CHECKED;
    }));
}

TEST_F(InkleafOverIbus, StrictPrivacyStopsLearning) {
    // Picks the candidate at `index` of "shi"; gives the page it was picked from.
    auto pick = [&](std::size_t index) {
        const std::vector<std::string> page = compose(context(), "shi");
        EXPECT_GT(page.size(), index);
        context().clearCommits();
        EXPECT_EQ(context().tap(static_cast<char>('1' + index)), true);
        EXPECT_TRUE(pollUntil([&] { return !context().commits.empty(); }));
        dismiss(context());
        return page;
    };
    auto pageOfShi = [&] {
        const std::vector<std::string> page = compose(context(), "shi");
        dismiss(context());
        return page;
    };

    // Learning is on by default: the third candidate, once chosen, comes first.
    const std::string learnt = pick(2).at(2);
    const std::vector<std::string> afterLearning = pageOfShi();
    ASSERT_FALSE(afterLearning.empty());
    ASSERT_EQ(afterLearning.front(), learnt);

    ibus_input_context_property_activate(context().get(), "toggleStrictPrivacyMode:", PROP_STATE_CHECKED);
    ASSERT_TRUE(pollUntil([&] {
        return context().properties.size() == 7 && context().properties[2].state == PROP_STATE_CHECKED;
    })) << "the menu's check mark follows the switch";
    const std::optional<nlohmann::json> settings = readJson(settingsFile());
    ASSERT_TRUE(settings.has_value());
    EXPECT_EQ((*settings)["strict_privacy_mode"], true);
    EXPECT_EQ((*settings)["enable_user_learning"], false);

    // Now nothing chosen is learnt, and what was learnt before is still consulted.
    pick(3);
    EXPECT_EQ(pageOfShi(), afterLearning);

    // Without windows the outcome is reported on standard error (and the journal).
    EXPECT_NE(log().find("严格隐私模式已开启。"), std::string::npos) << log();
}

TEST_F(InkleafOverIbus, AClosedEngineHearsNoLaterSettingsChange) {
    // A second context that selects the engine takes it over: the daemon closes the first
    // context's engine while the process goes on.
    extraContext_ = std::make_unique<TestInputContext>(session_->bus(), "second-client");
    TestInputContext& second = *extraContext_;
    ASSERT_NO_FATAL_FAILURE(selectInkleaf(second));

    // The switch tells every engine of the process; the closed one must hear nothing (the
    // sanitizer build reports a call into it, and the process would not type on).
    ibus_input_context_property_activate(second.get(), "toggleStrictPrivacyMode:", PROP_STATE_CHECKED);
    EXPECT_TRUE(pollUntil(
        [&] { return second.properties.size() == 7 && second.properties[2].state == PROP_STATE_CHECKED; }));
    compose(second, "ni");
}

TEST_F(InkleafOverIbus, TwoInputContextsKeepTheirOwnText) {
    compose(context(), "ni");

    extraContext_ = std::make_unique<TestInputContext>(session_->bus(), "second-client");
    TestInputContext& second = *extraContext_;
    ASSERT_NO_FATAL_FAILURE(selectInkleaf(second));
    const std::vector<std::string> candidates = compose(second, "hao");
    EXPECT_EQ(second.tap(' '), true);
    ASSERT_TRUE(pollUntil([&] { return !second.commits.empty(); })) << log();
    EXPECT_EQ(second.committed, candidates.front());
    EXPECT_TRUE(context().commits.empty()) << "nothing typed in the second context reaches the first";

    // Back in the first context: its composition was dropped when it lost the focus.
    context().focusIn();
    const std::vector<std::string> first = compose(context(), "zhong");
    EXPECT_EQ(context().tap(' '), true);
    ASSERT_TRUE(pollUntil([&] { return !context().commits.empty(); }));
    EXPECT_EQ(context().committed, first.front());
    EXPECT_EQ(second.committed, candidates.front());
    EXPECT_EQ(session_->engineProcesses().size(), 1u) << "one process serves every context";
}

TEST_F(InkleafOverIbus, AKilledEngineProcessDoesNotHangTheClient) {
    compose(context(), "zhong");
    const std::vector<pid_t> engines = session_->engineProcesses();
    ASSERT_EQ(engines.size(), 1u);
    ASSERT_EQ(kill(engines.front(), SIGKILL), 0);
    // Reaped: the daemon has seen its component end, and will start it anew when asked.
    ASSERT_TRUE(pollUntil([&] { return processReaped(engines.front()); }));

    // Every key still gets its answer, and the dead engine's composition goes away.
    EXPECT_TRUE(context().sendKey(IBUS_KEY_g, 34, 0, 3s).has_value());
    EXPECT_TRUE(context().sendKey(IBUS_KEY_g, 34, IBUS_RELEASE_MASK, 3s).has_value());
    EXPECT_TRUE(pollUntil([&] { return !context().preeditVisible && !context().tableVisible; }));

    // Selecting the engine again starts a new process that types as before.
    ASSERT_NO_FATAL_FAILURE(selectInkleaf(context()));
    compose(context(), "ni");
    const std::vector<pid_t> restarted = session_->engineProcesses();
    ASSERT_EQ(restarted.size(), 1u);
    EXPECT_NE(restarted.front(), engines.front());
}

}  // namespace
}  // namespace inkleaf::ibus_testing
