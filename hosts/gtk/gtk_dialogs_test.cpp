// The alert and the save dialog on a real X server, answered the way a user would.
#include "gtk_dialogs.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "gtk_test_support.h"

namespace inkleaf::gtk_host {
namespace {

using testing::XInput;
using namespace std::chrono_literals;

// The one visible alert window, or null.
GtkWindow* visibleAlert() {
    const std::vector<GtkWindow*> alerts = testing::toplevelsOfType(GTK_TYPE_MESSAGE_DIALOG);
    return alerts.empty() ? nullptr : alerts.back();
}

std::vector<GtkWidget*> buttonsOf(GtkWindow* window) {
    std::vector<GtkWidget*> buttons;
    for (GtkWidget* button : testing::descendantsOfType(GTK_WIDGET(window), GTK_TYPE_BUTTON)) {
        if (gtk_widget_is_visible(button)) buttons.push_back(button);
    }
    return buttons;
}

// Offers the visible alert to `step` every 20 ms until `step` answers true (it has acted on the
// alert). An alert still on screen a second after that is offered again: a synthetic click or key
// can reach the X server before the window is ready for it, and is then lost. After 10 s it gives
// up and destroys every alert so the waiting call returns.
class AlertDriver {
public:
    explicit AlertDriver(std::function<bool(GtkWindow*)> step) : step_(std::move(step)) {
        tick_ = g_timeout_add(20, &AlertDriver::onTick, this);
        watchdog_ = g_timeout_add_seconds(10, &AlertDriver::onWatchdog, this);
    }
    ~AlertDriver() {
        g_source_remove(tick_);
        g_source_remove(watchdog_);
    }
    bool timedOut() const { return timedOut_; }

private:
    static constexpr gint64 kRetryAfterMicroseconds = 1'000'000;

    static gboolean onTick(gpointer data) {
        auto* self = static_cast<AlertDriver*>(data);
        GtkWindow* alert = visibleAlert();
        if (alert == nullptr || !gtk_widget_get_mapped(GTK_WIDGET(alert))) return G_SOURCE_CONTINUE;
        const gint64 now = g_get_monotonic_time();
        if (self->actedAt_ != 0 && now - self->actedAt_ < kRetryAfterMicroseconds) return G_SOURCE_CONTINUE;
        if (self->step_(alert)) self->actedAt_ = now;
        return G_SOURCE_CONTINUE;
    }
    // Sweeps again every ten seconds: a wait that outlives the first sweep must not be left with
    // nothing on the loop to end it.
    static gboolean onWatchdog(gpointer data) {
        auto* self = static_cast<AlertDriver*>(data);
        self->timedOut_ = true;
        for (GtkWindow* alert : testing::toplevelsOfType(GTK_TYPE_MESSAGE_DIALOG, /*visibleOnly=*/false)) {
            gtk_window_destroy(alert);
        }
        return G_SOURCE_CONTINUE;
    }

    std::function<bool(GtkWindow*)> step_;
    guint tick_ = 0;
    guint watchdog_ = 0;
    gint64 actedAt_ = 0;
    bool timedOut_ = false;
};

TEST(GtkAlertPresenterTest, ShowsTheSentenceWithOneDefaultButtonUntilTheUserDismissesIt) {
    struct Case {
        const char* how;
        std::function<void(XInput&, GtkWindow*)> dismiss;
    };
    const std::vector<Case> cases = {
        {"click on the button", [](XInput& input, GtkWindow* alert) { input.click(buttonsOf(alert).front()); }},
        {"Enter (the default button)", [](XInput& input, GtkWindow*) { input.tapKey("Return"); }},
        {"Escape", [](XInput& input, GtkWindow*) { input.tapKey("Escape"); }},
        {"the window's close request", [](XInput&, GtkWindow* alert) { gtk_window_close(alert); }},
        // Gone unanswered: the wait must not outlive the window.
        {"the window destroyed by other code", [](XInput&, GtkWindow* alert) { gtk_window_destroy(alert); }},
        {"the window hidden by other code",
         [](XInput&, GtkWindow* alert) { gtk_widget_set_visible(GTK_WIDGET(alert), FALSE); }},
    };
    const GtkSession& session = GtkSession::start();
    ASSERT_TRUE(session.hasDisplay());
    GtkAlertPresenter alerts(session);
    XInput input;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        std::vector<std::string> texts;
        std::size_t buttonCount = 0;
        bool modal = false;
        bool dismissed = false;
        AlertDriver driver([&](GtkWindow* alert) {
            if (!gtk_window_is_active(alert)) return false;  // keys go to the focused window
            const std::vector<GtkWidget*> buttons = buttonsOf(alert);
            if (buttons.empty() || gtk_widget_get_width(buttons.front()) == 0) return false;  // not laid out yet
            texts = testing::labelTexts(GTK_WIDGET(alert));
            buttonCount = buttons.size();
            modal = gtk_window_get_modal(alert);
            dismissed = true;
            c.dismiss(input, alert);
            return true;
        });
        alerts.runModalAlert("无法更新设置。");
        EXPECT_FALSE(driver.timedOut());
        EXPECT_TRUE(dismissed) << "returned before the user answered";
        EXPECT_NE(std::find(texts.begin(), texts.end(), "无法更新设置。"), texts.end());
        EXPECT_EQ(buttonCount, 1u);
        EXPECT_TRUE(modal);
        testing::pumpPending();
        EXPECT_EQ(visibleAlert(), nullptr) << "the alert stays on screen";
    }
}

TEST(GtkAlertPresenterTest, KeepsTheRestOfTheProcessRunningWhileItWaits) {
    // The process also serves the input method on the same loop: other clients' requests
    // must still be answered while the user reads the alert.
    GtkAlertPresenter alerts(GtkSession::start());
    bool otherWorkRan = false;
    const guint otherWork = g_timeout_add(
        50,
        [](gpointer data) -> gboolean {
            *static_cast<bool*>(data) = true;
            return G_SOURCE_REMOVE;
        },
        &otherWorkRan);
    bool sawOtherWork = false;
    AlertDriver driver([&](GtkWindow* alert) {
        if (!otherWorkRan) return false;
        sawOtherWork = true;
        gtk_window_close(alert);
        return true;
    });
    alerts.runModalAlert("用户词库已导出。");
    EXPECT_FALSE(driver.timedOut());
    EXPECT_TRUE(sawOtherWork);
    if (!otherWorkRan) g_source_remove(otherWork);
}

// A scratch folder, removed afterwards.
class ScratchFolder {
public:
    ScratchFolder() {
        char pattern[] = "/tmp/inkleaf-save-XXXXXX";
        path_ = g_mkdtemp(pattern);
    }
    ~ScratchFolder() { std::filesystem::remove_all(path_); }
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

GtkWindow* visibleSaveDialog() {
    const std::vector<GtkWindow*> dialogs = testing::toplevelsOfType(GTK_TYPE_FILE_CHOOSER_DIALOG);
    return dialogs.empty() ? nullptr : dialogs.back();
}

TEST(GtkSavePanelServiceTest, ProposesTheFileNameAndAnswersLaterWithTheUsersChoice) {
    struct Case {
        const char* how;
        std::function<void(XInput&, GtkWindow*)> answer;
        std::string name;  // the file name the user leaves in the field
        platform::ModalResponse expected;
    };
    // The dialog's own buttons, pressed as a click would (keys and pointer positions are at the
    // mercy of a desktop without a window manager: the focus wanders, the chooser resizes).
    auto pressButtonFor = [](int response) {
        return [response](XInput&, GtkWindow* dialog) {
            GtkWidget* button = gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog), response);
            ASSERT_NE(button, nullptr);
            ASSERT_TRUE(gtk_widget_activate(button));
        };
    };
    const std::vector<Case> cases = {
        {"the save button", pressButtonFor(GTK_RESPONSE_ACCEPT), "ink-leaf-user-lexicon.tsv",
         platform::ModalResponse::ok},
        {"a name of the user's own, then the save button", pressButtonFor(GTK_RESPONSE_ACCEPT), "我的 词库.tsv",
         platform::ModalResponse::ok},
        {"the cancel button", pressButtonFor(GTK_RESPONSE_CANCEL), "", platform::ModalResponse::cancel},
        {"the window's close request", [](XInput&, GtkWindow* dialog) { gtk_window_close(dialog); }, "",
         platform::ModalResponse::cancel},
    };
    const GtkSession& session = GtkSession::start();
    ASSERT_TRUE(session.hasDisplay());
    XInput input;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        ScratchFolder folder;
        GtkSavePanelService panels(session, folder.path());
        int calls = 0;
        std::optional<platform::SavePanelResult> answer;
        panels.beginSavePanel("ink-leaf-user-lexicon.tsv", [&](const platform::SavePanelResult& result) {
            ++calls;
            answer = result;
        });
        EXPECT_EQ(calls, 0) << "answered inside the begin call";

        // The chooser settles (picks its starting folder) by the time it takes the focus.
        GtkWindow* dialog = nullptr;
        ASSERT_TRUE(testing::pumpUntil([&] {
            dialog = visibleSaveDialog();
            return dialog != nullptr && gtk_window_is_active(dialog);
        }));
        char* proposed = gtk_file_chooser_get_current_name(GTK_FILE_CHOOSER(dialog));
        EXPECT_STREQ(proposed, "ink-leaf-user-lexicon.tsv");
        g_free(proposed);
        EXPECT_EQ(gtk_file_chooser_get_action(GTK_FILE_CHOOSER(dialog)), GTK_FILE_CHOOSER_ACTION_SAVE);
        EXPECT_FALSE(gtk_window_get_modal(dialog));
        GFile* current = gtk_file_chooser_get_current_folder(GTK_FILE_CHOOSER(dialog));
        ASSERT_NE(current, nullptr);
        char* currentPath = g_file_get_path(current);
        EXPECT_EQ(std::filesystem::path(currentPath), folder.path()) << "starts in the given folder";
        g_free(currentPath);
        g_object_unref(current);
        if (!c.name.empty()) gtk_file_chooser_set_current_name(GTK_FILE_CHOOSER(dialog), c.name.c_str());
        testing::pumpPending();

        c.answer(input, dialog);
        ASSERT_TRUE(testing::pumpUntil([&] { return calls > 0; }, 15s));
        testing::pumpPending();
        EXPECT_EQ(calls, 1);
        EXPECT_EQ(answer->response, c.expected);
        if (c.expected == platform::ModalResponse::ok) {
            EXPECT_EQ(answer->path, folder.path() / c.name);
        } else {
            EXPECT_FALSE(answer->path.has_value());
        }
        EXPECT_EQ(visibleSaveDialog(), nullptr);
    }
}

TEST(GtkSavePanelServiceTest, EachPanelAnswersItsOwnCompletionEvenAfterTheServiceIsGone) {
    const GtkSession& session = GtkSession::start();
    std::vector<std::string> answers;
    {
        GtkSavePanelService panels(session);
        panels.beginSavePanel("first.tsv", [&](const platform::SavePanelResult&) { answers.push_back("first"); });
        panels.beginSavePanel("second.tsv", [&](const platform::SavePanelResult&) { answers.push_back("second"); });
    }
    std::vector<GtkWindow*> dialogs;
    ASSERT_TRUE(testing::pumpUntil([&] {
        dialogs = testing::toplevelsOfType(GTK_TYPE_FILE_CHOOSER_DIALOG);
        return dialogs.size() == 2;
    }));
    for (GtkWindow* dialog : dialogs) {
        char* name = gtk_file_chooser_get_current_name(GTK_FILE_CHOOSER(dialog));
        if (std::string(name) == "second.tsv") gtk_window_close(dialog);
        g_free(name);
    }
    ASSERT_TRUE(testing::pumpUntil([&] { return answers.size() == 1; }));
    EXPECT_EQ(answers, std::vector<std::string>{"second"});
    gtk_window_close(visibleSaveDialog());
    ASSERT_TRUE(testing::pumpUntil([&] { return answers.size() == 2; }));
    EXPECT_EQ(answers.back(), "first");
}

}  // namespace
}  // namespace inkleaf::gtk_host
