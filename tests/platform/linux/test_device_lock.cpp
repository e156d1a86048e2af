// One program at a time per speakerphone: the lock every program takes before its first
// request, in a directory of the test's own.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/DeviceLock.h"
#include "tests/platform/DeviceLockTest.h"
#include "tests/support/linux/OtherUser.h"

namespace orvane::test {
namespace {

// What the kernel calls this program: its file name, cut to 15 bytes.
constexpr const char* THIS_PROGRAM = ORVANE12_TEST_PROGRAM;

// Files that stand in for a speakerphone's nodes: only their owner (root, for a node
// before udev gives the user at the seat access to it) may open them. Each open is a
// descriptor of its own, as each program's open of a node is.
class Nodes {
public:
    Nodes() {
        char dir[] = "/tmp/orvane12-lock-nodes-XXXXXX";
        // As /dev: anyone may look in; the node's own mode decides who opens it.
        if (mkdtemp(dir) != nullptr && chmod(dir, 0755) == 0) m_dir = dir;
    }
    ~Nodes() {
        for (const int fd : m_fds) close(fd);
        std::error_code ignored;
        std::filesystem::remove_all(m_dir, ignored);
    }
    Nodes(const Nodes&) = delete;
    Nodes& operator=(const Nodes&) = delete;

    std::string Path(const std::string& name) const { return m_dir + "/" + name; }
    // A new descriptor of the node, which is made when missing.
    int Open(const std::string& name) {
        const int fd = open(Path(name).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (fd >= 0) m_fds.push_back(fd);
        return fd;
    }
    void Close(int fd) {
        std::erase(m_fds, fd);
        close(fd);
    }

private:
    std::string m_dir;
    std::vector<int> m_fds;
};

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

// The node holds off every program that may open it, also one whose key's file lies
// elsewhere (another user's, whose directory this user never sees); the lock keeps the
// node after its program closed its own descriptor, and moves with the speakerphone to the
// node it comes back under.
TEST_F(DeviceLockTest, TheNodeHoldsOffEveryProgramAndMovesToTheNextNode) {
    Nodes nodes;
    DeviceLock updater;
    const int opened = nodes.Open("hidraw3");
    ASSERT_GE(opened, 0);
    ASSERT_EQ(updater.TryAcquire("usb-1", opened), DeviceLock::Status::Acquired);

    // Another user's program: its key's file is not this one, its node is.
    DeviceLock other;
    EXPECT_EQ(other.TryAcquire("theirs/usb-1", nodes.Open("hidraw3")), DeviceLock::Status::Held);
    EXPECT_EQ(other.Holder().pid, getpid());
    EXPECT_EQ(other.Holder().program, THIS_PROGRAM);
    EXPECT_FALSE(other.IsHeld());
    EXPECT_EQ(Files(), std::vector<std::string>{"orvane12-usb-1.lock"})
        << "the refused one kept no key of its own";

    // The updater's program closes its descriptor (the speakerphone restarts): held still.
    nodes.Close(opened);
    EXPECT_EQ(other.TryAcquire("theirs/usb-1", nodes.Open("hidraw3")), DeviceLock::Status::Held);

    // Back under another node: that one is held now, and the one it left is free.
    ASSERT_EQ(updater.TryAcquire("usb-1", nodes.Open("hidraw4")), DeviceLock::Status::Acquired);
    EXPECT_EQ(other.TryAcquire("theirs/usb-1", nodes.Open("hidraw4")), DeviceLock::Status::Held);
    EXPECT_EQ(other.TryAcquire("theirs/usb-1", nodes.Open("hidraw3")),
              DeviceLock::Status::Acquired);
    other.Release();
    // Opened once more, the same node stays held.
    ASSERT_EQ(updater.TryAcquire("usb-1", nodes.Open("hidraw4")), DeviceLock::Status::Acquired);
    EXPECT_EQ(other.TryAcquire("theirs/usb-1", nodes.Open("hidraw4")), DeviceLock::Status::Held);

    updater.Release();
    EXPECT_EQ(other.TryAcquire("theirs/usb-1", nodes.Open("hidraw4")),
              DeviceLock::Status::Acquired);
    EXPECT_TRUE(other.IsHeld());
}

// A taker refused at the node keeps no key: the key's own holder is refused for the key.
TEST_F(DeviceLockTest, HeldKeyIsRefusedBeforeTheNodeIsTried) {
    Nodes nodes;
    DeviceLock first;
    ASSERT_EQ(first.TryAcquire("usb-1"), DeviceLock::Status::Acquired);
    DeviceLock second;
    EXPECT_EQ(second.TryAcquire("usb-1", nodes.Open("hidraw3")), DeviceLock::Status::Held);
    // The node was not taken by the refused one.
    DeviceLock third;
    EXPECT_EQ(third.TryAcquire("usb-2", nodes.Open("hidraw3")), DeviceLock::Status::Acquired);
}

// Another user of this computer can put nothing where the lock is: not a file of mode 000,
// a symbolic link, a FIFO or a folder at the key's file (the directory is this user's
// alone), and cannot open the node to lock it (only a user with access to the
// speakerphone can). This user's programs take the lock and hold each other off as ever.
TEST_F(DeviceLockTest, AnotherUserCanPutNothingWhereTheLockIs) {
    if (geteuid() != 0) GTEST_SKIP() << "becoming another user takes root";
    Nodes nodes;
    const int node = nodes.Open("hidraw3");
    ASSERT_GE(node, 0);
    const std::string file = Dir() + "/" + DeviceLockFileName("usb-1");
    const std::string nodePath = nodes.Path("hidraw3");
    struct Attempt {
        const char* what;
        std::function<int()> make;
    };
    const std::vector<Attempt> attempts = {
        {"a file of mode 000", [&] { return open(file.c_str(), O_WRONLY | O_CREAT, 0); }},
        {"a symbolic link", [&] { return symlink("/etc/passwd", file.c_str()); }},
        {"a FIFO", [&] { return mkfifo(file.c_str(), 0666); }},
        {"a folder", [&] { return mkdir(file.c_str(), 0777); }},
        {"an open node to lock", [&] { return open(nodePath.c_str(), O_RDONLY); }},
    };
    for (const Attempt& attempt : attempts) {
        SCOPED_TRACE(attempt.what);
        EXPECT_EQ(AsOtherUser([&] { return attempt.make() < 0 ? errno : 0; }), EACCES);
    }
    EXPECT_TRUE(Files().empty());

    DeviceLock lock;
    ASSERT_EQ(lock.TryAcquire("usb-1", node), DeviceLock::Status::Acquired);
    DeviceLock second;
    EXPECT_EQ(second.TryAcquire("usb-1", nodes.Open("hidraw3")), DeviceLock::Status::Held);
}

}  // namespace
}  // namespace orvane::test
