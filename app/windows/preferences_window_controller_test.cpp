/*
 * Drives the preferences controller through a real window over a settings file on disk in the
 * fakes' support directory. Switches and buttons are clicked with the pointer probe, then the
 * tests check what the switches show, the file's exact text, and the calls the fake services log.
 * open() makes and shows a controller over the file as it is at that moment and then clears the
 * log, so each check sees only the calls made by the steps that follow. writeSettings, fileText
 * and file read and write the file directly, the way an edit by hand would.
 */
#include "preferences_window_controller.h"

#include <nlohmann/json.hpp>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "wharf_theme.h"
#include "window_controller_test_support.h"
#include "window_style.h"

namespace inkleaf::windows {
namespace {

namespace fs = std::filesystem;
using probe::Capture;
using probe::near;
using probe::rgb;

// The exact log entries that the fakes record for a settings-changed post and for the
// failed-update alert.
const std::string kPosted = "notifications.post(InkleafSettingsChanged)";
const std::string kAlertUpdateFailed = "alert(无法更新设置。)";

class PreferencesWindowTest : public ::testing::Test {
protected:
    void SetUp() override { probe::Pointer::park(); }

    // Makes the controller over the settings file as it is now, and shows the window.
    void open() {
        controller_ = std::make_unique<InkleafPreferencesWindowController>(fakes_.services());
        window_ = controller_->window();
        controller_->showPreferences();
        testing::await_shown(window_);
        // Cleared last, so the activation logged by showPreferences is left out of the calls the
        // tests check.
        fakes_.log.clear();
    }
    void writeSettings(const std::string& text) {
        // The directory may have been removed by an earlier case, so it is created before the file
        // is written.
        fs::create_directories(fakes_.settings.supportDirectory());
        std::ofstream(fakes_.settings.settingsURL()) << text;
    }
    std::string fileText() const {
        std::ifstream in(fakes_.settings.settingsURL());
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    // Parses the whole file; a file that is not valid JSON makes nlohmann throw here.
    SettingsObject file() const { return SettingsObject::parse(fileText()); }
    // A real click in the middle of the switch.
    void click(WharfToggle* toggle) { probe::Pointer::click(toggle->widget(), 22, 13); }
    // What the three switches show: on/off, and whether learning is enabled.
    std::vector<bool> shown() const {
        return {controller_->strictPrivacyToggle()->is_on(), controller_->predictionToggle()->is_on(),
                controller_->learningToggle()->is_on(), controller_->learningToggle()->is_enabled_toggle()};
    }
    bool learningLabelsFaint() const {
        const std::optional<Capture> picture = Capture::of(GTK_WIDGET(controller_->learningTitleLabel()));
        // The pixel least like the card's background is the glyphs' ink, which is compared with
        // textFaint at a tolerance of 24 to allow for antialiasing.
        return picture && near(picture->farthest_from(rgb(WharfTheme::cardBackground), 0, 0, picture->width(),
                                                      picture->height()),
                               rgb(WharfTheme::textFaint), 24);
    }

    testing::FakeServices fakes_;
    std::unique_ptr<InkleafPreferencesWindowController> controller_;
    GtkWindow* window_ = nullptr;
};

TEST_F(PreferencesWindowTest, Is468WideAndFittedToItsContentWithThePaletteWhereItBelongs) {
    open();
    EXPECT_STREQ(gtk_window_get_title(window_), "墨笺拼音偏好设置");
    EXPECT_FALSE(gtk_window_get_resizable(window_));
    WharfWindowContent* content = styled_window_content(window_);
    const graphene_rect_t area = probe::bounds_in(content->widget());
    EXPECT_EQ(area.size.width, 468.0f);
    // 24 + the content's fitting height + 24, not the 452 the window was made with.
    GtkWidget* column = content->child();
    const graphene_rect_t inner = probe::bounds_in(column, content->widget());
    const graphene_rect_t footer = probe::bounds_in(gtk_widget_get_last_child(column), content->widget());
    // 24 is kContentInsetTop; the bottom check on the next line uses kContentInsetBottom.
    EXPECT_EQ(inner.origin.y, 24.0f);
    EXPECT_EQ(area.size.height, footer.origin.y + footer.size.height + 24);
    EXPECT_NE(area.size.height, 452.0f);

    const std::optional<Capture> picture = Capture::of(content->widget());
    ASSERT_TRUE(picture);
    // Brand mark 40 × 40 lampYellow at (26, 24).
    EXPECT_TRUE(near(picture->at(28, 44), rgb(WharfTheme::lampYellow), 2));
    EXPECT_TRUE(near(picture->at(64, 44), rgb(WharfTheme::lampYellow), 2));
    EXPECT_TRUE(near(picture->at(67, 44), rgb(WharfTheme::windowBackground), 2));
    // Defaults: strict off (off track), prediction and learning on (lamp track).
    const auto track = [&](WharfToggle* toggle) {
        const graphene_rect_t where = probe::bounds_in(toggle->widget(), content->widget());
        // The track is sampled at a different x depending on whether the switch is on, at y 13.
        return picture->at(static_cast<int>(where.origin.x) + (toggle->is_on() ? 6 : 38),
                           static_cast<int>(where.origin.y) + 13);
    };
    EXPECT_TRUE(near(track(controller_->strictPrivacyToggle()), rgb(WharfTheme::toggleOffTrack), 2));
    EXPECT_TRUE(near(track(controller_->predictionToggle()), rgb(WharfTheme::lampYellow), 2));
    EXPECT_TRUE(near(track(controller_->learningToggle()), rgb(WharfTheme::lampYellow), 2));
    // The switches sit 16 px in from the card's right edge, the card 26 px in from the window's.
    const graphene_rect_t strict = probe::bounds_in(controller_->strictPrivacyToggle()->widget(), content->widget());
    EXPECT_EQ(strict.origin.x + strict.size.width, 468.0f - 26 - 16);
    // Two divider rules across the card between the rows.
    const graphene_rect_t card = probe::bounds_in(testing::nth_child(column, 1), content->widget());
    int rules = 0;
    // The scan keeps 3 px away from the card's edges, and x + 17 is just inside the rows' 16 px
    // side inset, where the hairlines start.
    for (int y = static_cast<int>(card.origin.y) + 3; y < card.origin.y + card.size.height - 3; ++y) {
        if (near(picture->at(static_cast<int>(card.origin.x) + 17, y), rgb(WharfTheme::divider), 1)) ++rules;
    }
    EXPECT_EQ(rules, 2);
    // The document icon is drawn in lampYellow.
    const std::optional<Capture> icon = Capture::of(controller_->settingsPathIcon());
    ASSERT_TRUE(icon);
    // The pixel least like the path field's background should be the icon's ink.
    EXPECT_TRUE(near(icon->farthest_from(rgb(WharfTheme::pathField), 0, 0, icon->width(), icon->height()),
                     rgb(WharfTheme::lampYellow), 6));
    // The primary button's lampYellow at the footer's left.
    const graphene_rect_t button = probe::bounds_in(testing::button_titled(window_, "打开设置文件"), content->widget());
    EXPECT_EQ(button.origin.x, 26.0f);
    EXPECT_TRUE(near(picture->at(static_cast<int>(button.origin.x) + 6, static_cast<int>(button.origin.y) + 18),
                     rgb(WharfTheme::lampYellow), 2));
}

TEST_F(PreferencesWindowTest, ShowsTheFileAsItReadsWithoutWritingIt) {
    struct Case {
        const char* file;  // nullptr: no file
        std::vector<bool> shown;  // strict, prediction, learning, learning enabled
    };
    // For a file whose values are strings or numbers, every key falls back to its default; strict
    // privacy set to true shows learning off and disabled even though the file has it on; learning
    // set to false stays enabled while strict privacy is off.
    const std::vector<Case> cases = {
        {nullptr, {false, true, true, true}},
        {"{}", {false, true, true, true}},
        {R"({"strict_privacy_mode":"true","enable_prediction":"no","enable_user_learning":1})", {false, true, true, true}},
        {R"({"strict_privacy_mode":true,"enable_prediction":false,"enable_user_learning":true})",
         {true, false, false, false}},
        {R"({"strict_privacy_mode":false,"enable_prediction":true,"enable_user_learning":false})",
         {false, true, false, true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file ? c.file : "no file");
        // The old controller goes first, so its window is destroyed before the directory it showed
        // is removed.
        controller_.reset();
        fs::remove_all(fakes_.settings.supportDirectory());
        if (c.file) writeSettings(c.file);
        open();
        EXPECT_EQ(shown(), c.shown);
        EXPECT_EQ(learningLabelsFaint(), !c.shown[3]);
        if (c.file) {
            // Compared byte for byte: filling the switches must not rewrite an existing file.
            EXPECT_EQ(fileText(), c.file) << "reading wrote the file";
        } else {
            // A missing file is created, with the store's defaults, before the switches are filled.
            EXPECT_EQ(file()["enable_user_learning"], true);
        }
        // Empty because open() cleared the log and reading the file posts nothing.
        EXPECT_TRUE(fakes_.log.take().empty());
    }
    // The whole path as text and tip, shortened in the middle when it does not fit.
    controller_.reset();
    // A long nested folder makes the path far wider than the 468 px window allows, so the label's
    // layout has to be ellipsized.
    fakes_.locations.nested = "a folder with a rather long name/and another one below it/and a third";
    open();
    const std::string path = fakes_.settings.settingsURL().string();
    EXPECT_EQ(gtk_label_get_text(controller_->settingsPathLabel()), path);
    EXPECT_EQ(std::string(gtk_widget_get_tooltip_text(GTK_WIDGET(controller_->settingsPathLabel()))), path);
    EXPECT_EQ(gtk_label_get_ellipsize(controller_->settingsPathLabel()), PANGO_ELLIPSIZE_MIDDLE);
    EXPECT_TRUE(pango_layout_is_ellipsized(gtk_label_get_layout(controller_->settingsPathLabel())));
}

TEST_F(PreferencesWindowTest, ClicksWriteAllThreeKeysAndAnnounceEachSuccessfulChange) {
    writeSettings(R"({"enable_prediction":true,"enable_user_learning":true,"strict_privacy_mode":false,"theme":"ink"})");
    open();
    struct Step {
        const char* what;
        WharfToggle* (InkleafPreferencesWindowController::*toggle)() const noexcept;
        bool strict, prediction, learning;  // the file afterwards
        std::vector<bool> shown;
        std::vector<std::string> calls;
    };
    // The steps run in order on one window, and each one starts from the file left by the step
    // before it.
    const std::vector<Step> steps = {
        {"strict privacy on", &InkleafPreferencesWindowController::strictPrivacyToggle, true, true, false,
         {true, true, false, false}, {kPosted}},
        {"learning while strict: ignored", &InkleafPreferencesWindowController::learningToggle, true, true, false,
         {true, true, false, false}, {}},
        {"strict privacy off: learning stays off", &InkleafPreferencesWindowController::strictPrivacyToggle, false,
         true, false, {false, true, false, true}, {kPosted}},
        {"prediction off", &InkleafPreferencesWindowController::predictionToggle, false, false, false,
         {false, false, false, true}, {kPosted}},
        {"learning on", &InkleafPreferencesWindowController::learningToggle, false, false, true,
         {false, false, true, true}, {kPosted}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        const std::string before = fileText();
        // Calls the step's accessor through its member pointer to get the switch to click.
        click((controller_.get()->*step.toggle)());
        EXPECT_EQ(fakes_.log.take(), step.calls);
        EXPECT_EQ(shown(), step.shown);
        EXPECT_EQ(learningLabelsFaint(), !step.shown[3]);
        if (step.calls.empty()) {
            EXPECT_EQ(fileText(), before) << "an ignored click wrote the file";
            continue;
        }
        const SettingsObject now = file();
        EXPECT_EQ(now["strict_privacy_mode"], step.strict);
        EXPECT_EQ(now["enable_prediction"], step.prediction);
        EXPECT_EQ(now["enable_user_learning"], step.learning);
        // The file also holds a key the window never reads, and it must survive every write.
        EXPECT_EQ(now["theme"], "ink") << "a key the window does not know was lost";
    }
}

TEST_F(PreferencesWindowTest, AFileWithStringsGetsAllThreeKeysAsBooleansOnTheFirstClick) {
    writeSettings(R"({"strict_privacy_mode":"on","enable_prediction":"yes"})");
    open();
    // The strings fall back to strict off and prediction on, so the click turns prediction off;
    // learning keeps its default of on and is written as true because strict privacy is off.
    click(controller_->predictionToggle());
    EXPECT_EQ(fakes_.log.take(), std::vector<std::string>{kPosted});
    EXPECT_EQ(file(), SettingsObject::parse(
                          R"({"strict_privacy_mode":false,"enable_prediction":false,"enable_user_learning":true})"));
}

TEST_F(PreferencesWindowTest, AFailedWriteAlertsPostsNothingAndShowsTheFileNotTheClick) {
    writeSettings(R"({"enable_prediction":true,"enable_user_learning":true,"strict_privacy_mode":false})");
    open();
    // A folder in the way of the temporary file: the store cannot write, even as root.
    const fs::path blocker = fakes_.settings.supportDirectory() / "settings.json.tmp";
    // A directory where the store writes its temporary file makes the write fail without changing
    // the real file.
    fs::create_directories(blocker / "inside");
    const std::string before = fileText();
    click(controller_->strictPrivacyToggle());
    EXPECT_EQ(fakes_.log.take(), (std::vector<std::string>{"app.activate(ignoringOtherApps=true)", kAlertUpdateFailed}));
    // The switches show the file again, so strict privacy reads off although it was clicked on.
    EXPECT_EQ(shown(), (std::vector<bool>{false, true, true, true}));
    EXPECT_EQ(fileText(), before);
}

TEST_F(PreferencesWindowTest, TheButtonsReloadAndPostEveryTimeAndOpenTheFile) {
    open();
    GtkWidget* reload = testing::button_titled(window_, "重新载入");
    const std::string before = fileText();
    probe::Pointer::click(reload, 20, 18);
    probe::Pointer::click(reload, 20, 18);
    // Each reload posts, even with the file unchanged and nothing else written.
    EXPECT_EQ(fakes_.log.take(), (std::vector<std::string>{kPosted, kPosted})) << "an unchanged file still posts";
    EXPECT_EQ(fileText(), before);
    // An edit by hand shows at the next reload.
    writeSettings(R"({"strict_privacy_mode":true})");
    probe::Pointer::click(reload, 20, 18);
    // Only strict privacy is in the edited file: prediction falls back to on, and learning is
    // shown off and disabled.
    EXPECT_EQ(shown(), (std::vector<bool>{true, true, false, false}));

    probe::Pointer::click(testing::button_titled(window_, "打开设置文件"), 20, 18);
    // The first entry is the post from the third reload, which had not been taken yet.
    EXPECT_EQ(fakes_.log.take(),
              (std::vector<std::string>{kPosted, "workspace.openFile(" + fakes_.settings.settingsURL().string() + ")"}));
}

TEST_F(PreferencesWindowTest, OpeningTheFileWhenItCannotBeMadeAlertsAndOpensNothing) {
    open();
    fs::remove_all(fakes_.settings.supportDirectory());
    // A regular file where the support directory belongs means ensureSettingsFile cannot create
    // the settings file.
    std::ofstream(fakes_.settings.supportDirectory()) << "a file where the folder belongs";
    probe::Pointer::click(testing::button_titled(window_, "打开设置文件"), 20, 18);
    EXPECT_EQ(fakes_.log.take(),
              (std::vector<std::string>{"app.activate(ignoringOtherApps=true)", "alert(无法创建设置文件。)"}));
}

TEST_F(PreferencesWindowTest, ShowingAgainBringsBackTheSameWindowCentredAndReRead) {
    open();
    EXPECT_TRUE(testing::is_centred(window_));
    // Closing hides the window; the controller keeps it for the next showing.
    gtk_window_close(window_);
    ASSERT_TRUE(probe::run_until([&] { return !gtk_widget_get_visible(GTK_WIDGET(window_)); }));
    writeSettings(R"({"enable_prediction":false})");
    controller_->showPreferences();
    testing::await_shown(window_);
    EXPECT_EQ(controller_->window(), window_);
    EXPECT_TRUE(testing::is_centred(window_));
    EXPECT_EQ(shown(), (std::vector<bool>{false, false, true, true}));
    // Showing again activates the application and re-reads the file, but writes and posts nothing.
    EXPECT_EQ(fakes_.log.take(), std::vector<std::string>{"app.activate(ignoringOtherApps=true)"});
}

}  // namespace
}  // namespace inkleaf::windows
