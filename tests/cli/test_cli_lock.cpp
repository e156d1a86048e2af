// Where the tool keeps the files of the speakerphone's lock: a directory that
// ORVANE12_LOCK_DIR names, when it is one of the user's own, else the user's runtime
// directory; never one that another user may make names in.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/CliProcess.h"
#include "tests/support/WaitUntil.h"

namespace {

using orvane::test::ChildProcess;
using orvane::test::CliProcess;
using orvane::test::EnvironmentChanges;
using orvane::test::WaitUntil;
namespace fs = std::filesystem;

// The lock file of the tool's simulated speakerphone in dir, while it holds it: its name
// holds the process ID, the simulated bus being that process's alone.
bool HasLockOf(const fs::path& dir, pid_t pid) {
    std::error_code error;
    for (const fs::directory_entry& entry : fs::directory_iterator(dir, error)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind("orvane12-", 0) == 0 && name.find(std::to_string(pid)) != std::string::npos)
            return true;
    }
    return false;
}

// Not ended yet (a process that ended is a zombie until it is waited for).
bool Running(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    const size_t close = line.rfind(')');
    return close != std::string::npos && close + 2 < line.size() && line[close + 2] != 'Z';
}

class CliLockTest : public ::testing::Test {
protected:
    void SetUp() override {
        char dir[] = "/tmp/orvane12-cli-lock-XXXXXX";
        ASSERT_NE(mkdtemp(dir), nullptr);
        m_dir = dir;
        if (const char* old = std::getenv("ORVANE12_LOCK_DIR")) m_old = old;
    }
    void TearDown() override {
        if (m_old.empty()) {
            unsetenv("ORVANE12_LOCK_DIR");
        } else {
            setenv("ORVANE12_LOCK_DIR", m_old.c_str(), 1);
        }
        fs::remove_all(m_dir);
    }

    // A command to a simulated speakerphone that never answers: the tool holds the lock
    // while it waits out the answer's time-out, then fails (exit 4).
    static std::unique_ptr<CliProcess> SlowCommand() {
        return std::make_unique<CliProcess>(
            std::vector<std::string>{"--simulate", "--sim-fault", "mute", "command", "21"});
    }

    fs::path m_dir;
    std::string m_old;
};

TEST_F(CliLockTest, TheUsersOwnDirectoryIsTaken) {
    const fs::path dir = m_dir / "locks";  // made, with mode 0700
    setenv("ORVANE12_LOCK_DIR", dir.c_str(), 1);
    auto cli = SlowCommand();
    ASSERT_TRUE(cli->Started());
    EXPECT_TRUE(WaitUntil([&] { return HasLockOf(dir, cli->Pid()); }));
    EXPECT_EQ(cli->Wait(), 4) << cli->Err();
    EXPECT_FALSE(HasLockOf(dir, cli->Pid())) << "let go, and its file removed";
    struct stat st {};
    ASSERT_EQ(stat(dir.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

// A directory others may write to is not taken: the lock goes where it would without it,
// into the user's runtime directory, which is the user's alone.
TEST_F(CliLockTest, ADirectoryOthersMayWriteToIsNotTaken) {
    const fs::path open = m_dir / "open";
    const fs::path runtime = m_dir / "runtime";
    ASSERT_EQ(mkdir(open.c_str(), 0700), 0);
    ASSERT_EQ(chmod(open.c_str(), 0777), 0);
    ASSERT_EQ(mkdir(runtime.c_str(), 0700), 0);
    ChildProcess cli(ORVANE12_CLI_PATH, {"--simulate", "--sim-fault", "mute", "command", "21"},
                     {{"ORVANE12_TEST_TIMINGS", "1"},
                      {"ORVANE12_LOCK_DIR", open.string()},
                      {"XDG_RUNTIME_DIR", runtime.string()}});
    ASSERT_TRUE(cli.Started());
    bool seenThere = false;
    bool seenInRuntime = false;
    WaitUntil([&] {
        seenThere = seenThere || HasLockOf(open, cli.Pid());
        seenInRuntime = seenInRuntime || HasLockOf(runtime, cli.Pid());
        return seenInRuntime || !Running(cli.Pid());
    });
    EXPECT_EQ(cli.Wait(), 4) << cli.Err();
    EXPECT_FALSE(seenThere);
    EXPECT_FALSE(HasLockOf(open, cli.Pid()));
    EXPECT_TRUE(seenInRuntime);
    EXPECT_EQ(cli.Err().find("cannot be taken"), std::string::npos) << cli.Err();
}

// Without a directory of the user's own (no runtime directory, and a home that is not
// there), no lock can be had: the versions are read, with a warning, but an update is not
// started (exit 4), so that no other program could talk to the speakerphone meanwhile.
TEST_F(CliLockTest, WithoutALockTheUpdateIsNotStarted) {
    const EnvironmentChanges nowhere = {{"ORVANE12_TEST_TIMINGS", "1"},
                                        {"ORVANE12_LOCK_DIR", std::nullopt},
                                        {"XDG_RUNTIME_DIR", std::nullopt},
                                        {"XDG_CACHE_HOME", std::nullopt},
                                        {"HOME", (m_dir / "missing").string()}};
    ChildProcess versions(ORVANE12_CLI_PATH, {"--simulate", "--json", "versions"}, nowhere);
    ASSERT_TRUE(versions.Started());
    EXPECT_EQ(versions.Wait(), 0) << versions.Err();
    EXPECT_NE(versions.Err().find("its lock cannot be taken"), std::string::npos) << versions.Err();

    ChildProcess update(ORVANE12_CLI_PATH, {"--simulate", "--json", "update"}, nowhere);
    ASSERT_TRUE(update.Started());
    EXPECT_EQ(update.Wait(), 4) << update.Err();
    EXPECT_NE(update.Out().find("\"name\":\"no-lock\""), std::string::npos) << update.Out();
    EXPECT_NE(update.Err().find("The update is not started"), std::string::npos) << update.Err();
    EXPECT_EQ(update.Err().find("Updating the speakerphone"), std::string::npos) << update.Err();
}

}  // namespace
