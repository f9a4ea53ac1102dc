// The installed component description agrees with the program's own registration,
// and the installed program runs from the prefix: IBus starts it, it finds its engine
// library and its resources beside it, and it types.
#include <gtest/gtest.h>
#include <ibus.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>

#include "ibus_engine.h"
#include "private_ibus.h"
#include "startup.h"

namespace inkleaf::ibus_host {
namespace {

// Gives an empty path when the variable is unset, which SetUp turns into a failure naming the
// variable.
std::filesystem::path installPrefix() {
    const char* prefix = getenv("INKLEAF_INSTALL_PREFIX");
    return prefix != nullptr ? std::filesystem::path(prefix) : std::filesystem::path();
}

class InstalledComponent : public ::testing::Test {
protected:
    void SetUp() override {
        // ibus_init runs once per process, however many tests set up.
        static std::once_flag once;
        std::call_once(once, [] { ibus_init(); });
        prefix_ = installPrefix();
        ASSERT_FALSE(prefix_.empty()) << "INKLEAF_INSTALL_PREFIX names the scratch installation";
        componentFolder_ = prefix_ / "share" / "ibus" / "component";
    }
    std::filesystem::path prefix_;
    std::filesystem::path componentFolder_;
};

TEST_F(InstalledComponent, AgreesWithTheProgramsRegistration) {
    const std::filesystem::path file = componentFolder_ / "inkleaf.xml";
    IBusComponent* component = ibus_component_new_from_file(file.c_str());
    ASSERT_NE(component, nullptr) << file;
    // ref_sink takes ownership of the new component so the unref at the end frees it.
    g_object_ref_sink(component);

    EXPECT_EQ(std::string(ibus_component_get_name(component)), kBundleIdentifier);
    // IBus splits the line the way a shell would.
    const std::filesystem::path program = prefix_ / INKLEAF_INSTALL_LIBEXECDIR / "inkleaf";
    gchar** argv = nullptr;
    // g_shell_parse_argv splits and unquotes the exec line as a shell would, so a quoted prefix
    // still gives exactly the program and --ibus.
    ASSERT_TRUE(g_shell_parse_argv(ibus_component_get_exec(component), nullptr, &argv, nullptr));
    ASSERT_EQ(g_strv_length(argv), 2u);
    EXPECT_EQ(std::string(argv[0]), program.string());
    EXPECT_EQ(std::string(argv[1]), "--ibus");
    g_strfreev(argv);
    EXPECT_EQ(access(program.c_str(), X_OK), 0) << program << " is installed and executable";

    GList* engines = ibus_component_get_engines(component);
    // g_list_free below frees only the list nodes; the engine descriptions stay the component's
    // until its unref.
    ASSERT_EQ(g_list_length(engines), 1u);
    IBusEngineDesc* engine = IBUS_ENGINE_DESC(engines->data);
    EXPECT_EQ(std::string(ibus_engine_desc_get_name(engine)), kEngineName);
    EXPECT_EQ(std::string(ibus_engine_desc_get_longname(engine)), kEngineLongName);
    EXPECT_EQ(std::string(ibus_engine_desc_get_language(engine)), kEngineLanguage);
    EXPECT_EQ(std::string(ibus_engine_desc_get_layout(engine)), kEngineLayout);
    EXPECT_TRUE(std::filesystem::is_regular_file(ibus_engine_desc_get_icon(engine)));
    g_list_free(engines);
    g_object_unref(component);

    EXPECT_TRUE(std::filesystem::is_regular_file(prefix_ / "share" / "inkleaf" / "default_settings.json"));
}

TEST_F(InstalledComponent, TheDaemonStartsTheInstalledProgramAndItTypes) {
    using namespace ibus_testing;
    // The private daemon sees only the installed component folder, so the engine it starts is the
    // installed program.
    PrivateIbusSession session({componentFolder_});
    ASSERT_TRUE(session.started()) << session.failure();
    TestInputContext context(session.bus(), "installed");
    context.focusIn();
    ASSERT_TRUE(context.setEngine(std::string(kEngineName))) << session.daemonLog();
    ASSERT_TRUE(context.type("nihao")) << session.daemonLog();
    ASSERT_EQ(context.tap(' '), true);
    // nihao then a space committing 你好 shows the installed engine actually composes.
    EXPECT_TRUE(pollUntil([&] { return context.committed == "你好"; })) << session.daemonLog();

    // The engine library comes from the prefix, through the program's run path.
    const std::vector<pid_t> engines = session.engineProcesses();
    ASSERT_EQ(engines.size(), 1u);
    // maps lists every file mapped into the engine process; finding the prefix's lib folder there
    // shows the engine library was loaded from the installation.
    std::ifstream maps("/proc/" + std::to_string(engines.front()) + "/maps");
    std::stringstream mapped;
    mapped << maps.rdbuf();
    // canonical resolves links in the prefix, since maps shows resolved paths.
    const std::string libraryFolder = std::filesystem::canonical(prefix_).string() + "/lib";
    EXPECT_NE(mapped.str().find(libraryFolder), std::string::npos) << mapped.str();
}

}  // namespace
}  // namespace inkleaf::ibus_host
