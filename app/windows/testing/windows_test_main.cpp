// The windows tests' main: GTK is started inside the run (not for --gtest_list_tests, which needs
// no display), and only on the X11 back end that the probes read pixels from.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
// After GoogleTest: Xlib defines macros (None, Bool) that GoogleTest's headers use as names.
#include <gdk/x11/gdkx.h>

#include <cstdio>
#include <cstdlib>

namespace {

class GtkEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        if (!gtk_init_check()) {
            std::fprintf(stderr, "GTK could not open a display: run the tests through scripts/with-xvfb.sh\n");
            std::exit(1);
        }
        if (!GDK_IS_X11_DISPLAY(gdk_display_get_default())) {
            std::fprintf(stderr, "the windows tests need GTK's X11 back end (GDK_BACKEND=x11)\n");
            std::exit(1);
        }
    }
};

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::AddGlobalTestEnvironment(new GtkEnvironment);
    return RUN_ALL_TESTS();
}
