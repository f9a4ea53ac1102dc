// GTK in a process that also serves the input method: the one start-up call, and what the
// GTK services need to know about it afterwards.
#pragma once

#include <gio/gio.h>

#include <optional>
#include <string>
#include <vector>

namespace inkleaf::gtk_host {

// The environment variable through which GTK picks the input method its text fields use.
inline constexpr const char* kGtkImModuleVariable = "GTK_IM_MODULE";
// GTK's built-in input method: plain keys and compose sequences, no input-method framework.
inline constexpr const char* kSimpleImModule = "gtk-im-context-simple";

class GtkSession {
public:
    // Prepares GTK for this process and opens the default display. Call it once, on the
    // main thread, before any other GTK call and before the input-method framework starts
    // its own threads (it changes the process environment). It gives GLib the program's name
    // when nothing has yet (GTK 4 no longer does). Later calls give the same session and change
    // nothing.
    //
    // This process is the input method. Its own windows (the setup and preferences windows,
    // alerts, the save dialog) must not hand their keys to the input-method framework, which
    // would send them straight back into this process while it waits for them; so GTK's text
    // input here uses its built-in simple method, whatever the user's environment chose.
    //
    // Never fails: when no display can be opened (a session without a desktop, DISPLAY and
    // WAYLAND_DISPLAY unset) the session has no display, GTK is left unused, and the GTK
    // services fall back as their headers say.
    static const GtkSession& start();

    bool hasDisplay() const { return hasDisplay_; }

    // Programs this process launches (a text editor, the desktop's settings) get the user's
    // own input-method choice back, not the one this process forced on itself.
    void restoreUserEnvironment(GAppLaunchContext* context) const;
    // The same as a complete environment for g_spawn; free with g_strfreev.
    char** userEnvironment() const;

    // The GTK_IM_MODULE value the process started with; nullopt when it was unset.
    const std::optional<std::string>& userImModule() const { return userImModule_; }

private:
    friend struct GtkSessionStarter;
    GtkSession(bool hasDisplay, std::optional<std::string> userImModule)
        : hasDisplay_(hasDisplay), userImModule_(std::move(userImModule)) {}

    bool hasDisplay_;
    std::optional<std::string> userImModule_;
};

}  // namespace inkleaf::gtk_host
