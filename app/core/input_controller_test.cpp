// The controller's behaviour as sequences of platform and engine calls, through the
// recording fakes and a scripted engine; one scenario against the real engine.
#include "input_controller.h"

#include <nlohmann/json.hpp>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "fake_environment.h"
#include "fakes.h"
#include "scripted_engine.h"

namespace inkleaf {
namespace {

using platform::KeyEvent;
using platform::KeyEventType;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
namespace Flag = platform::ModifierFlag;
namespace VK = platform::VirtualKey;
using testing::ScriptedOutput;

// Builds a key-down event with no modifiers and a timestamp of 1.0 seconds by default. The
// controller passes that timestamp to the engine in milliseconds, so most expected feeds end in
// ms=1000.
KeyEvent keyDown(std::uint16_t code, std::string characters, std::uint64_t flags = 0, double time = 1.0) {
    return KeyEvent{KeyEventType::keyDown, code, flags, time, false, std::move(characters)};
}

// Builds a flags-changed event with no characters. `flagsAfter` is the modifier state after the
// change, so modifiers(VK::shift, Flag::shift) is a Shift press and modifiers(VK::shift, 0) is its
// release.
KeyEvent modifiers(std::uint16_t code, std::uint64_t flagsAfter, double time = 1.0) {
    return KeyEvent{KeyEventType::flagsChanged, code, flagsAfter, time, false, std::nullopt};
}

// An engine output that shows `preedit` as marked text and asks for the candidate panel, with no
// commit. apply() then calls setMarkedText, and it shows the panel only when `candidates` is
// non-empty.
ScriptedOutput composing(std::string preedit, std::vector<std::string> candidates) {
    ScriptedOutput out;
    out.preedit = std::move(preedit);
    out.candidates = std::move(candidates);
    out.shouldUpdatePreedit = 1;
    out.shouldShowCandidates = 1;
    return out;
}

// An engine output that commits `text` and updates the preedit, which it leaves empty. apply()
// therefore inserts the text, clears the marked text and hides the panel, because
// shouldShowCandidates stays 0.
ScriptedOutput committing(std::string text) {
    ScriptedOutput out;
    out.commitText = std::move(text);
    out.shouldCommit = 1;
    out.shouldUpdatePreedit = 1;
    return out;
}

// The entries that are not the engine's bookkeeping (outputs released, handles made).
std::vector<std::string> effects(const std::vector<std::string>& entries) {
    // rfind(prefix, 0) == 0 is a starts-with test: it searches only from position 0.
    std::vector<std::string> kept;
    for (const std::string& e : entries) {
        if (e.rfind("output.free", 0) == 0) continue;
        kept.push_back(e);
    }
    return kept;
}

// Keeps only the entries that start with `prefix`, in log order, so a test can check one kind of
// call among all the others.
std::vector<std::string> withPrefix(const std::vector<std::string>& entries, const std::string& prefix) {
    std::vector<std::string> kept;
    for (const std::string& e : entries) {
        if (e.rfind(prefix, 0) == 0) kept.push_back(e);
    }
    return kept;
}

// What resetComposition() logs when the controller has a bridge, a panel and a client: the engine
// session is reset, the panel is hidden, and the marked text is set to "" with the selection at
// 0+0.
const std::vector<std::string> kResetCalls = {"session.reset", "panel.hide()",
                                              "client.setMarkedText(, sel=0+0, repl=NotFound+0)"};

// FakeEnvironment supplies the shared call log and the recording fakes (client, server, store,
// clock, notifications, save panels, workspace) that every test here reads.
class ControllerTest : public ::testing::Test, protected testing::FakeEnvironment {
protected:
    // The log is cleared after creation, so a test sees only the calls its own steps cause.
    // Creation itself is checked once, in the first test.
    std::shared_ptr<InkleafInputController> makeController(platform::TextClient* textClient) {
        auto controller = InkleafInputController::create(services, server, textClient);
        log.clear();
        return controller;
    }
    std::shared_ptr<InkleafInputController> makeController() { return makeController(&client); }

    // Gives the controller a composition: "ni" with two candidates.
    void startComposing(InkleafInputController& controller) {
        // Key code 45 with "n" is fed and the scripted output is applied. Afterwards
        // hasActiveInput() is true, which lets editing and selection keys reach the engine.
        engine.queueOutput(composing("ni", {"你", "尼"}));
        ASSERT_TRUE(controller.handleEvent(ptr(keyDown(45, "n"))));
        log.clear();
    }

    // A composition reset, then the engine closed and opened again on the settings file.
    std::vector<std::string> resetAndReopenCalls() const {
        // settingsChanged() first runs resetComposition() and then reload(), so the reset entries
        // come before the engine is freed and opened again on the settings file path.
        std::vector<std::string> calls = kResetCalls;
        calls.insert(calls.end(), {"session.free", "engine.free", "engine.new(" + store.settingsURL().string() + ")",
                                   "session.new"});
        return calls;
    }

    // Returns the address of its argument. A call such as handleEvent(ptr(keyDown(...))) is valid
    // because the temporary lives until the end of the full expression, so the pointer must not be
    // kept beyond it.
    static const KeyEvent* ptr(const KeyEvent& event) { return &event; }

    // Declared before `services` on purpose: members are initialised in declaration order, and
    // servicesWith(engine) needs the engine already constructed.
    testing::ScriptedEngineLibrary engine{log};
    ControllerServices services = servicesWith(engine);
};

// The expected order follows create(): the bridge opens the engine and its session before the
// panel is made, and the observer is added last. On destruction the observer is removed in the
// destructor body, before the core_ member frees the session and then the engine.
TEST_F(ControllerTest, CreationOpensTheEngineOnTheSettingsFileThenThePanelThenObserves) {
    auto controller = InkleafInputController::create(services, server, &client);
    const std::string path = store.settingsURL().string();
    EXPECT_THAT(log.take(), ElementsAre("engine.new(" + path + ")", "session.new", "server.makeCandidatePanel(1)",
                                        "panel.setDismissesAutomatically(true)",
                                        "notifications.addObserver(InkleafSettingsChanged, any)"));
    controller.reset();
    EXPECT_THAT(log.take(), ElementsAre("notifications.removeObserver()", "session.free", "engine.free"));
}

// --- The key road -----------------------------------------------------------------

struct KeyRoadCase {
    // Shown by SCOPED_TRACE so a failing row can be identified.
    const char* name;
    // Sent to a freshly made controller, once without and once with a composition.
    KeyEvent event;
    const char* fedWithoutInput;  // the engine's key entry prefix, or nullptr: left to the client
    // The same as fedWithoutInput, but after startComposing(). Editing and selection keys differ
    // between the two columns, because shouldHandle() gives them to the engine only while input is
    // active.
    const char* fedWithInput;
};

// A readable name for a null expectation: the key is left to the client, so handleEvent returns
// false and nothing is fed.
const char* const kClient = nullptr;

// Rows with the same expectation in both columns are keys that are never editing keys: letters,
// space and some punctuation always reach the engine, while Control, Command or Option chords
// never do. Shift with a letter, digit or comma, Tab, Left Arrow and the slash are expected never
// to be fed. Keypad Enter is expected to be fed with the same engine code as Return.
std::vector<KeyRoadCase> keyRoadCases() {
    return {
        {"letter", keyDown(0, "a"), "session.feedKey(code=100,text=\"a\",shift=0",
         "session.feedKey(code=100,text=\"a\",shift=0"},
        {"space", keyDown(VK::space, " "), "session.feedKey(code=1,", "session.feedKey(code=1,"},
        {"shift space", keyDown(VK::space, " ", Flag::shift), "session.feedKey(code=1,text=\" \",shift=1",
         "session.feedKey(code=1,text=\" \",shift=1"},
        {"comma", keyDown(43, ","), "session.feedKey(code=8,", "session.feedKey(code=8,"},
        {"semicolon", keyDown(41, ";"), "session.feedKey(code=13,", "session.feedKey(code=13,"},
        {"apostrophe", keyDown(39, "'"), "session.feedKey(code=12,", "session.feedKey(code=12,"},
        {"digit", keyDown(18, "1"), kClient, "session.feedKey(code=101,text=\"1\""},
        {"keypad digit", keyDown(87, "5", Flag::numericPad), kClient, "session.feedKey(code=101,text=\"5\""},
        {"return", keyDown(VK::returnKey, "\r"), kClient, "session.feedKey(code=2,"},
        {"shift return", keyDown(VK::returnKey, "\r", Flag::shift), kClient, "session.feedKey(code=2,text=\"\\n\",shift=1"},
        {"keypad enter", keyDown(VK::keypadEnter, "\x03"), kClient, "session.feedKey(code=2,"},
        {"backspace", keyDown(VK::deleteBackward, "\x7f"), kClient, "session.feedKey(code=3,"},
        {"escape", keyDown(VK::escape, "\x1b"), kClient, "session.feedKey(code=4,"},
        {"page up", keyDown(VK::pageUp, ""), kClient, "session.feedKey(code=14,"},
        {"page down", keyDown(VK::pageDown, ""), kClient, "session.feedKey(code=15,"},
        {"arrow up", keyDown(VK::upArrow, ""), kClient, "session.feedKey(code=16,"},
        {"arrow down", keyDown(VK::downArrow, ""), kClient, "session.feedKey(code=17,"},
        {"control letter", keyDown(0, "a", Flag::control), kClient, kClient},
        {"command space", keyDown(VK::space, " ", Flag::command), kClient, kClient},
        {"option comma", keyDown(43, ",", Flag::option), kClient, kClient},
        {"shift letter", keyDown(0, "A", Flag::shift), kClient, kClient},
        {"shift digit", keyDown(18, "1", Flag::shift), kClient, kClient},
        {"shift comma", keyDown(43, ",", Flag::shift), kClient, kClient},
        {"tab", keyDown(VK::tab, "\t"), kClient, kClient},
        {"left arrow", keyDown(VK::leftArrow, ""), kClient, kClient},
        {"slash", keyDown(44, "/"), kClient, kClient},
    };
}

// Each row gets a new controller, so a composition left by one case cannot change whether the next
// key is handled.
TEST_F(ControllerTest, KeyRoadWithAndWithoutActiveInput) {
    for (bool active : {false, true}) {
        for (const KeyRoadCase& c : keyRoadCases()) {
            SCOPED_TRACE(std::string(c.name) + (active ? " with active input" : " without active input"));
            auto controller = makeController();
            if (active) startComposing(*controller);
            const char* fed = active ? c.fedWithInput : c.fedWithoutInput;
            // Without a queued output the bridge's feed returns nothing and handleKeyDown returns
            // false. Queuing an empty output makes consumption depend only on whether the key was
            // fed.
            engine.queueOutput(ScriptedOutput{});  // any output counts as consumption
            const bool consumed = controller->handleEvent(&c.event);
            std::vector<std::string> feeds = withPrefix(log.take(), "session.feedKey");
            if (fed == nullptr) {
                EXPECT_FALSE(consumed);
                EXPECT_THAT(feeds, IsEmpty());
            } else {
                EXPECT_TRUE(consumed);
                ASSERT_EQ(feeds.size(), 1u);
                // Only the start of the feed entry is compared: fields the prefix omits, such as
                // the timestamp, are not checked for that row.
                EXPECT_EQ(feeds[0].rfind(fed, 0), 0u) << feeds[0];
            }
            // When the key was not fed, the queued output is still waiting; dropping it keeps it
            // from answering the next case's key.
            engine.clearQueue();
        }
    }
}

// Nothing is queued, so feed() returns no output and the letter goes back to the client. A null
// event is rejected before any mapping.
TEST_F(ControllerTest, KeysPassToTheClientWhenTheEngineGivesNoOutput) {
    auto controller = makeController();
    EXPECT_FALSE(controller->handleEvent(ptr(keyDown(0, "a"))));  // nothing queued: null output
    EXPECT_FALSE(controller->handleEvent(nullptr));
}

// The first output commits text and leaves two candidates with an empty preedit. hasActiveInput()
// counts those candidates, so shouldHandle() lets Return through to the engine.
TEST_F(ControllerTest, PredictionsWithAnEmptyPreeditKeepTheFilterOpenAndEnterIsConsumed) {
    auto controller = makeController();
    ScriptedOutput predictions;
    predictions.shouldCommit = 1;
    predictions.commitText = "你好";
    predictions.shouldUpdatePreedit = 1;
    predictions.shouldShowCandidates = 1;
    predictions.candidates = {"吗", "啊"};
    engine.queueOutput(predictions);
    ASSERT_TRUE(controller->handleEvent(ptr(keyDown(VK::space, " "))));
    log.clear();

    // The empty output has shouldUpdatePreedit 0 and no candidates. apply() therefore makes no
    // setMarkedText call and only hides the panel, and after it no input is active.
    engine.queueOutput(ScriptedOutput{});  // the engine drops the predictions
    EXPECT_TRUE(controller->handleEvent(ptr(keyDown(VK::returnKey, "\r"))));
    EXPECT_THAT(effects(log.take()),
                ElementsAre("session.feedKey(code=2,text=\"\\n\",shift=0,ctrl=0,alt=0,meta=0,repeat=0,ms=1000)",
                            "panel.hide()"));
    // The Return was consumed by the engine, so only the text committed earlier was inserted.
    EXPECT_EQ(client.insertedText(), "你好");  // no line break reached the client
    // Nothing is active any more: the next Enter belongs to the client.
    EXPECT_FALSE(controller->handleEvent(ptr(keyDown(VK::returnKey, "\r"))));
}

// --- The Shift tap ----------------------------------------------------------------

struct Activate {};
using Step = std::variant<KeyEvent, Activate>;

// One scripted sequence of flags changes, key downs and activations, with the toggles it must
// produce.
struct ShiftCase {
    const char* name;
    std::vector<Step> steps;
    // Feeds that start with code=5, each compared in full, including its millisecond timestamp.
    std::vector<std::string> toggles;  // the shift keys fed, in order
    // What handleEvent returned for the last event. A toggle that is fed and answered returns
    // true; a release that is not armed returns false.
    bool lastConsumed;
};

// toggleAt1 is the toggle fed by a release stamped 1.0 seconds, hence ms=1000. In "shift held ten
// seconds" the release at 11.0 becomes ms=11000 and still toggles, because no hold time is
// checked. A key down, another modifier, a press with Control held or an activation in between
// clears the armed state. A Shift press, left or right, arms it again, as the last two toggling
// rows show.
std::vector<ShiftCase> shiftCases() {
    const std::string toggleAt1 = "session.feedKey(code=5,text=\"\",shift=0,ctrl=0,alt=0,meta=0,repeat=0,ms=1000)";
    return {
        {"tap", {modifiers(VK::shift, Flag::shift), modifiers(VK::shift, 0)}, {toggleAt1}, true},
        {"tap of the right shift", {modifiers(VK::rightShift, Flag::shift), modifiers(VK::rightShift, 0)},
         {toggleAt1}, true},
        {"shift held ten seconds",
         {modifiers(VK::shift, Flag::shift, 1.0), modifiers(VK::shift, 0, 11.0)},
         {"session.feedKey(code=5,text=\"\",shift=0,ctrl=0,alt=0,meta=0,repeat=0,ms=11000)"}, true},
        {"a letter between", {modifiers(VK::shift, Flag::shift), keyDown(0, "A", Flag::shift), modifiers(VK::shift, 0)},
         {}, false},
        {"command between",
         {modifiers(VK::shift, Flag::shift), modifiers(VK::command, Flag::shift | Flag::command),
          modifiers(VK::command, Flag::shift), modifiers(VK::shift, 0)},
         {}, false},
        {"caps lock between",
         {modifiers(VK::shift, Flag::shift), modifiers(VK::capsLock, Flag::shift | Flag::capsLock),
          modifiers(VK::shift, Flag::capsLock)},
         {}, false},
        {"shift pressed with control held",
         {modifiers(VK::shift, Flag::shift | Flag::control), modifiers(VK::shift, Flag::control)}, {}, false},
        {"left and right interleaved",
         {modifiers(VK::shift, Flag::shift), modifiers(VK::rightShift, Flag::shift),
          modifiers(VK::rightShift, Flag::shift), modifiers(VK::shift, 0)},
         {toggleAt1}, true},
        {"right shift re-arms after a chord",
         {modifiers(VK::shift, Flag::shift), keyDown(0, "A", Flag::shift), modifiers(VK::rightShift, Flag::shift),
          modifiers(VK::rightShift, Flag::shift), modifiers(VK::shift, 0)},
         {toggleAt1}, true},
        {"activation between", {modifiers(VK::shift, Flag::shift), Activate{}, modifiers(VK::shift, 0)}, {}, false},
        {"release without press", {modifiers(VK::shift, 0)}, {}, false},
    };
}

// Every step gets an output queued, so an armed release that is fed always returns true. For an
// Activate step the loop continues before clearQueue, so that output stays queued for the next
// event.
TEST_F(ControllerTest, ShiftTapSequences) {
    for (const ShiftCase& c : shiftCases()) {
        SCOPED_TRACE(c.name);
        auto controller = makeController();
        bool consumed = false;
        for (const Step& step : c.steps) {
            engine.queueOutput(ScriptedOutput{});
            if (std::holds_alternative<Activate>(step)) {
                controller->activateServer();
                continue;
            }
            // `consumed` is overwritten on each event, so only the last one is checked against
            // lastConsumed.
            consumed = controller->handleEvent(&std::get<KeyEvent>(step));
            engine.clearQueue();
        }
        // Only the toggle feeds are compared. Letters fed in chord cases are left out by the
        // prefix.
        EXPECT_EQ(withPrefix(log.take(), "session.feedKey(code=5"), c.toggles);
        EXPECT_EQ(consumed, c.lastConsumed);
    }
}

// The release finds the toggle armed, clears it, and is fed. With nothing queued, feed() gives no
// output, so the release goes back to the client.
TEST_F(ControllerTest, AShiftTapWithoutAnOutputReachesTheClientAndDisarms) {
    auto controller = makeController();
    controller->handleEvent(ptr(modifiers(VK::shift, Flag::shift)));
    EXPECT_FALSE(controller->handleEvent(ptr(modifiers(VK::shift, 0))));  // nothing queued: no output
    engine.queueOutput(ScriptedOutput{});
    // The first release already cleared pendingShiftToggle_, so this release returns early even
    // though an output is now queued. The one feed counted below is the first release.
    EXPECT_FALSE(controller->handleEvent(ptr(modifiers(VK::shift, 0))));  // a second release sends nothing
    EXPECT_EQ(withPrefix(log.take(), "session.feedKey(code=5").size(), 1u);
}

// deactivateServer() runs resetComposition(), which also clears pendingShiftToggle_. The later
// release is therefore not armed and is never fed.
TEST_F(ControllerTest, ResetDisarmsAPendingShiftTap) {
    auto controller = makeController();
    controller->handleEvent(ptr(modifiers(VK::shift, Flag::shift)));
    controller->deactivateServer();
    engine.queueOutput(ScriptedOutput{});
    EXPECT_FALSE(controller->handleEvent(ptr(modifiers(VK::shift, 0))));
    EXPECT_THAT(withPrefix(log.take(), "session.feedKey"), IsEmpty());
}

// --- Applying an output -----------------------------------------------------------

struct ApplyCase {
    // Shown by SCOPED_TRACE.
    const char* name;
    // Returned by the engine for the letter "a".
    ScriptedOutput output;
    // The letter's own feedKey entry is removed before comparing.
    std::vector<std::string> calls;  // client and panel calls, in order
    // Whether hasActiveInput() holds after apply(), that is, whether the output left a preedit or
    // candidates.
    bool activeAfter;
};

// wideMarked shows how the caret offset is computed: characterCount("你hao") is 1 + 3 = 4, while
// the UTF-8 byte count would be 3 + 3 = 6. silentPreedit stores "ni" without touching the marked
// text, because shouldUpdatePreedit is 0. hiddenList keeps input active through its candidates
// alone. unaskedCommit carries text but has shouldCommit 0, so nothing is inserted.
std::vector<ApplyCase> applyCases() {
    ScriptedOutput commitOnly = committing("你好");
    ScriptedOutput emptyCommit = committing("");
    ScriptedOutput unaskedCommit = committing("你");
    unaskedCommit.shouldCommit = 0;
    ScriptedOutput silentPreedit;
    silentPreedit.preedit = "ni";
    ScriptedOutput shownEmptyList = composing("ni", {});
    ScriptedOutput hiddenList = composing("", {"们"});
    hiddenList.shouldShowCandidates = 0;
    hiddenList.shouldUpdatePreedit = 0;
    ScriptedOutput wideMarked = composing("你hao", {});
    ScriptedOutput commitAndCompose = composing("hao", {"好"});
    commitAndCompose.shouldCommit = 1;
    commitAndCompose.commitText = "你";
    return {
        {"commit clears the marked text", commitOnly,
         {"client.insertText(你好, repl=NotFound+0)", "client.setMarkedText(, sel=0+0, repl=NotFound+0)", "panel.hide()"},
         false},
        {"an empty commit inserts nothing", emptyCommit,
         {"client.setMarkedText(, sel=0+0, repl=NotFound+0)", "panel.hide()"}, false},
        {"a commit text the output does not ask for inserts nothing", unaskedCommit,
         {"client.setMarkedText(, sel=0+0, repl=NotFound+0)", "panel.hide()"}, false},
        {"no preedit update leaves the marked text", silentPreedit, {"panel.hide()"}, true},
        {"shown but empty list hides the panel", shownEmptyList,
         {"client.setMarkedText(ni, sel=2+0, repl=NotFound+0)", "panel.hide()"}, true},
        {"kept but hidden candidates keep the input active", hiddenList, {"panel.hide()"}, true},
        {"the caret after the marked text counts characters, not bytes", wideMarked,
         {"client.setMarkedText(你hao, sel=4+0, repl=NotFound+0)", "panel.hide()"}, true},
        {"commit, then the new composition, then the panel", commitAndCompose,
         {"client.insertText(你, repl=NotFound+0)", "client.setMarkedText(hao, sel=3+0, repl=NotFound+0)",
          "panel.setCandidateData([好])", "panel.updateCandidates()", "panel.show(2)"},
         true},
    };
}

// Every case follows apply()'s order: commit, then marked text, then the panel. The stored preedit
// and candidates must equal the output whether or not the client or panel was updated.
TEST_F(ControllerTest, ApplyingAnOutputFollowsTheFixedOrder) {
    for (const ApplyCase& c : applyCases()) {
        SCOPED_TRACE(c.name);
        auto controller = makeController();
        engine.queueOutput(c.output);
        ASSERT_TRUE(controller->handleEvent(ptr(keyDown(0, "a"))));
        std::vector<std::string> calls = effects(log.take());
        // The first entry is the feedKey for "a"; only the client and panel calls remain.
        calls.erase(calls.begin());  // the key fed
        EXPECT_EQ(calls, c.calls);
        EXPECT_EQ(controller->composedString(), c.output.preedit);
        EXPECT_EQ(controller->candidates(), c.output.candidates);
        // The filter tells whether input stayed active: a digit reaches the engine only then.
        engine.queueOutput(ScriptedOutput{});
        // A digit reaches the engine only while input is active, so its return value shows
        // hasActiveInput() without reading private state.
        EXPECT_EQ(controller->handleEvent(ptr(keyDown(18, "1"))), c.activeAfter);
        engine.clearQueue();
    }
}

// --- Clicks, commit requests, deactivation ----------------------------------------

TEST_F(ControllerTest, ClickCommitsTheFirstEqualTextOnThePage) {
    // The page lists "是" at indexes 0 and 2. candidateSelected() takes the first equal text, so
    // the engine is asked to commit index 0.
    auto controller = makeController();
    engine.queueOutput(composing("shi", {"是", "事", "是"}));
    controller->handleEvent(ptr(keyDown(1, "s")));
    log.clear();
    engine.queueOutput(committing("是"));
    controller->candidateSelected("是");
    EXPECT_THAT(effects(log.take()),
                ElementsAre("session.commitCandidate(0)", "client.insertText(是, repl=NotFound+0)",
                            "client.setMarkedText(, sel=0+0, repl=NotFound+0)", "panel.hide()"));

    engine.queueOutput(composing("shi", {"是", "事", "是"}));
    controller->handleEvent(ptr(keyDown(1, "s")));
    log.clear();
    engine.queueOutput(committing("事"));
    // "事" is found only at index 1, and that index is what commitCandidate receives.
    controller->candidateSelected("事");
    EXPECT_THAT(withPrefix(log.take(), "session.commitCandidate"), ElementsAre("session.commitCandidate(1)"));
}

// In each case the controller falls back to commitText() and then resetComposition(). After that
// the controller holds no preedit and no candidates, whatever the engine holds.
TEST_F(ControllerTest, ClickOnAnUnknownTextOrWithoutOutputInsertsItAndResets) {
    struct Case {
        const char* name;
        std::optional<std::string> chosen;
        bool known;
        std::vector<std::string> calls;
    };
    // "X" is not on the page, so no commitCandidate call is made: the text is inserted as given
    // and the session reset.
    std::vector<std::string> insertAndReset = {"client.insertText(X, repl=NotFound+0)"};
    insertAndReset.insert(insertAndReset.end(), kResetCalls.begin(), kResetCalls.end());
    // "尼" is at index 1, so the engine is asked, but with nothing queued it gives no output; the
    // fallback then inserts the text anyway.
    std::vector<std::string> knownNoOutput = {"session.commitCandidate(1)", "client.insertText(尼, repl=NotFound+0)"};
    knownNoOutput.insert(knownNoOutput.end(), kResetCalls.begin(), kResetCalls.end());
    // With nullopt, value_or("") gives "". commitText() returns early on empty text, so only the
    // reset calls are expected.
    const std::vector<Case> cases = {
        {"unknown text", "X", false, insertAndReset},
        {"known text, no output", "尼", true, knownNoOutput},
        {"nothing given", std::nullopt, false, kResetCalls},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto controller = makeController();
        startComposing(*controller);
        controller->candidateSelected(c.chosen);  // no output queued
        EXPECT_EQ(effects(log.take()), c.calls);
        EXPECT_EQ(controller->composedString(), "");
        EXPECT_THAT(controller->candidates(), IsEmpty());
    }
}

TEST_F(ControllerTest, CommitRequestSendsAWallClockEnterOnlyWithActiveInput) {
    // The synthetic Enter is stamped from the wall clock: 1'700'000'000.1239 seconds is expected
    // as ms=1700000000123, with the fraction below a millisecond dropped.
    clock.wallClock = 1'700'000'000.1239;
    auto controller = makeController();
    // No input is active, so no Enter is fed, but resetComposition() still runs.
    controller->commitComposition();
    EXPECT_EQ(effects(log.take()), kResetCalls);  // the session is reset all the same

    startComposing(*controller);
    engine.queueOutput(committing("ni"));
    controller->commitComposition();
    EXPECT_THAT(effects(log.take()),
                ElementsAre("session.feedKey(code=2,text=\"\\n\",shift=0,ctrl=0,alt=0,meta=0,repeat=0,ms=1700000000123)",
                            "client.insertText(ni, repl=NotFound+0)",
                            "client.setMarkedText(, sel=0+0, repl=NotFound+0)", "panel.hide()"));

    // With a composition and nothing queued, the Enter is fed and gives no output. The fallback
    // reset follows, and the feed entry is removed before comparing.
    startComposing(*controller);
    controller->commitComposition();  // no output: reset
    std::vector<std::string> calls = effects(log.take());
    calls.erase(calls.begin());
    EXPECT_EQ(calls, kResetCalls);
}

// Both paths run resetComposition() alone. The composition is dropped without being committed, so
// the client receives no text.
TEST_F(ControllerTest, DeactivationAndClosingDropTheComposition) {
    for (bool closing : {false, true}) {
        auto controller = makeController();
        startComposing(*controller);
        closing ? controller->inputControllerWillClose() : controller->deactivateServer();
        EXPECT_EQ(effects(log.take()), kResetCalls);
        EXPECT_EQ(client.insertedText(), "");
        EXPECT_EQ(controller->composedString(), "");
        EXPECT_THAT(controller->candidates(), IsEmpty());
    }
}

// activateServer() only clears the pending Shift tap, so it logs nothing and keeps the preedit and
// candidates.
TEST_F(ControllerTest, ActivationLeavesTheCompositionAlone) {
    auto controller = makeController();
    startComposing(*controller);
    controller->activateServer();
    EXPECT_THAT(log.take(), IsEmpty());
    EXPECT_EQ(controller->composedString(), "ni");
    EXPECT_THAT(controller->candidates(), ElementsAre("你", "尼"));
}

// The sender is neither controller, so both observers call settingsChanged(): each resets its
// composition and reloads its engine, which logs two full reset-and-reopen sequences after the
// post.
TEST_F(ControllerTest, SettingsChangeResetsAndReopensEveryController) {
    testing::FakeTextClient otherClient{log};
    auto first = makeController(&client);
    auto second = makeController(&otherClient);
    startComposing(*first);
    int preferencesWindow = 0;
    notifications.post(std::string(kInkleafSettingsChanged), &preferencesWindow);
    std::vector<std::string> expected = {"notifications.post(InkleafSettingsChanged)"};
    for (int i = 0; i < 2; ++i) {
        const std::vector<std::string> calls = resetAndReopenCalls();
        expected.insert(expected.end(), calls.begin(), calls.end());
    }
    EXPECT_EQ(effects(log.take()), expected);

    // A controller gone is no longer told.
    second.reset();
    log.clear();
    notifications.post(std::string(kInkleafSettingsChanged), &preferencesWindow);
    EXPECT_EQ(withPrefix(log.take(), "session.new").size(), 1u);
}

// --- Without a bridge, a client or a panel ----------------------------------------

TEST_F(ControllerTest, WithoutABridgeEveryKeyReachesTheClient) {
    // With both engine creations failing, create() still returns a controller, but it has a null
    // core_.
    engine.failEngineNewWithPath = true;
    engine.failEngineNewWithNull = true;
    auto controller = makeController();
    engine.queueOutput(ScriptedOutput{});
    EXPECT_FALSE(controller->handleEvent(ptr(keyDown(0, "a"))));
    EXPECT_FALSE(controller->handleEvent(ptr(modifiers(VK::shift, Flag::shift))));
    EXPECT_FALSE(controller->handleEvent(ptr(modifiers(VK::shift, 0))));
    controller->commitComposition();
    // "好" is not on any page, so it is inserted directly through commitText(); the client is still
    // present.
    controller->candidateSelected("好");
    int sender = 0;
    notifications.post(std::string(kInkleafSettingsChanged), &sender);
    // log.entries() is read without clearing. Because makeController() cleared the log, the check
    // covers only calls made after creation.
    EXPECT_THAT(withPrefix(log.entries(), "session."), IsEmpty());
    EXPECT_THAT(withPrefix(log.entries(), "engine."), IsEmpty());
    EXPECT_EQ(client.insertedText(), "好");
}

TEST_F(ControllerTest, WithoutAClientOrAPanelTheStateStillFollowsTheEngine) {
    // makeCandidatePanel returns null, so candidatePanel_ is null; with a null client too, every
    // client and panel update returns early.
    server.givesPanels = false;
    auto controller = makeController(nullptr);
    engine.queueOutput(composing("ni", {"你", "尼"}));
    ASSERT_TRUE(controller->handleEvent(ptr(keyDown(45, "n"))));
    EXPECT_EQ(controller->composedString(), "ni");
    EXPECT_EQ(controller->candidates(), (std::vector<std::string>{"你", "尼"}));
    engine.queueOutput(committing("你"));
    controller->candidateSelected("你");
    EXPECT_THAT(withPrefix(log.entries(), "client."), IsEmpty());
    EXPECT_THAT(withPrefix(log.entries(), "panel."), IsEmpty());
    // The commit output leaves an empty preedit, and the controller stores it even though no
    // client was told.
    EXPECT_EQ(controller->composedString(), "");
}

// --- The menu ---------------------------------------------------------------------

void writeFile(const std::filesystem::path& path, const std::string& text) {
    // Missing parent folders are created, and any existing file is truncated, so the settings file
    // holds exactly `text`.
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// Passing false as the third argument stops the parser from throwing; unparseable text gives a
// discarded JSON value instead.
nlohmann::json readJson(const std::filesystem::path& path) {
    std::ifstream in(path);
    return nlohmann::json::parse(in, nullptr, false);
}

// menu() builds the item list again on each call and reads the check mark from the settings file,
// so later edits to the file appear in the next menu.
TEST_F(ControllerTest, MenuIsBuiltAnewWithTheCheckMarkFromTheFile) {
    auto controller = makeController();
    platform::Menu menu = controller->menu();
    EXPECT_EQ(menu.title, "墨笺");
    using Kind = platform::MenuItem::Kind;
    using State = platform::MenuItem::State;
    struct Row {
        Kind kind;
        const char* title;
        const char* action;
        State state;
    };
    const std::vector<Row> rows = {
        {Kind::action, "偏好设置...", "openPreferences:", State::notSet},
        {Kind::separator, "", "", State::notSet},
        {Kind::action, "严格隐私模式", "toggleStrictPrivacyMode:", State::off},
        {Kind::separator, "", "", State::notSet},
        {Kind::action, "清空用户词库", "clearUserLexicon:", State::notSet},
        {Kind::action, "导出用户词库...", "exportUserLexicon:", State::notSet},
        {Kind::action, "打开设置文件", "openSettingsFile:", State::notSet},
    };
    ASSERT_EQ(menu.items.size(), rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(menu.items[i].kind, rows[i].kind);
        EXPECT_EQ(menu.items[i].title, rows[i].title);
        EXPECT_EQ(menu.items[i].action, rows[i].action);
        EXPECT_EQ(menu.items[i].keyEquivalent, "");
        EXPECT_EQ(menu.items[i].state, rows[i].state);
    }
    // Edited by hand: the next menu shows it.
    writeFile(store.settingsURL(), R"({"strict_privacy_mode": true})");
    // Item 2 is the strict-privacy row in the list above.
    EXPECT_EQ(controller->menu().items[2].state, State::on);
    writeFile(store.settingsURL(), "not json");
    // A file that is not valid JSON shows the mark as off.
    EXPECT_EQ(controller->menu().items[2].state, State::off);
    // An unknown selector runs nothing and returns false.
    EXPECT_FALSE(controller->performMenuAction("noSuchAction:"));
}

// The calling controller resets and reopens before it posts. Its observer ignores a post that it
// sent itself, so the only reopening after the post comes from the other controller.
TEST_F(ControllerTest, StrictPrivacySwitchWritesResetsReopensAndTellsEveryController) {
    testing::FakeTextClient otherClient{log};
    auto controller = makeController(&client);
    auto other = makeController(&otherClient);
    startComposing(*controller);
    ASSERT_TRUE(controller->performMenuAction("toggleStrictPrivacyMode:"));
    std::vector<std::string> expected = resetAndReopenCalls();
    expected.push_back("notifications.post(InkleafSettingsChanged)");
    // The other controller stops learning at once: it reopens on the new settings.
    const std::vector<std::string> otherCalls = resetAndReopenCalls();
    expected.insert(expected.end(), otherCalls.begin(), otherCalls.end());
    expected.insert(expected.end(), {"app.activate(ignoringOtherApps=true)", "alert(严格隐私模式已开启。)"});
    EXPECT_EQ(effects(log.take()), expected);
    nlohmann::json settings = readJson(store.settingsURL());
    // Turning strict privacy on also writes enable_user_learning as false.
    EXPECT_EQ(settings["strict_privacy_mode"], true);
    EXPECT_EQ(settings["enable_user_learning"], false);

    controller->performMenuAction("toggleStrictPrivacyMode:");
    EXPECT_EQ(log.entries().back(), "alert(严格隐私模式已关闭。)");
    settings = readJson(store.settingsURL());
    EXPECT_EQ(settings["strict_privacy_mode"], false);
    // Turning it off rewrites only the strict flag.
    EXPECT_EQ(settings["enable_user_learning"], false);  // turning it off leaves learning off
}

// A settings file that cannot be parsed is replaced by default values plus the toggled flag,
// including a user lexicon path equal to the store's.
TEST_F(ControllerTest, StrictPrivacySwitchOverAnUnreadableFileWritesTheDefaultsPlusTheChange) {
    auto controller = makeController();
    writeFile(store.settingsURL(), "[broken");
    controller->performMenuAction("toggleStrictPrivacyMode:");
    EXPECT_EQ(log.entries().back(), "alert(严格隐私模式已开启。)");
    nlohmann::json settings = readJson(store.settingsURL());
    EXPECT_EQ(settings["strict_privacy_mode"], true);
    EXPECT_EQ(settings["user_lexicon_path"], store.userLexiconURL().string());
}

TEST_F(ControllerTest, StrictPrivacySwitchFailures) {
    {
        // A folder is put where the settings file belongs, so the write fails. Only the app
        // activation and an alert follow: no reset, so "ni" is still composed.
        SCOPED_TRACE("the write fails: the composition stays");
        auto controller = makeController();
        startComposing(*controller);
        std::filesystem::remove(store.settingsURL());
        // A file cannot replace a directory, so the settings write fails.
        std::filesystem::create_directory(store.settingsURL());  // nothing can replace a folder
        controller->performMenuAction("toggleStrictPrivacyMode:");
        EXPECT_THAT(log.take(), ElementsAre("app.activate(ignoringOtherApps=true)", "alert(无法更新设置。)"));
        EXPECT_EQ(controller->composedString(), "ni");
        std::filesystem::remove(store.settingsURL());
    }
    {
        SCOPED_TRACE("the engine cannot be reopened");
        auto controller = makeController();
        // Session creation fails when the engine reopens after the setting is written. The flag
        // stays on, and a failure alert is shown.
        engine.failSessionNew = true;
        controller->performMenuAction("toggleStrictPrivacyMode:");
        EXPECT_EQ(log.entries().back(), "alert(无法重新加载墨笺拼音。)");
        EXPECT_TRUE(store.isStrictPrivacyModeEnabled());
        engine.failSessionNew = false;
        // Keys now reach the client until a later reopening succeeds.
        EXPECT_FALSE(controller->handleEvent(ptr(keyDown(0, "a"))));
    }
    {
        SCOPED_TRACE("no bridge: the setting is still written");
        engine.failEngineNewWithPath = engine.failEngineNewWithNull = true;
        auto controller = makeController();
        controller->performMenuAction("toggleStrictPrivacyMode:");
        EXPECT_EQ(log.entries().back(), "alert(无法重新加载墨笺拼音。)");
        // The store is shared by the three blocks, and the block above left strict mode on. This
        // toggle therefore writes it off even though no bridge exists.
        EXPECT_FALSE(store.isStrictPrivacyModeEnabled());  // toggled back off
    }
}

// The composition is reset before the engine is asked to clear its lexicon. The alert reports the
// result, and an alert of failure is shown whenever no bridge exists.
TEST_F(ControllerTest, ClearingDropsTheCompositionFirstAndReportsTheOutcome) {
    struct Case {
        const char* name;
        bool bridge;
        std::int32_t result;
        const char* alert;
    };
    for (const Case& c : {Case{"cleared", true, 1, "alert(用户词库已清空。)"},
                          Case{"engine fails", true, 0, "alert(无法清空用户词库。)"},
                          Case{"no bridge", false, 1, "alert(无法清空用户词库。)"}}) {
        SCOPED_TRACE(c.name);
        engine.failEngineNewWithPath = engine.failEngineNewWithNull = !c.bridge;
        engine.clearResult = c.result;
        auto controller = makeController();
        if (c.bridge) startComposing(*controller);
        controller->performMenuAction("clearUserLexicon:");
        std::vector<std::string> calls = effects(log.take());
        // Without a bridge, resetComposition() skips the session reset, so the expected calls
        // start at the second reset entry and no clearUserLexicon call appears.
        std::vector<std::string> expected = c.bridge ? kResetCalls : std::vector<std::string>(kResetCalls.begin() + 1, kResetCalls.end());
        if (c.bridge) expected.push_back("engine.clearUserLexicon");
        expected.push_back("app.activate(ignoringOtherApps=true)");
        expected.push_back(c.alert);
        EXPECT_EQ(calls, expected);
    }
}

// The export opens a save panel and leaves the composition alone. The path chosen, with its
// spaces, quotes and non-ASCII name, reaches the engine unchanged.
TEST_F(ControllerTest, ExportAsksForAFileAndHandsTheEngineThePathUnchanged) {
    auto controller = makeController();
    startComposing(*controller);
    controller->performMenuAction("exportUserLexicon:");
    EXPECT_THAT(log.take(), ElementsAre("app.activate(ignoringOtherApps=true)", "savePanel.begin(ink-leaf-user-lexicon.tsv)"));
    EXPECT_EQ(controller->composedString(), "ni");  // an export leaves the composition alone
    savePanels.finish(platform::ModalResponse::ok, std::filesystem::path("/tmp/a b/词库 'x'.tsv"));
    EXPECT_THAT(log.take(), ElementsAre("engine.exportUserLexicon(/tmp/a b/词库 'x'.tsv)",
                                        "app.activate(ignoringOtherApps=true)", "alert(用户词库已导出。)"));

    // An export result of 0 leads to the failure alert once the panel finishes.
    engine.exportResult = 0;
    controller->performMenuAction("exportUserLexicon:");
    savePanels.finish(platform::ModalResponse::ok, std::filesystem::path("/tmp/x.tsv"));
    EXPECT_EQ(log.entries().back(), "alert(无法导出用户词库。)");
}

// A cancelled panel, or an OK without a path, produces no call at all.
TEST_F(ControllerTest, ExportCancelledOrOutlivingItsControllerDoesNothing) {
    auto controller = makeController();
    for (auto [response, path] : {std::pair{platform::ModalResponse::cancel, std::optional<std::filesystem::path>("/tmp/x")},
                                  std::pair{platform::ModalResponse::ok, std::optional<std::filesystem::path>()}}) {
        controller->performMenuAction("exportUserLexicon:");
        log.clear();
        savePanels.finish(response, path);
        EXPECT_THAT(log.take(), IsEmpty());
    }
    controller->performMenuAction("exportUserLexicon:");
    // The controller is released while its save panel is still open; the test expects the later
    // completion to make no call.
    controller.reset();
    log.clear();
    savePanels.finish(platform::ModalResponse::ok, std::filesystem::path("/tmp/x.tsv"));
    EXPECT_THAT(log.take(), IsEmpty());
}

// Without a bridge the save panel is still shown. The failure alert appears only after a file has
// been chosen.
TEST_F(ControllerTest, ExportWithoutABridgeReportsFailureAfterTheFileIsChosen) {
    engine.failEngineNewWithPath = engine.failEngineNewWithNull = true;
    auto controller = makeController();
    controller->performMenuAction("exportUserLexicon:");
    savePanels.finish(platform::ModalResponse::ok, std::filesystem::path("/tmp/x.tsv"));
    EXPECT_EQ(log.entries().back(), "alert(无法导出用户词库。)");
}

// The settings file is handed to the workspace. When the workspace cannot open it, no alert
// follows, so both calls log the same single entry.
TEST_F(ControllerTest, OpeningTheSettingsFileGoesThroughTheWorkspace) {
    auto controller = makeController();
    controller->performMenuAction("openSettingsFile:");
    EXPECT_THAT(log.take(), ElementsAre("workspace.openFile(" + store.settingsURL().string() + ")"));
    workspace.opensFiles = false;  // a viewer that cannot be launched is silent
    controller->performMenuAction("openSettingsFile:");
    EXPECT_THAT(log.take(), ElementsAre("workspace.openFile(" + store.settingsURL().string() + ")"));

    // A file replaces the support folder, so the settings file cannot be created, and an alert is
    // shown instead of an open.
    std::filesystem::remove_all(store.supportDirectory());
    writeFile(store.supportDirectory(), "a file where the folder belongs");
    controller->performMenuAction("openSettingsFile:");
    EXPECT_THAT(log.take(), ElementsAre("app.activate(ignoringOtherApps=true)", "alert(无法创建设置文件。)"));
}

// Only the preferences window is shown: no reset, no activation and no alert.
TEST_F(ControllerTest, OpeningPreferencesShowsTheWindowAndTouchesNothingElse) {
    auto controller = makeController();
    startComposing(*controller);
    controller->performMenuAction("openPreferences:");
    EXPECT_THAT(log.take(), ElementsAre("windows.showPreferences()"));
    EXPECT_EQ(controller->composedString(), "ni");
}

// --- Against the real engine ------------------------------------------------------

TEST(ControllerWithTheRealEngine, TypesPinyinCommitsAndLearns) {
    // A standalone environment that supplies the linked engine library instead of the scripted
    // one, so real pinyin lookups and lexicon writes happen.
    testing::FakeEnvironment env;
    auto& client = env.client;
    auto controller = InkleafInputController::create(env.servicesWith(EngineLibrary::linked()), env.server, &client);
    // Each pair is a virtual key code with the character it types; together they spell "nihao".
    const std::vector<std::pair<std::uint16_t, const char*>> letters = {{45, "n"}, {34, "i"}, {4, "h"}, {0, "a"}, {31, "o"}};
    for (auto [code, text] : letters) {
        KeyEvent event = keyDown(code, text);
        ASSERT_TRUE(controller->handleEvent(&event));
    }
    // The marked text is read from the fake client, so it shows what setMarkedText last received.
    EXPECT_EQ(client.markedText(), "nihao");
    ASSERT_FALSE(controller->candidates().empty());
    EXPECT_EQ(controller->candidates()[0], "你好");
    KeyEvent space = keyDown(VK::space, " ");
    ASSERT_TRUE(controller->handleEvent(&space));
    EXPECT_EQ(client.insertedText(), "你好");
    // Committing the first candidate is expected to have written a user lexicon file.
    EXPECT_TRUE(std::filesystem::exists(env.store.userLexiconURL()));

    // A Shift tap switches to English: letters then go straight through.
    KeyEvent shiftDown = modifiers(VK::shift, Flag::shift);
    KeyEvent shiftUp = modifiers(VK::shift, 0);
    controller->handleEvent(&shiftDown);
    // The release after a lone Shift press is fed as a toggle and consumed.
    EXPECT_TRUE(controller->handleEvent(&shiftUp));
    // Any predictions left by the commit are dropped here, so the letter that follows cannot be
    // taken as a prediction choice.
    controller->handleEvent(&space);  // drops any predictions
    KeyEvent a = keyDown(0, "a");
    controller->handleEvent(&a);
    // After the toggle the letter makes no composition, so the preedit stays empty.
    EXPECT_EQ(controller->composedString(), "");
}

}  // namespace
}  // namespace inkleaf
