// Renders the setup and preferences windows, as built, into PNG files for the README:
//   render_window_pictures OUTPUT_FOLDER
// Run it against a display (scripts/render-window-pictures.sh gives it a private X server). The
// settings live in a fixed scratch folder, so the pictures show the same path on every run.
#include <gtk/gtk.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "fakes.h"
#include "gtk_session.h"
#include "in_process_notification_center.h"
#include "onboarding_window_controller.h"
#include "preferences_window_controller.h"
#include "settings_store.h"

namespace {

namespace fs = std::filesystem;

// The settings folder the pictures show: always the same path.
class PictureLocations : public inkleaf::platform::FileLocations {
public:
    fs::path userDataFolder() const override { return "/tmp/inkleaf-pictures/home/you/.local/share"; }
    std::optional<fs::path> resource(std::string_view, std::string_view) const override { return std::nullopt; }
    std::optional<fs::path> sourceTreeTemplate() const override { return std::nullopt; }
};

// Turns the main loop long enough for the windows to draw a frame of their current state.
void settle() {
    for (int turn = 0; turn < 200; ++turn) {
        while (g_main_context_pending(nullptr)) g_main_context_iteration(nullptr, FALSE);
        g_usleep(5000);  // a tool, not a test: a short pause lets the frame clock tick
    }
}

bool save(GtkWindow* window, const fs::path& file) {
    GdkPaintable* paintable = gtk_widget_paintable_new(GTK_WIDGET(window));
    const double width = gdk_paintable_get_intrinsic_width(paintable);
    const double height = gdk_paintable_get_intrinsic_height(paintable);
    GtkSnapshot* snapshot = gtk_snapshot_new();
    gdk_paintable_snapshot(paintable, snapshot, width, height);
    GskRenderNode* node = gtk_snapshot_free_to_node(snapshot);
    bool saved = false;
    if (node != nullptr) {
        GskRenderer* renderer = gtk_native_get_renderer(GTK_NATIVE(window));
        const graphene_rect_t area = GRAPHENE_RECT_INIT(0, 0, static_cast<float>(width), static_cast<float>(height));
        GdkTexture* texture = gsk_renderer_render_texture(renderer, node, &area);
        saved = gdk_texture_save_to_png(texture, file.c_str());
        g_object_unref(texture);
        gsk_render_node_unref(node);
    }
    g_object_unref(paintable);
    std::printf("%s %s (%.0f x %.0f)\n", saved ? "wrote" : "could not write", file.c_str(), width, height);
    return saved;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: render_window_pictures OUTPUT_FOLDER\n");
        return 2;
    }
    const fs::path output = argv[1];
    fs::remove_all("/tmp/inkleaf-pictures");
    const inkleaf::gtk_host::GtkSession& session = inkleaf::gtk_host::GtkSession::start();
    if (!session.hasDisplay()) {
        std::fprintf(stderr, "render_window_pictures: no display\n");
        return 1;
    }
    PictureLocations locations;
    inkleaf::InkleafSettingsStore settings(locations);
    inkleaf::InProcessNotificationCenter notifications;
    inkleaf::testing::CallLog log;
    inkleaf::testing::FakeApplication application(log);
    inkleaf::testing::FakeAlertPresenter alerts(log);
    inkleaf::testing::FakeWorkspace workspace(log);
    const inkleaf::windows::WindowServices services{settings, notifications, application, alerts, workspace};

    fs::create_directories(output);
    bool ok = true;
    {
        inkleaf::windows::InkleafOnboardingWindowController onboarding(services);
        onboarding.showOnboarding();
        settle();
        ok = save(onboarding.window(), output / "setup-window.png") && ok;
    }
    {
        inkleaf::windows::InkleafPreferencesWindowController preferences(services);
        preferences.showPreferences();
        settle();
        ok = save(preferences.window(), output / "preferences-window.png") && ok;
    }
    fs::remove_all("/tmp/inkleaf-pictures");
    return ok ? 0 : 1;
}
