// ORVANE12_TRACE for the desktop programs: the demo, started with it, writes a trace that
// names it, and closes it whole when the session ends it (SIGTERM).
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "sim/SimTrace.h"
#include "tests/support/WaitUntil.h"

extern char** environ;

namespace {

bool CatchesSigterm(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("SigCgt:", 0) == 0) {
            return (std::strtoull(line.c_str() + 7, nullptr, 16) >> (SIGTERM - 1)) & 1;
        }
    }
    return false;
}

TEST(AppTrace, TheDemoRecordsToTheFileItIsGiven) {
    const std::filesystem::path file =
        std::filesystem::temp_directory_path() /
        ("orvane12-app-trace-" + std::to_string(getpid()) + ".pcapng");
    std::filesystem::remove(file);
    setenv("ORVANE12_TRACE", file.c_str(), 1);
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    std::string program = ORVANE12_DEMO_PATH;
    char* argv[] = {program.data(), nullptr};
    pid_t pid = -1;
    ASSERT_EQ(posix_spawn(&pid, argv[0], nullptr, nullptr, argv, environ), 0);
    unsetenv("ORVANE12_TRACE");

    // The section header goes out at once; the licence then waits for the user, and the
    // window takes SIGTERM as its close box once it catches it.
    EXPECT_TRUE(orvane::test::WaitUntil(
        [&] { return std::filesystem::exists(file) && std::filesystem::file_size(file) > 0; }));
    EXPECT_TRUE(orvane::test::WaitUntil([&] { return CatchesSigterm(pid); }));
    kill(pid, SIGTERM);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 2);  // as the licence declined

    orvane::SimTrace trace;
    std::string error;
    ASSERT_TRUE(orvane::SimTrace::Load(file.string(), trace, error)) << error;
    EXPECT_EQ(trace.application.rfind("orvane12-updater-demo", 0), 0u) << trace.application;
    std::filesystem::remove(file);
}

}  // namespace
