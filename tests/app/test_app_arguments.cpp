// The desktop programs' own arguments: --help and --version answer on the terminal, also
// without a display; anything else is refused with one line and exit code 2 before any
// window or lock; Qt's own arguments stay allowed; the demo takes --sim-fault.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/CliProcess.h"

namespace {

using orvane::test::ChildProcess;
using orvane::test::EnvironmentChanges;
namespace fs = std::filesystem;

struct Program {
    const char* path;
    std::string name;
};
const Program PROGRAMS[] = {{ORVANE12_UPDATER_PATH, "orvane12-updater"},
                            {ORVANE12_DEMO_PATH, "orvane12-updater-demo"}};

// Each run gets a runtime directory of its own (the single-instance lock goes there), so
// that a test can see whether a lock was taken.
class AppArgumentsTest : public testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "orvane12-args-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        m_runtime = pattern;
    }
    void TearDown() override { fs::remove_all(m_runtime); }

    // The environment of a run: offscreen, or with no display at all.
    EnvironmentChanges Environment(bool display = true) const {
        EnvironmentChanges changes = {{"XDG_RUNTIME_DIR", m_runtime.string()},
                                      {"ORVANE12_TRACE", std::nullopt}};
        if (display) {
            changes["QT_QPA_PLATFORM"] = "offscreen";
        } else {
            for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"}) {
                changes[name] = std::nullopt;
            }
        }
        return changes;
    }
    bool LockTaken() const { return !fs::is_empty(m_runtime); }

    fs::path m_runtime;
};

TEST_F(AppArgumentsTest, HelpAndVersionAnswerOnTheTerminalWithoutADisplay) {
    for (const Program& program : PROGRAMS) {
        SCOPED_TRACE(program.name);
        ChildProcess version(program.path, {"--version"}, Environment(false));
        EXPECT_EQ(version.WaitAtMost(), 0);
        EXPECT_EQ(version.Out(), program.name + " 1.0.0.0\n");
        EXPECT_EQ(version.Err(), "");

        for (const char* help : {"--help", "-h"}) {
            ChildProcess run(program.path, {help}, Environment(false));
            EXPECT_EQ(run.WaitAtMost(), 0);
            EXPECT_EQ(run.Out().rfind("ORVANE-12 FW-Updater", 0), 0u) << run.Out();
            EXPECT_NE(run.Out().find("Usage: " + program.name + " [OPTIONS]"), std::string::npos)
                << run.Out();
            EXPECT_NE(run.Out().find("-platform"), std::string::npos) << run.Out();
            EXPECT_EQ(run.Err(), "");
        }
        EXPECT_FALSE(LockTaken());
    }
}

TEST_F(AppArgumentsTest, AnythingElseIsRefusedBeforeAnyWindowOrLock) {
    const struct {
        std::vector<std::string> args;
        std::string error;  // after "PROGRAM: "
    } cases[] = {
        {{"--bogus"}, "The following argument was not expected: --bogus (see --help)"},
        {{"image.bin"}, "The following argument was not expected: image.bin (see --help)"},
        // Qt takes its own; the rest is still refused.
        {{"-platform", "offscreen", "-x"},
         "The following argument was not expected: -x (see --help)"},
    };
    for (const Program& program : PROGRAMS) {
        for (const auto& c : cases) {
            SCOPED_TRACE(program.name + " " + c.args.back());
            ChildProcess run(program.path, c.args, Environment());
            EXPECT_EQ(run.WaitAtMost(), 2);
            EXPECT_EQ(run.Err(), program.name + ": " + c.error + "\n");
            EXPECT_EQ(run.Out(), "");
            EXPECT_FALSE(LockTaken());
        }
    }
    // The updater has no faults to simulate.
    ChildProcess fault(ORVANE12_UPDATER_PATH, {"--sim-fault", "absent"}, Environment());
    EXPECT_EQ(fault.WaitAtMost(), 2);
    EXPECT_FALSE(LockTaken());
}

TEST_F(AppArgumentsTest, TheDemoRefusesAFaultItDoesNotKnowOrAValueThatDoesNotFit) {
    const struct {
        std::vector<std::string> args;
        std::string error;
    } cases[] = {
        {{"--sim-fault", "bogus"}, "--sim-fault: no simulated fault is called bogus (see --help)"},
        {{"--sim-fault", "mute=3"}, "--sim-fault: the fault mute takes no value (see --help)"},
        {{"--sim-fault"}, "--sim-fault: 1 required FAULT missing (see --help)"},
        // Known to the table, but the value is the fault's own to judge.
        {{"--sim-fault", "vanish=x"}, "--sim-fault: the fault vanish does not take x."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.back());
        ChildProcess run(ORVANE12_DEMO_PATH, c.args, Environment());
        EXPECT_EQ(run.WaitAtMost(), 2);
        EXPECT_EQ(run.Err(), "orvane12-updater-demo: " + c.error + "\n");
        EXPECT_FALSE(LockTaken());
    }
    ChildProcess help(ORVANE12_DEMO_PATH, {"--help"}, Environment(false));
    EXPECT_EQ(help.WaitAtMost(), 0);
    EXPECT_NE(help.Out().find("update-mode: it starts in update mode"), std::string::npos)
        << help.Out();
}

// What is allowed starts the program: it takes the lock and shows the licence, and the
// session's SIGTERM closes it (exit code 2, as the licence declined).
TEST_F(AppArgumentsTest, QtsOwnArgumentsAndTheDemosFaultsStartTheProgram) {
    const struct {
        const char* path;
        std::vector<std::string> args;
    } cases[] = {
        {ORVANE12_UPDATER_PATH, {"-platform", "offscreen"}},
        {ORVANE12_DEMO_PATH,
         {"--sim-fault", "update-mode", "-platform", "offscreen", "--sim-fault",
          "refuse-switch=2"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        fs::remove_all(m_runtime);
        fs::create_directory(m_runtime);
        fs::permissions(m_runtime, fs::perms::owner_all);
        EnvironmentChanges changes = Environment(false);  // the display comes from -platform
        ChildProcess run(c.path, c.args, changes);
        ASSERT_TRUE(run.WaitUntilCaught(SIGTERM)) << run.Err();
        EXPECT_TRUE(LockTaken());
        run.Signal(SIGTERM);
        EXPECT_EQ(run.WaitAtMost(), 2) << run.Err();
    }
}

}  // namespace
