// inkleaf: the input method as IBus runs it (the daemon starts it with "--ibus").
#include <glib-unix.h>
#include <ibus.h>

#include <csignal>
#include <memory>
#include <string>
#include <vector>

#include "engine_bridge.h"
#include "glib_application.h"
#include "host_fallbacks.h"
#include "ibus_engine.h"
#include "ibus_server.h"
#include "in_process_notification_center.h"
#include "input_controller.h"
#include "linux_clock.h"
#include "linux_file_locations.h"
#include "settings_store.h"
#include "startup.h"

#if INKLEAF_WITH_GTK
#include "gtk_dialogs.h"
#include "gtk_session.h"
#include "gtk_window_presenter.h"
#include "gtk_workspace.h"
#endif

namespace {

using namespace inkleaf;

class IbusStartupPlatform : public StartupPlatform {
public:
    IbusStartupPlatform(ibus_host::GLibApplication& application, platform::WindowPresenter& windows)
        : application_(application), windows_(windows) {}

    platform::Application& application() override { return application_; }
    platform::WindowPresenter& windows() override { return windows_; }

    // IBus has no connection name of its own: the component's bus name is the
    // registration, and it is the bundle identifier.
    std::unique_ptr<platform::InputMethodServer> makeInputMethodServer(std::string_view,
                                                                      std::string_view bundleIdentifier) override {
        return ibus_host::IbusInputMethodServer::connect(bundleIdentifier, [this] { shutDown(); });
    }

    // The daemon went away or the process is asked to end: every controller closes
    // while the services still exist, then the loop ends and with it the process.
    void shutDown() {
        ibus_host::closeAllEngines();
        application_.quit();
    }

private:
    ibus_host::GLibApplication& application_;
    platform::WindowPresenter& windows_;
};

gboolean onTerminate(gpointer platform) {
    static_cast<IbusStartupPlatform*>(platform)->shutDown();
    return G_SOURCE_REMOVE;
}

}  // namespace

int main(int argc, char** argv) {
#if INKLEAF_WITH_GTK
    // Before IBus starts its threads: GTK's start changes the process environment so
    // that this process's own windows never type into this input method.
    const gtk_host::GtkSession& gtk = gtk_host::GtkSession::start();
#endif
    ibus_init();
    const std::vector<std::string> arguments(argv, argv + argc);

    linux_host::LinuxFileLocations locations;
    linux_host::LinuxClock clock;
    InkleafSettingsStore settings(locations);
    InProcessNotificationCenter notifications;
    ibus_host::GLibApplication application;
#if INKLEAF_WITH_GTK
    // Without a display these fall back on their own: alerts go to standard error, a save
    // panel ends cancelled, no window is shown.
    gtk_host::GtkAlertPresenter alerts(gtk);
    gtk_host::GtkSavePanelService savePanels(gtk);
    gtk_host::GtkWorkspace workspace(gtk);
    gtk_host::GtkWindowPresenter windows(
        gtk, inkleaf::windows::WindowServices{settings, notifications, application, alerts, workspace});
#else
    ibus_host::StderrAlertPresenter alerts;
    ibus_host::CancelledSavePanelService savePanels(application);
    ibus_host::DesktopWorkspace workspace;
    ibus_host::NoWindowPresenter windows;
#endif
    const ControllerServices services{settings, EngineLibrary::linked(), notifications, application, alerts,
                                      savePanels, workspace, windows, clock};
    ibus_host::setEngineServices(&services);

    IbusStartupPlatform platform(application, windows);
    g_unix_signal_add(SIGTERM, onTerminate, &platform);
    g_unix_signal_add(SIGINT, onTerminate, &platform);
    const int status = runInkleaf(arguments, platform);
    // Engines that came after the loop ended (none should) must not outlive the services.
    ibus_host::closeAllEngines();
    ibus_host::setEngineServices(nullptr);
    return status;
}
