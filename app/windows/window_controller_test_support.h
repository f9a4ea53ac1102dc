// What the two window controllers' tests share: the services on a scratch settings folder and
// recording fakes, real clicks, and where a window sits on the screen.
#pragma once

#include <gtk/gtk.h>

#include <memory>
#include <string>
#include <vector>

#include "fakes.h"
#include "settings_store.h"
#include "window_services.h"
#include "x11_probe.h"

namespace inkleaf::windows::testing {

// The scratch folder, or a folder nested below it (a long settings path).
class NestedLocations : public platform::FileLocations {
public:
    explicit NestedLocations(const inkleaf::testing::ScratchFileLocations& scratch) : scratch_(scratch) {}
    std::filesystem::path userDataFolder() const override { return scratch_.userDataFolder() / nested; }
    std::optional<std::filesystem::path> resource(std::string_view name, std::string_view extension) const override {
        return scratch_.resource(name, extension);
    }
    std::optional<std::filesystem::path> sourceTreeTemplate() const override { return std::nullopt; }
    std::filesystem::path nested;

private:
    const inkleaf::testing::ScratchFileLocations& scratch_;
};

struct FakeServices {
    inkleaf::testing::ScratchFileLocations scratch;
    NestedLocations locations{scratch};
    InkleafSettingsStore settings{locations};
    inkleaf::testing::CallLog log;
    inkleaf::testing::FakeNotificationCenter notifications{log};
    inkleaf::testing::FakeApplication application{log};
    inkleaf::testing::FakeAlertPresenter alerts{log};
    inkleaf::testing::FakeWorkspace workspace{log};
    WindowServices services() { return WindowServices{settings, notifications, application, alerts, workspace}; }
};

// Waits until the window is on screen and has drawn.
void await_shown(GtkWindow* window);
// The footer button with this title.
GtkWidget* button_titled(GtkWindow* window, const char* title);
// Where the window's surface lies on the screen, and the screen's size.
struct Placement {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    int screen_width = 0;
    int screen_height = 0;
};
Placement placement(GtkWindow* window);
// Moves the window's surface to (x, y) on the screen, as a user's drag would.
void move_window(GtkWindow* window, int x, int y);
// The child of `parent` at `index` (0 is the first); null when there are fewer.
GtkWidget* nth_child(GtkWidget* parent, int index);
// True when the surface is centred on the screen (to the pixel).
bool is_centred(GtkWindow* window);

}  // namespace inkleaf::windows::testing
