// What the two window controllers reach the rest of the application through, and the calls
// they share: their action groups, and bringing a window up in the middle of the screen.
#pragma once

#include <gio/gio.h>
#include <gtk/gtk.h>

#include <functional>
#include <initializer_list>
#include <string_view>
#include <utility>

#include "application.h"
#include "dialogs.h"
#include "notification_center.h"
#include "settings_store.h"
#include "workspace.h"

namespace inkleaf::windows {

// Every service must outlive the controllers made with it.
struct WindowServices {
    const InkleafSettingsStore& settings;
    platform::NotificationCenter& notifications;
    platform::Application& application;
    platform::AlertPresenter& alerts;
    platform::Workspace& workspace;
};

// A new action group with one parameterless action per (name, handler); the footer buttons
// send their clicks to it. The handlers run on the main thread; detach_actions stops them.
GSimpleActionGroup* make_action_group(std::initializer_list<std::pair<std::string_view, std::function<void()>>> actions);
// Makes every action of the group do nothing from now on (its owner is going away while a
// button may still hold the group).
void detach_actions(GSimpleActionGroup* group);

// Shows the window (mapping it again after a close), centres it on its monitor and brings it
// to the front with the keyboard focus. Centring is done on X11, where a program may place its
// own windows; on Wayland the compositor places every window and GTK offers no call for it.
void present_centred(GtkWindow* window);

}  // namespace inkleaf::windows
