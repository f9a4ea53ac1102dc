#include "gtk_session.h"

#include <gtk/gtk.h>

namespace inkleaf::gtk_host {

struct GtkSessionStarter {
    static GtkSession* start();
};

namespace {

// The program's name when its command line cannot be read: the installed executable's.
constexpr const char* kFallbackProgramName = "inkleaf";

// GTK 4 starts without the command line, so unlike a GLib program that parses its options it
// never names the program. Without a name, the save dialog records the chosen file in the
// recently used list with an empty command, and GLib then asserts while writing that list out.
// The name is the one GLib would have taken: the last component of the command's first word.
void nameTheProgram() {
    if (g_get_prgname() != nullptr) return;
    gchar* commandLine = nullptr;
    gsize length = 0;
    // The words are separated by NULs: read as a string, the buffer is the first word alone.
    if (!g_file_get_contents("/proc/self/cmdline", &commandLine, &length, nullptr) || length == 0 ||
        commandLine[0] == '\0') {
        g_free(commandLine);
        g_set_prgname(kFallbackProgramName);
        return;
    }
    gchar* name = g_path_get_basename(commandLine);
    g_set_prgname(name);
    g_free(name);
    g_free(commandLine);
}

}  // namespace

GtkSession* GtkSessionStarter::start() {
    const char* user = g_getenv(kGtkImModuleVariable);
    std::optional<std::string> userImModule;
    if (user != nullptr) userImModule = user;
    // The variable outranks every setting, so it is the one lever that holds whatever the
    // user's environment says; GTK reads it each time a text field makes its input context.
    g_setenv(kGtkImModuleVariable, kSimpleImModule, TRUE);

    nameTheProgram();
    // The name the desktop shows for this process's windows and files it records (the save
    // dialog adds the chosen file to the recently used list under it).
    if (g_get_application_name() == g_get_prgname()) g_set_application_name("墨笺拼音");
    const bool hasDisplay = gtk_init_check();
    if (hasDisplay) {
        // Also the setting, for any display opened later that ignores the variable.
        GtkSettings* settings = gtk_settings_get_default();
        if (settings != nullptr) g_object_set(settings, "gtk-im-module", kSimpleImModule, nullptr);
    }
    return new GtkSession(hasDisplay, std::move(userImModule));
}

const GtkSession& GtkSession::start() {
    // Made once and kept for the life of the process, like GTK's own state.
    static GtkSession* const session = GtkSessionStarter::start();
    return *session;
}

void GtkSession::restoreUserEnvironment(GAppLaunchContext* context) const {
    if (context == nullptr) return;
    if (userImModule_) {
        g_app_launch_context_setenv(context, kGtkImModuleVariable, userImModule_->c_str());
    } else {
        g_app_launch_context_unsetenv(context, kGtkImModuleVariable);
    }
}

char** GtkSession::userEnvironment() const {
    char** environment = g_get_environ();
    if (userImModule_) {
        return g_environ_setenv(environment, kGtkImModuleVariable, userImModule_->c_str(), TRUE);
    }
    return g_environ_unsetenv(environment, kGtkImModuleVariable);
}

}  // namespace inkleaf::gtk_host
