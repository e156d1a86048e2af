// One program at a time per speakerphone: the lock every program takes before its first
// request, in a directory of the test's own.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/DeviceLock.h"
#include "tests/platform/DeviceLockTest.h"

namespace orvane::test {
namespace {

// What the kernel calls this program: its file name, cut to 15 bytes.
constexpr const char* THIS_PROGRAM = ORVANE12_TEST_PROGRAM;

}  // namespace

void DeviceLockTest::SetUp() {
    char dir[] = "/tmp/orvane12-lock-test-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    m_dir = dir;
    DeviceLock::SetLocation(Dir());
}

void DeviceLockTest::TearDown() {
    DeviceLock::SetLocation({});
    const std::string command = "rm -rf '" + Dir() + "'";
    EXPECT_EQ(std::system(command.c_str()), 0);  // NOLINT(concurrency-mt-unsafe)
}

std::string DeviceLockTest::Dir() const { return m_dir.string(); }

std::vector<std::string> DeviceLockTest::Files() const {
    std::vector<std::string> names;
    const std::string command = "ls -A '" + Dir() + "'";
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char line[512];
        while (fgets(line, sizeof line, pipe) != nullptr) {
            std::string name = line;
            if (!name.empty() && name.back() == '\n') name.pop_back();
            names.push_back(name);
        }
        pclose(pipe);
    }
    return names;
}

namespace {

TEST_F(DeviceLockTest, SecondTakerIsRefusedAndToldWhoHoldsItUntilTheFirstLetsGo) {
    DeviceLock first;
    DeviceLock second;
    ASSERT_EQ(first.TryAcquire("usb-0000:00:14.0-2"), DeviceLock::Status::Acquired);
    EXPECT_TRUE(first.IsHeld());
    EXPECT_EQ(first.Key(), "usb-0000:00:14.0-2");
    EXPECT_EQ(second.TryAcquire("usb-0000:00:14.0-2"), DeviceLock::Status::Held);
    EXPECT_FALSE(second.IsHeld());
    EXPECT_EQ(second.Holder().pid, getpid());
    EXPECT_EQ(second.Holder().program, THIS_PROGRAM);
    EXPECT_EQ(second.Holder().Describe(),
              std::string(THIS_PROGRAM) + ", PID " + std::to_string(getpid()));
    // Taking it again for the same key is harmless.
    EXPECT_EQ(first.TryAcquire("usb-0000:00:14.0-2"), DeviceLock::Status::Acquired);

    first.Release();
    EXPECT_FALSE(first.IsHeld());
    EXPECT_EQ(second.TryAcquire("usb-0000:00:14.0-2"), DeviceLock::Status::Acquired);
    EXPECT_EQ(first.TryAcquire("usb-0000:00:14.0-2"), DeviceLock::Status::Held);
}

// Keys that a careless file name would fold together stay apart.
TEST_F(DeviceLockTest, EveryKeyIsALockOfItsOwn) {
    const std::string longPrefix(300, 'p');
    const std::vector<std::string> keys = {"usb-1",          "usb-2",      "a/b",
                                           "a%2Fb",          "a_b",        "node:/dev/hidraw3",
                                           "../x",           ".x",         longPrefix + "1",
                                           longPrefix + "2", "scope/usb-1"};
    std::vector<DeviceLock> locks(keys.size());
    for (size_t i = 0; i < keys.size(); ++i) {
        SCOPED_TRACE(keys[i]);
        EXPECT_EQ(locks[i].TryAcquire(keys[i]), DeviceLock::Status::Acquired);
    }
    // Nothing went outside the directory, and every file name is short enough.
    EXPECT_EQ(Files().size(), keys.size());
    for (const std::string& name : Files()) EXPECT_LE(name.size(), 255u) << name;
    DeviceLock another;
    EXPECT_EQ(another.TryAcquire(longPrefix + "1"), DeviceLock::Status::Held);
}

// A holder that crashes leaves no stale lock: the kernel lets go for it.
TEST_F(DeviceLockTest, KilledHolderLeavesNoStaleLock) {
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        DeviceLock lock;
        const char result = lock.TryAcquire("usb-1") == DeviceLock::Status::Acquired ? 'y' : 'n';
        (void)write(ready[1], &result, 1);
        pause();
        _exit(0);
    }
    close(ready[1]);
    char result = 0;
    ASSERT_EQ(read(ready[0], &result, 1), 1);
    close(ready[0]);
    ASSERT_EQ(result, 'y');

    DeviceLock lock;
    EXPECT_EQ(lock.TryAcquire("usb-1"), DeviceLock::Status::Held);
    EXPECT_EQ(lock.Holder().pid, child);
    EXPECT_EQ(lock.Holder().program, THIS_PROGRAM);
    kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_EQ(lock.TryAcquire("usb-1"), DeviceLock::Status::Acquired);
}

// What is already at a lock file's name is never followed, blocked on, emptied or written.
TEST_F(DeviceLockTest, WhatLiesAtTheNameIsNeitherFollowedNorChanged) {
    const std::string target = Dir() + "-target";
    {
        std::ofstream out(target);
        out << "precious";
    }
    ASSERT_EQ(symlink(target.c_str(), (Dir() + "/orvane12-usb-link.lock").c_str()), 0);
    ASSERT_EQ(mkfifo((Dir() + "/orvane12-usb-fifo.lock").c_str(), 0600), 0);
    {
        std::ofstream out(Dir() + "/orvane12-usb-file.lock");
        out << "kept";
    }

    DeviceLock lock;
    EXPECT_EQ(lock.TryAcquire("usb-link"), DeviceLock::Status::Failed);
    EXPECT_FALSE(lock.Error().empty());
    EXPECT_EQ(lock.TryAcquire("usb-fifo"), DeviceLock::Status::Failed);  // and did not hang
    EXPECT_FALSE(lock.Error().empty());
    ASSERT_EQ(lock.TryAcquire("usb-file"), DeviceLock::Status::Acquired);
    std::stringstream kept;
    kept << std::ifstream(Dir() + "/orvane12-usb-file.lock").rdbuf();
    EXPECT_EQ(kept.str(), "kept");
    lock.Release();

    std::stringstream precious;
    precious << std::ifstream(target).rdbuf();
    EXPECT_EQ(precious.str(), "precious");
    unlink(target.c_str());
}

// Only a directory that no one else may write to is taken; a missing one is made so.
TEST_F(DeviceLockTest, LocationMustBeThisUsersOwn) {
    std::string error;
    EXPECT_EQ(DeviceLock::Directory(error), Dir());

    const std::string made = Dir() + "/made";
    DeviceLock::SetLocation(made);
    EXPECT_EQ(DeviceLock::Directory(error), made);
    struct stat st {};
    ASSERT_EQ(stat(made.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    const std::string open = Dir() + "/open";
    ASSERT_EQ(mkdir(open.c_str(), 0700), 0);
    ASSERT_EQ(chmod(open.c_str(), 0777), 0);
    DeviceLock::SetLocation(open);
    EXPECT_EQ(DeviceLock::Directory(error), "");
    EXPECT_NE(error.find(open), std::string::npos) << error;
    DeviceLock lock;
    EXPECT_EQ(lock.TryAcquire("usb-1"), DeviceLock::Status::Failed);
    EXPECT_NE(lock.Error().find("not this user's own"), std::string::npos) << lock.Error();

    const std::string linked = Dir() + "/linked";
    ASSERT_EQ(symlink(made.c_str(), linked.c_str()), 0);
    DeviceLock::SetLocation(linked);
    EXPECT_EQ(DeviceLock::Directory(error), "");

    DeviceLock::SetLocation("relative/dir");
    EXPECT_EQ(DeviceLock::Directory(error), "");
}

}  // namespace
}  // namespace orvane::test
