// ORVANE12_TRACE for the desktop programs: the demo, started with it, writes a trace that
// names it, and closes it whole when the session ends it (SIGTERM); a file a trace may not
// take is refused before any window or lock, as the tool's --trace is.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "sim/SimTrace.h"
#include "tests/support/CliProcess.h"
#include "tests/support/PrivateRuntimeDir.h"
#include "tests/support/WaitUntil.h"

namespace {

using orvane::test::ChildProcess;
namespace fs = std::filesystem;

// The demo's single-instance lock goes here, away from a running updater's.
orvane::test::PrivateRuntimeDir g_runtimeDir;

const orvane::test::EnvironmentChanges OFFSCREEN = {{"QT_QPA_PLATFORM", "offscreen"}};

orvane::test::EnvironmentChanges Tracing(const fs::path& file) {
    orvane::test::EnvironmentChanges changes = OFFSCREEN;
    changes["ORVANE12_TRACE"] = file.string();
    return changes;
}

TEST(AppTrace, TheDemoRecordsToTheFileItIsGiven) {
    const fs::path file = fs::path(g_runtimeDir.Path()) / "demo.pcapng";
    ChildProcess demo(ORVANE12_DEMO_PATH, {}, Tracing(file));
    ASSERT_TRUE(demo.Started());

    // The section header goes out at once; the licence then waits for the user, and the
    // window takes SIGTERM as its close box once it catches it.
    EXPECT_TRUE(
        orvane::test::WaitUntil([&] { return fs::exists(file) && fs::file_size(file) > 0; }));
    EXPECT_TRUE(demo.WaitUntilCaught(SIGTERM));
    demo.Signal(SIGTERM);
    EXPECT_EQ(demo.WaitAtMost(), 2);  // as the licence declined

    orvane::SimTrace trace;
    std::string error;
    ASSERT_TRUE(orvane::SimTrace::Load(file.string(), trace, error)) << error;
    EXPECT_EQ(trace.application.rfind("orvane12-updater-demo", 0), 0u) << trace.application;
    struct stat st {};
    ASSERT_EQ(stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// A symbolic link, a pipe, a directory: refused with one line and exit code 2, before the
// lock is taken or a window shown; what the link names is left as it was.
TEST(AppTrace, AFileATraceMayNotTakeEndsTheProgramsAtOnce) {
    const fs::path dir = fs::path(g_runtimeDir.Path()) / "refused";
    fs::create_directories(dir);
    const fs::path precious = dir / "precious.txt";
    std::ofstream(precious) << "the user's own words\n";
    fs::create_symlink(precious, dir / "link.pcapng");
    ASSERT_EQ(mkfifo((dir / "fifo.pcapng").c_str(), 0600), 0);
    fs::create_directory(dir / "dir.pcapng");
    const struct {
        const char* file;
        const char* why;
    } cases[] = {
        {"link.pcapng", "a symbolic link, which is never followed"},
        {"fifo.pcapng", "not a regular file"},
        {"dir.pcapng", "a directory"},
    };
    for (const char* program : {ORVANE12_UPDATER_PATH, ORVANE12_DEMO_PATH}) {
        const std::string name = fs::path(program).filename().string();
        for (const auto& c : cases) {
            SCOPED_TRACE(name + " " + c.file);
            // A runtime directory of its own, to see that no lock was taken.
            const fs::path runtime = dir / (name + "-" + c.file + "-runtime");
            fs::create_directory(runtime);
            fs::permissions(runtime, fs::perms::owner_all);
            orvane::test::EnvironmentChanges changes = Tracing(dir / c.file);
            changes["XDG_RUNTIME_DIR"] = runtime.string();
            ChildProcess run(program, {}, changes);
            EXPECT_EQ(run.WaitAtMost(), 2);
            EXPECT_EQ(run.Err(), name + ": cannot record the trace: " + (dir / c.file).string() +
                                     ": " + c.why + ".\n");
            EXPECT_TRUE(fs::is_empty(runtime));
        }
    }
    std::stringstream content;
    content << std::ifstream(precious).rdbuf();
    EXPECT_EQ(content.str(), "the user's own words\n");
}

}  // namespace
