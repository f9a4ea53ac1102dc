#include "gtk_session.h"

#include <gtk/gtk.h>

namespace inkleaf::gtk_host {

struct GtkSessionStarter {
    static GtkSession* start();
};

GtkSession* GtkSessionStarter::start() {
    const char* user = g_getenv(kGtkImModuleVariable);
    std::optional<std::string> userImModule;
    if (user != nullptr) userImModule = user;
    // The variable outranks every setting, so it is the one lever that holds whatever the
    // user's environment says; GTK reads it each time a text field makes its input context.
    g_setenv(kGtkImModuleVariable, kSimpleImModule, TRUE);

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
