// Where the tool keeps the speakerphone's lock: a directory that ORVANE12_LOCK_DIR names,
// when it is one of the user's own, else the system's place.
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

using orvane::test::CliProcess;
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

// A directory others may write to is not taken: the lock goes where it would without it.
TEST_F(CliLockTest, ADirectoryOthersMayWriteToIsNotTaken) {
    ASSERT_EQ(chmod(m_dir.c_str(), 0777), 0);
    setenv("ORVANE12_LOCK_DIR", m_dir.c_str(), 1);
    struct stat system {};
    const bool systemPlace = stat("/run/lock", &system) == 0 && S_ISDIR(system.st_mode) &&
                             system.st_uid == 0 && (system.st_mode & S_ISVTX) != 0;
    auto cli = SlowCommand();
    ASSERT_TRUE(cli->Started());
    bool seenThere = false;
    bool seenInSystemPlace = false;
    WaitUntil([&] {
        seenThere = seenThere || HasLockOf(m_dir, cli->Pid());
        seenInSystemPlace =
            seenInSystemPlace || (systemPlace && HasLockOf("/run/lock", cli->Pid()));
        return seenInSystemPlace || !Running(cli->Pid());
    });
    EXPECT_EQ(cli->Wait(), 4) << cli->Err();
    EXPECT_FALSE(seenThere);
    EXPECT_FALSE(HasLockOf(m_dir, cli->Pid()));
    if (systemPlace) {
        EXPECT_TRUE(seenInSystemPlace);
    }
    EXPECT_EQ(cli->Err().find("cannot be taken"), std::string::npos) << cli->Err();
}

}  // namespace
