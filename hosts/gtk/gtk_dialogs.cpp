#include "gtk_dialogs.h"

#include <gtk/gtk.h>

#include <cstdio>
#include <memory>
#include <utility>

namespace inkleaf::gtk_host {
namespace {

// One alert's wait: the nested loop, and whether the window has already answered (a
// response can come before the loop runs, e.g. when the window is closed while presenting).
struct AlertWait {
    GMainLoop* loop = nullptr;
    bool answered = false;
    bool destroyed = false;
};

void finishAlertWait(AlertWait* wait) {
    wait->answered = true;
    if (g_main_loop_is_running(wait->loop)) g_main_loop_quit(wait->loop);
}

void alertAnswered(GtkDialog*, int, gpointer data) { finishAlertWait(static_cast<AlertWait*>(data)); }

// A window that is gone from the screen without an answer (hidden, or destroyed by other code)
// can no longer be answered: the wait ends with it rather than lasting for ever.
void alertHidden(GtkWidget*, gpointer data) { finishAlertWait(static_cast<AlertWait*>(data)); }

void alertDestroyed(GtkWidget*, gpointer data) {
    auto* wait = static_cast<AlertWait*>(data);
    wait->destroyed = true;
    finishAlertWait(wait);
}

// The process's window the user is working in (the preferences window, say), or null: the alert
// is kept above it and centred on it.
GtkWindow* activeWindow() {
    GListModel* toplevels = gtk_window_get_toplevels();
    GtkWindow* active = nullptr;
    for (guint i = 0; active == nullptr && i < g_list_model_get_n_items(toplevels); ++i) {
        auto* window = static_cast<GtkWindow*>(g_list_model_get_item(toplevels, i));
        if (gtk_widget_get_visible(GTK_WIDGET(window)) && gtk_window_is_active(window)) active = window;
        g_object_unref(window);
    }
    return active;
}

using SaveCompletion = std::function<void(const platform::SavePanelResult&)>;

// Runs `completion` with `result` from the default main context's next turn, so a caller
// never meets it inside its own call (nor inside a GTK signal emission).
void completeLater(SaveCompletion completion, platform::SavePanelResult result) {
    struct Pending {
        SaveCompletion completion;
        platform::SavePanelResult result;
    };
    auto* pending = new Pending{std::move(completion), std::move(result)};
    g_idle_add_full(
        G_PRIORITY_DEFAULT_IDLE,
        [](gpointer data) -> gboolean {
            const std::unique_ptr<Pending> owned(static_cast<Pending*>(data));
            if (owned->completion) owned->completion(owned->result);
            return G_SOURCE_REMOVE;
        },
        pending, nullptr);
}

// An open save dialog and the completion it owes. Owned by itself: freed once answered.
struct OpenSavePanel {
    GtkFileChooserNative* chooser = nullptr;
    SaveCompletion completion;
};

platform::SavePanelResult readAnswer(GtkFileChooserNative* chooser, int response) {
    platform::SavePanelResult result;
    if (response != GTK_RESPONSE_ACCEPT) return result;
    GFile* file = gtk_file_chooser_get_file(GTK_FILE_CHOOSER(chooser));
    if (file == nullptr) return result;
    char* path = g_file_get_path(file);  // null for a place without a local path
    if (path != nullptr) {
        result.response = platform::ModalResponse::ok;
        result.path = std::filesystem::path(path);
        g_free(path);
    }
    g_object_unref(file);
    return result;
}

void savePanelAnswered(GtkNativeDialog* dialog, int response, gpointer data) {
    std::unique_ptr<OpenSavePanel> panel(static_cast<OpenSavePanel*>(data));
    platform::SavePanelResult result = readAnswer(panel->chooser, response);
    g_signal_handlers_disconnect_by_data(dialog, data);
    gtk_native_dialog_destroy(dialog);
    g_object_unref(panel->chooser);
    completeLater(std::move(panel->completion), std::move(result));
}

}  // namespace

std::filesystem::path defaultSaveFolder() {
    const char* documents = g_get_user_special_dir(G_USER_DIRECTORY_DOCUMENTS);
    if (documents != nullptr && g_file_test(documents, G_FILE_TEST_IS_DIR)) return documents;
    return g_get_home_dir();
}

void GtkAlertPresenter::runModalAlert(const std::string& message) {
    if (!session_.hasDisplay()) {
        // Nobody can see a window; the message still reaches whoever reads the log.
        std::fprintf(stderr, "inkleaf: %s\n", message.c_str());
        return;
    }
    GtkWidget* dialog = gtk_message_dialog_new(activeWindow(), GTK_DIALOG_MODAL, GTK_MESSAGE_INFO, GTK_BUTTONS_OK,
                                               "%s", message.c_str());
    // No reference of our own: GTK's reference on its toplevel is the only one, so a window
    // destroyed by other code emits "destroy" at once (an extra reference would hold the signal
    // back until it is dropped, and the wait would never hear of it).
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);

    AlertWait wait;
    wait.loop = g_main_loop_new(nullptr, FALSE);  // the default context: IBus keeps being served
    g_signal_connect(dialog, "response", G_CALLBACK(alertAnswered), &wait);
    g_signal_connect(dialog, "hide", G_CALLBACK(alertHidden), &wait);
    g_signal_connect(dialog, "destroy", G_CALLBACK(alertDestroyed), &wait);
    gtk_window_present(GTK_WINDOW(dialog));
    if (!wait.answered) g_main_loop_run(wait.loop);

    if (!wait.destroyed) {
        g_signal_handlers_disconnect_by_data(dialog, &wait);
        gtk_window_destroy(GTK_WINDOW(dialog));
    }
    g_main_loop_unref(wait.loop);
}

void GtkSavePanelService::beginSavePanel(const std::string& proposedFileName, SaveCompletion completion) {
    if (!session_.hasDisplay()) {
        completeLater(std::move(completion), platform::SavePanelResult{});
        return;
    }
    // No title and no filter: the proposed name and a folder the user knows.
    GtkFileChooserNative* chooser =
        gtk_file_chooser_native_new(nullptr, nullptr, GTK_FILE_CHOOSER_ACTION_SAVE, nullptr, nullptr);
    if (!startingFolder_.empty()) {
        GFile* folder = g_file_new_for_path(startingFolder_.c_str());
        gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(chooser), folder, nullptr);
        g_object_unref(folder);
    }
    gtk_file_chooser_set_current_name(GTK_FILE_CHOOSER(chooser), proposedFileName.c_str());
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser), FALSE);
    auto* panel = new OpenSavePanel{chooser, std::move(completion)};
    g_signal_connect(chooser, "response", G_CALLBACK(savePanelAnswered), panel);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
}

}  // namespace inkleaf::gtk_host
