/*
 * Opens files and settings panes by starting other programs through GIO. openFile asks GIO for the
 * default handler of the file's type and launches it with the file. openSettingsPane walks the
 * pane's launcher list, calling launch on each until one starts. Both paths build their context
 * with makeLaunchContext, which applies the user environment taken from the shared session. Both
 * pass GIO's result and error to reportLaunch, which logs a failure and frees the error.
 */
#include "gtk_workspace.h"

#include <gio/gdesktopappinfo.h>
#include <gtk/gtk.h>

#include <memory>

namespace inkleaf::gtk_host {
namespace {

// A GObject reference released when it goes out of scope.
template <typename T>
struct Unref {
    void operator()(T* object) const {
        if (object != nullptr) g_object_unref(object);
    }
};
template <typename T>
using Ref = std::unique_ptr<T, Unref<T>>;

// Failures are not the user's business here (the caller decides what to say), but a
// developer running the program from a terminal gets the reason.
bool reportLaunch(gboolean launched, GError* error, const char* what) {
    if (!launched && error != nullptr) {
        g_debug("inkleaf: could not open %s: %s", what, error->message);
    }
    // The error is freed on every path, success or failure, so callers hand it over here and never
    // free it themselves.
    if (error != nullptr) g_error_free(error);
    return launched != FALSE;
}

}  // namespace

PaneLaunchers defaultPaneLaunchers() {
    using Kind = PaneLauncher::Kind;
    return PaneLaunchers{
        {
            {Kind::desktopEntry, {"gnome-keyboard-panel.desktop"}},
            {Kind::desktopEntry, {"kcm_keyboard.desktop"}},
            {Kind::program, {"gnome-control-center", "keyboard"}},
        },
        {
            {Kind::desktopEntry, {"org.freedesktop.IBus.Setup.desktop"}},
            {Kind::desktopEntry, {"ibus-setup.desktop"}},
            {Kind::program, {"ibus-setup"}},
        },
    };
}

GAppLaunchContext* GtkWorkspace::makeLaunchContext() const {
    GAppLaunchContext* context = nullptr;
    // Without a display, GDK's default display is never consulted and a bare context is made
    // instead.
    GdkDisplay* display = session_.hasDisplay() ? gdk_display_get_default() : nullptr;
    if (display != nullptr) {
        context = G_APP_LAUNCH_CONTEXT(gdk_display_get_app_launch_context(display));
    } else {
        context = g_app_launch_context_new();
    }
    // Both kinds of context get the user's environment from the session, so the launched program
    // sees the user's variables, such as GTK_IM_MODULE, and not this process's own.
    session_.restoreUserEnvironment(context);
    return context;
}

bool GtkWorkspace::openFile(const std::filesystem::path& file) {
    Ref<GFile> location(g_file_new_for_path(file.c_str()));
    GError* error = nullptr;
    Ref<GAppInfo> handler(g_file_query_default_handler(location.get(), nullptr, &error));
    // When the file's type has no associated application, this returns false before any context is
    // made; error carries GIO's reason.
    if (!handler) return reportLaunch(FALSE, error, file.c_str());
    Ref<GAppLaunchContext> context(makeLaunchContext());
    // The list lives on the stack and the GFile stays owned by location, so nothing from the
    // launch needs freeing here.
    GList files{location.get(), nullptr, nullptr};
    const gboolean launched = g_app_info_launch(handler.get(), &files, context.get(), &error);
    return reportLaunch(launched, error, file.c_str());
}

bool GtkWorkspace::openSettingsPane(platform::SettingsPane pane) {
    // Any pane other than keyboardInputSources uses the input-method list.
    const std::vector<PaneLauncher>& candidates = pane == platform::SettingsPane::keyboardInputSources
                                                      ? launchers_.keyboardInputSources
                                                      : launchers_.inputMethodPreferences;
    for (const PaneLauncher& launcher : candidates) {
        // The first launcher that starts wins and the rest are never tried: with
        // gnome-keyboard-panel.desktop installed, the KDE entry and the command do not run.
        if (launch(launcher)) return true;
    }
    return false;
}

bool GtkWorkspace::launch(const PaneLauncher& launcher) const {
    // An empty launcher counts as a failure, so the caller's loop moves on to the next one.
    if (launcher.words.empty()) return false;
    const char* what = launcher.words.front().c_str();
    GError* error = nullptr;
    if (launcher.kind == PaneLauncher::Kind::desktopEntry) {
        // Null when no entry has this id, or its TryExec program is missing.
        Ref<GDesktopAppInfo> entry(g_desktop_app_info_new(what));
        if (!entry) return false;
        Ref<GAppLaunchContext> context(makeLaunchContext());
        const gboolean launched = g_app_info_launch(G_APP_INFO(entry.get()), nullptr, context.get(), &error);
        return reportLaunch(launched, error, what);
    }
    std::vector<char*> argv;
    // The pointers borrow launcher's strings, which outlive the spawn; the const_cast only
    // satisfies GLib's char** parameter.
    for (const std::string& word : launcher.words) argv.push_back(const_cast<char*>(word.c_str()));
    argv.push_back(nullptr);
    char** environment = session_.userEnvironment();
    // Not reaped here: GLib runs the program through an intermediate child that exits at
    // once, so no zombie stays behind.
    const gboolean launched = g_spawn_async(nullptr, argv.data(), environment, G_SPAWN_SEARCH_PATH, nullptr,
                                            nullptr, nullptr, &error);
    // The session's environment vector is released once the spawn has copied what it needs.
    g_strfreev(environment);
    return reportLaunch(launched, error, what);
}

}  // namespace inkleaf::gtk_host
