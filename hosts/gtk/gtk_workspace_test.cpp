// Opening files and settings panes through real desktop entries and programs, in a scratch
// desktop: its own applications folder, MIME associations and PATH, set up before GIO reads
// any of them. The launched stand-ins write what they were given to a log and exit.
#include "gtk_workspace.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "gtk_test_support.h"

namespace inkleaf::gtk_host {
namespace {

namespace fs = std::filesystem;

// The scratch desktop; made by main before anything reads the XDG folders.
struct ScratchDesktop {
    fs::path root;
    fs::path bin() const { return root / "bin"; }
    fs::path log() const { return root / "launches.log"; }
};
ScratchDesktop* desktop = nullptr;

void writeFile(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << text;
}

// The desktop entry `id`, running the stand-in program `program` with the file arguments.
void writeEntry(const std::string& id, const std::string& program, const std::string& extra = "") {
    writeFile(desktop->root / "data/applications" / id,
              "[Desktop Entry]\nType=Application\nName=" + program + "\nExec=" + (desktop->bin() / program).string() +
                  " %F\n" + extra);
}

// Installs the stand-in `name`: it logs its name, arguments and GTK_IM_MODULE, one line.
void installProgram(const std::string& name) {
    const fs::path path = desktop->bin() / name;
    // One write of the whole line, so the test never reads half of it.
    writeFile(path, "#!/bin/sh\nline='" + name + "'\nfor a in \"$@\"; do line=\"$line|$a\"; done\n"
                    "printf '%s|im=%s\\n' \"$line\" \"${GTK_IM_MODULE-unset}\" >> '" + desktop->log().string() + "'\n");
    fs::permissions(path, fs::perms::owner_all);
}

void prepareScratchDesktop() {
    char pattern[] = "/tmp/inkleaf-desktop-XXXXXX";
    desktop = new ScratchDesktop{g_mkdtemp(pattern)};
    // The MIME database is the system's; applications and associations are only ours.
    fs::create_directories(desktop->root / "sys");
    fs::create_directory_symlink("/usr/share/mime", desktop->root / "sys/mime");
    fs::create_directories(desktop->bin());
    fs::create_directories(desktop->root / "home");
    writeFile(desktop->root / "config/mimeapps.list",
              "[Default Applications]\napplication/json=inkleaf-test-viewer.desktop\n");
    writeEntry("inkleaf-test-viewer.desktop", "viewer", "MimeType=application/json;\n");
    for (const auto& [id, program] : std::vector<std::pair<std::string, std::string>>{
             {"gnome-keyboard-panel.desktop", "gnome-keyboard-panel"},
             {"kcm_keyboard.desktop", "kcm-keyboard"},
             {"org.freedesktop.IBus.Setup.desktop", "ibus-setup-entry"},
             {"ibus-setup.desktop", "ibus-setup-old-entry"},
         }) {
        writeEntry(id, program);
    }
    g_setenv("HOME", (desktop->root / "home").c_str(), TRUE);
    g_setenv("XDG_DATA_HOME", (desktop->root / "data").c_str(), TRUE);
    g_setenv("XDG_DATA_DIRS", (desktop->root / "sys").c_str(), TRUE);
    g_setenv("XDG_CONFIG_HOME", (desktop->root / "config").c_str(), TRUE);
    g_setenv("XDG_CONFIG_DIRS", (desktop->root / "sysconfig").c_str(), TRUE);
    g_setenv("PATH", desktop->bin().c_str(), TRUE);
    // The user's desktop uses an input-method framework for GTK; this process must not.
    g_setenv("GTK_IM_MODULE", "ibus", TRUE);
}

std::vector<std::string> launches() {
    std::ifstream in(desktop->log());
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

class GtkWorkspaceTest : public ::testing::Test {
protected:
    void SetUp() override {
        fs::remove(desktop->log());
        for (const auto& entry : fs::directory_iterator(desktop->bin())) fs::remove(entry.path());
    }
    // The launches, once `count` have been logged (they arrive from other processes).
    std::vector<std::string> awaitLaunches(std::size_t count) {
        testing::pumpUntil([&] { return launches().size() >= count; });
        return launches();
    }
    GtkWorkspace workspace_{GtkSession::start()};
};

TEST_F(GtkWorkspaceTest, OpensTheFileInItsApplicationAsOneArgumentWhateverItsName) {
    installProgram("viewer");
    const std::vector<std::string> names = {
        "settings.json",
        "with space and 中文.json",
        "quote ' \" $(touch injected) ; `touch injected` & | > x.json",
    };
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        fs::remove(desktop->log());
        const fs::path file = desktop->root / "Inkleaf folder" / name;
        writeFile(file, "{}\n");
        ASSERT_TRUE(workspace_.openFile(file));
        EXPECT_EQ(awaitLaunches(1), std::vector<std::string>{"viewer|" + file.string() + "|im=ibus"});
    }
    EXPECT_FALSE(fs::exists(desktop->root / "Inkleaf folder/injected"));
    EXPECT_FALSE(fs::exists("injected"));
}

TEST_F(GtkWorkspaceTest, ReportsAFileNothingCanOpen) {
    installProgram("viewer");
    const fs::path noHandler = desktop->root / "notes.inkleaf-unknown";
    writeFile(noHandler, std::string("\x01\x02\x03", 3));
    EXPECT_FALSE(workspace_.openFile(noHandler));
    fs::remove(desktop->bin() / "viewer");  // the associated application is gone
    EXPECT_FALSE(workspace_.openFile(desktop->root / "settings.json"));
    EXPECT_TRUE(launches().empty());
}

TEST_F(GtkWorkspaceTest, TriesEachPanesLaunchersInOrderUntilOneStarts) {
    struct Case {
        platform::SettingsPane pane;
        std::vector<std::string> installed;
        bool opens;
        std::string launched;  // the one log line, or "" for none
    };
    using platform::SettingsPane;
    const std::vector<Case> cases = {
        {SettingsPane::keyboardInputSources, {"gnome-keyboard-panel", "kcm-keyboard", "gnome-control-center"}, true,
         "gnome-keyboard-panel|im=ibus"},
        {SettingsPane::keyboardInputSources, {"kcm-keyboard", "gnome-control-center"}, true, "kcm-keyboard|im=ibus"},
        {SettingsPane::keyboardInputSources, {"gnome-control-center", "ibus-setup"}, true,
         "gnome-control-center|keyboard|im=ibus"},
        {SettingsPane::keyboardInputSources, {"ibus-setup", "ibus-setup-entry"}, false, ""},
        {SettingsPane::inputMethodPreferences, {"ibus-setup-entry", "ibus-setup-old-entry", "ibus-setup"}, true,
         "ibus-setup-entry|im=ibus"},
        {SettingsPane::inputMethodPreferences, {"ibus-setup-old-entry", "ibus-setup"}, true,
         "ibus-setup-old-entry|im=ibus"},
        {SettingsPane::inputMethodPreferences, {"ibus-setup"}, true, "ibus-setup|im=ibus"},
        {SettingsPane::inputMethodPreferences, {"gnome-keyboard-panel"}, false, ""},
    };
    for (const Case& c : cases) {
        SetUp();
        for (const std::string& program : c.installed) installProgram(program);
        SCOPED_TRACE(c.installed.front());
        EXPECT_EQ(workspace_.openSettingsPane(c.pane), c.opens);
        if (c.opens) {
            EXPECT_EQ(awaitLaunches(1), std::vector<std::string>{c.launched});
        } else {
            EXPECT_TRUE(launches().empty());
        }
    }
}

// A stand-in for the framework's GTK input module, registered under its name, so that GTK
// would pick it here if the process let the user's GTK_IM_MODULE through.
GType standInFrameworkModule() {
    static const GType type = g_type_register_static_simple(
        GTK_TYPE_IM_CONTEXT_SIMPLE, "InkleafStandInFrameworkContext", sizeof(GtkIMContextSimpleClass), nullptr,
        sizeof(GtkIMContextSimple), nullptr, GTypeFlags(0));
    return type;
}

TEST_F(GtkWorkspaceTest, ThisProcessTypesWithoutTheInputMethodFramework) {
    // Launched programs got "ibus" back (above); GTK's own text input here is the simple one.
    const GtkSession& session = GtkSession::start();
    ASSERT_TRUE(session.hasDisplay());
    g_io_extension_point_implement("gtk-im-module", standInFrameworkModule(), "ibus", 100);
    EXPECT_EQ(session.userImModule(), std::optional<std::string>("ibus"));
    GtkWidget* window = gtk_window_new();
    GtkWidget* entry = gtk_entry_new();
    gtk_window_set_child(GTK_WINDOW(window), entry);
    GtkIMContext* context = gtk_im_multicontext_new();
    gtk_im_context_set_client_widget(context, entry);
    gtk_im_context_focus_in(context);
    EXPECT_STREQ(gtk_im_multicontext_get_context_id(GTK_IM_MULTICONTEXT(context)), kSimpleImModule);
    gtk_im_context_set_client_widget(context, nullptr);
    g_object_unref(context);
    gtk_window_destroy(GTK_WINDOW(window));
}

}  // namespace
}  // namespace inkleaf::gtk_host

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    inkleaf::gtk_host::prepareScratchDesktop();
    const int status = RUN_ALL_TESTS();
    std::filesystem::remove_all(inkleaf::gtk_host::desktop->root);
    return status;
}
