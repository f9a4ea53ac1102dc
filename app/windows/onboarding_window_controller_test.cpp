/*
 * Drives the onboarding controller through a real GTK window and fake services: each test gets a
 * controller that is already built, shown and on screen, then checks its size, texts and pixel
 * colours, the calls the fakes log when its buttons are clicked, and that closing hides the same
 * window instead of destroying it. The fixture's fakes, controller and window are shared by
 * everything in one test. The fakes' log is not cleared after showing, so the first activation
 * from SetUp stays in it until a test takes it.
 */
#include "onboarding_window_controller.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "wharf_theme.h"
#include "window_controller_test_support.h"
#include "window_style.h"

namespace inkleaf::windows {
namespace {

using probe::Capture;
using probe::near;
using probe::rgb;

// Depth-first: a widget's own text comes before its children's, so a test can ask whether a text
// appears anywhere in the window without knowing how deeply it is nested.
std::vector<std::string> label_texts(GtkWidget* widget) {
    std::vector<std::string> texts;
    if (GTK_IS_LABEL(widget)) texts.emplace_back(gtk_label_get_text(GTK_LABEL(widget)));
    for (GtkWidget* child = gtk_widget_get_first_child(widget); child; child = gtk_widget_get_next_sibling(child)) {
        for (std::string& text : label_texts(child)) texts.push_back(std::move(text));
    }
    return texts;
}

class OnboardingWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        probe::Pointer::park();
        controller_ = std::make_unique<InkleafOnboardingWindowController>(fakes_.services());
        window_ = controller_->window();
        // Logs "app.activate(ignoringOtherApps=true)" once; the last test expects this entry
        // together with the one from its own second showing.
        controller_->showOnboarding();
        testing::await_shown(window_);
    }
    GtkWidget* content() { return styled_window_content(window_)->widget(); }
    // The vertical stack that buildContent placed in the content; its last child is the footer and
    // its third child is the step card.
    GtkWidget* column() { return styled_window_content(window_)->child(); }

    testing::FakeServices fakes_;
    std::unique_ptr<InkleafOnboardingWindowController> controller_;
    GtkWindow* window_ = nullptr;
};

TEST_F(OnboardingWindowTest, Is560WideAndAsHighAsItsContentNeedsWithTheTextsAndColoursOfTheSetup) {
    EXPECT_STREQ(gtk_window_get_title(window_), "墨笺拼音设置");
    EXPECT_FALSE(gtk_window_get_resizable(window_));
    const graphene_rect_t area = probe::bounds_in(content());
    EXPECT_EQ(area.size.width, 560.0f);
    // The content needs more than 430: the window grows to it rather than clipping the footer.
    int minimum = 0, natural = 0;
    // Measured at the window's width of 560, because the wrapping labels need a width before they
    // report a height.
    gtk_widget_measure(column(), GTK_ORIENTATION_VERTICAL, 560, &minimum, &natural, nullptr, nullptr);
    EXPECT_GT(natural, 430);
    EXPECT_EQ(area.size.height, static_cast<float>(natural));
    const graphene_rect_t footer = probe::bounds_in(gtk_widget_get_last_child(column()), content());
    // The footer's bottom plus the 28 px bottom inset must still fit inside the content, so
    // nothing below the footer is cut off.
    EXPECT_LE(footer.origin.y + footer.size.height + 28, area.size.height);

    const std::vector<std::string> texts = label_texts(GTK_WIDGET(window_));
    // The list mixes the step and tip texts this controller builds with texts that the shared
    // brand and footer row builders add.
    for (const char* expected : {"setup", "输入法已经装好了。", "1", "打开「键盘」设置", "2",
                                 "在「文字输入 · 输入法」里点按「编辑」", "3", "点 ＋，选择「简体中文」，添加「墨笺拼音」", "4",
                                 "在任意应用里试打", "nihao", "空格上屏", "你好", "灯",
                                 "列表里没看到？清空搜索后选「中文（简体）」，或关掉系统设置再打开一次。",
                                 "a small wharf, still lit at night"}) {
        EXPECT_NE(std::find(texts.begin(), texts.end(), expected), texts.end()) << expected;
    }

    const std::optional<Capture> picture = Capture::of(content());
    ASSERT_TRUE(picture);
    // The brand mark: 40 × 40 of lampYellow at (32, 30), "拼" in onLamp at its centre.
    EXPECT_TRUE(near(picture->at(34, 50), rgb(WharfTheme::lampYellow), 2));
    EXPECT_TRUE(near(picture->at(70, 50), rgb(WharfTheme::lampYellow), 2));
    EXPECT_TRUE(near(picture->at(73, 50), rgb(WharfTheme::windowBackground), 2));
    // The pixel least like lampYellow in the 20 × 20 patch around the mark's centre should be the
    // glyph's ink; the tolerance of 40 allows for antialiased edges.
    EXPECT_TRUE(near(picture->farthest_from(rgb(WharfTheme::lampYellow), 42, 40, 20, 20), rgb(WharfTheme::onLamp), 40));
    // The step card: three 1 px divider rules, under steps 1 to 3 only, 18 px in from the card.
    const graphene_rect_t card = probe::bounds_in(testing::nth_child(column(), 2), content());
    int rules = 0;
    // Starts and stops 2 px inside the card so that its own border, which is drawn in the border
    // colour, is never counted.
    for (int y = static_cast<int>(card.origin.y) + 2; y < card.origin.y + card.size.height - 2; ++y) {
        // A rule counts only when divider pixels appear both at x + 19, just inside the 18 px side
        // inset, and at x + 100; the fourth row has no hairline because make_step_row returns
        // before adding one when is_last is set.
        if (near(picture->at(static_cast<int>(card.origin.x) + 100, y), rgb(WharfTheme::divider), 1) &&
            near(picture->at(static_cast<int>(card.origin.x) + 19, y), rgb(WharfTheme::divider), 1)) {
            ++rules;
        }
    }
    EXPECT_EQ(rules, 3);
    // The footer: the primary button's lampYellow at the left, "完成" outlined beside it.
    GtkWidget* primary = testing::button_titled(window_, "打开键盘设置");
    const graphene_rect_t button = probe::bounds_in(primary, content());
    // 32 is the column's side inset, so the footer's first button starts at the column's left
    // edge.
    EXPECT_EQ(button.origin.x, 32.0f);
    EXPECT_GE(button.size.width, 132.0f);
    EXPECT_TRUE(near(picture->at(static_cast<int>(button.origin.x) + 6, static_cast<int>(button.origin.y) + 18),
                     rgb(WharfTheme::lampYellow), 2));
}

TEST_F(OnboardingWindowTest, TheKeyboardButtonTriesTheKeyboardSettingsThenTheFrameworksPreferences) {
    struct Case {
        bool keyboardOpens;
        bool preferencesOpen;
        std::vector<std::string> calls;
    };
    // Each case sets what the fake workspace reports for the two panes: once the first pane opens,
    // the second is never tried, and when both fail there is still no further call.
    const std::vector<Case> cases = {
        {true, true, {"workspace.openSettingsPane(keyboardInputSources)"}},
        {false, true,
         {"workspace.openSettingsPane(keyboardInputSources)", "workspace.openSettingsPane(inputMethodPreferences)"}},
        {false, false,
         {"workspace.openSettingsPane(keyboardInputSources)", "workspace.openSettingsPane(inputMethodPreferences)"}},
    };
    GtkWidget* button = testing::button_titled(window_, "打开键盘设置");
    for (const Case& c : cases) {
        fakes_.workspace.opensKeyboardPane = c.keyboardOpens;
        fakes_.workspace.opensInputMethodPreferences = c.preferencesOpen;
        // Cleared before each click so that each case compares only the calls made by its own
        // click.
        fakes_.log.clear();
        probe::Pointer::click(button, 20, 18);
        // Nothing else: no alert, the window stays.
        EXPECT_EQ(fakes_.log.take(), c.calls);
        EXPECT_TRUE(gtk_widget_get_visible(GTK_WIDGET(window_)));
    }
}

TEST_F(OnboardingWindowTest, DoneHidesTheWindowAndShowingBringsTheSameWindowBackCentred) {
    EXPECT_TRUE(testing::is_centred(window_));
    // Moved off centre first, so the later check shows that showOnboarding centres the window
    // again rather than leaving it where it was.
    testing::move_window(window_, 5, 5);  // the user moves it away
    ASSERT_FALSE(testing::is_centred(window_));
    probe::Pointer::click(testing::button_titled(window_, "完成"), 20, 18);
    ASSERT_TRUE(probe::run_until([&] { return !gtk_widget_get_visible(GTK_WIDGET(window_)); }));
    // The controller still holds the same window pointer: gtk_window_close hid the window without
    // destroying it.
    EXPECT_EQ(controller_->window(), window_);

    // Moved by the user, then shown again: centred again, same window, same content.
    controller_->showOnboarding();
    testing::await_shown(window_);
    EXPECT_TRUE(testing::is_centred(window_));
    EXPECT_EQ(controller_->window(), window_);
    EXPECT_EQ(fakes_.log.take(), (std::vector<std::string>{"app.activate(ignoringOtherApps=true)",
                                                           "app.activate(ignoringOtherApps=true)"}));
}

}  // namespace
}  // namespace inkleaf::windows
