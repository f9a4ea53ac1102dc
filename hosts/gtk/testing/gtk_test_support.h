// What the GTK tests share: bounded waits on the main loop, finding windows and widgets,
// and real pointer and key events sent through the X server's test extension.
#pragma once

#include <gtk/gtk.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "main_loop_wait.h"

namespace inkleaf::gtk_host::testing {

using namespace std::chrono_literals;

// Turns the default main context until `done` holds; false when `limit` passed first.
inline bool pumpUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = 5s) {
    return inkleaf::testing::waitOnMainLoop(done, limit);
}
// Turns the default main context for pending work only (nothing blocks).
void pumpPending();

// The toplevel windows of type `type` (e.g. GTK_TYPE_MESSAGE_DIALOG), newest last: the visible
// ones, or all of them.
std::vector<GtkWindow*> toplevelsOfType(GType type, bool visibleOnly = true);
// Every descendant of `root` (in tree order) of type `type`.
std::vector<GtkWidget*> descendantsOfType(GtkWidget* root, GType type);
// The visible texts of every label below `root`, in tree order.
std::vector<std::string> labelTexts(GtkWidget* root);

// Real input through XTest, to the X server GTK is connected to. Each call flushes.
class XInput {
public:
    XInput();
    ~XInput();
    XInput(const XInput&) = delete;
    XInput& operator=(const XInput&) = delete;

    // The widget's centre (or the given point in its own coordinates) on the screen.
    bool screenPoint(GtkWidget* widget, double& x, double& y, const double* local = nullptr) const;
    void moveTo(double x, double y);
    // Moves to the widget's centre and presses and releases the primary button.
    bool click(GtkWidget* widget);
    void press();
    void release();
    // Presses and releases the key with this X keysym name ("Return", "Escape").
    void tapKey(const char* keysymName);

private:
    struct Display_;
    Display_* display_;
};

}  // namespace inkleaf::gtk_host::testing
