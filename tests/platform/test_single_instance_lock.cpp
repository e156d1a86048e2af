#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "platform/SingleInstanceLock.h"

namespace orvane {
namespace {

using Status = SingleInstanceLock::Status;

// Every test takes a name of its own, so that parallel test runs and a running updater
// never meet.
std::string TestLockName() {
    const auto* info = testing::UnitTest::GetInstance()->current_test_info();
    return std::string("orvane12-test-") + info->name() + "-" + std::to_string(getpid());
}

// Whether the kernel lists an abstract socket of that name.
bool KernelListsAbstractSocket(const std::string& abstractName) {
    std::ifstream table("/proc/net/unix");
    std::string line;
    while (std::getline(table, line)) {
        if (line.size() > abstractName.size() &&
            line.compare(line.size() - abstractName.size() - 1, std::string::npos,
                         "@" + abstractName) == 0) {
            return true;
        }
    }
    return false;
}

// A process that takes the lock and holds it until told to end or killed.
class LockHolder {
public:
    explicit LockHolder(const std::string& name) {
        int ready[2];
        int release[2];
        if (pipe(ready) != 0 || pipe(release) != 0) {
            return;
        }
        m_pid = fork();
        if (m_pid == 0) {
            close(ready[0]);
            close(release[1]);
            SingleInstanceLock lock(name);
            const char answer = lock.TryAcquire() ? 'y' : 'n';
            (void)!write(ready[1], &answer, 1);
            char ignored;
            (void)!read(release[0], &ignored, 1);  // returns when the parent closes its end
            _exit(0);  // no destructors: the kernel alone must drop the lock
        }
        close(ready[1]);
        close(release[0]);
        m_release = release[1];
        char answer = 0;
        m_acquired = m_pid > 0 && read(ready[0], &answer, 1) == 1 && answer == 'y';
        close(ready[0]);
    }
    ~LockHolder() { EndNormally(); }

    bool Acquired() const { return m_acquired; }

    void EndNormally() {
        if (m_release >= 0) {
            close(m_release);
            m_release = -1;
        }
        Reap();
    }

    void Kill() {
        if (m_pid > 0) {
            kill(m_pid, SIGKILL);
        }
        EndNormally();
    }

private:
    void Reap() {
        if (m_pid > 0) {
            int status = 0;
            waitpid(m_pid, &status, 0);
            m_pid = -1;
        }
    }

    pid_t m_pid = -1;
    int m_release = -1;
    bool m_acquired = false;
};

TEST(SingleInstanceLock, UsesTheUpdaterNamePerUser) {
    SingleInstanceLock lock;
    EXPECT_EQ(lock.AbstractName(), "ORVANE-12-FW-UPDATER-MUTEX." + std::to_string(getuid()));
}

TEST(SingleInstanceLock, SecondObjectIsRefusedUntilTheFirstReleases) {
    const std::string name = TestLockName();
    SingleInstanceLock first(name);
    SingleInstanceLock second(name);
    ASSERT_EQ(first.Acquire(), Status::ACQUIRED);
    EXPECT_EQ(first.Acquire(), Status::ACQUIRED);  // holding it already
    EXPECT_EQ(second.Acquire(), Status::ALREADY_EXISTS);
    EXPECT_FALSE(second.IsHeld());

    first.Release();
    EXPECT_EQ(second.Acquire(), Status::ACQUIRED);
}

TEST(SingleInstanceLock, DestructorReleases) {
    const std::string name = TestLockName();
    {
        SingleInstanceLock first(name);
        ASSERT_TRUE(first.TryAcquire());
    }
    SingleInstanceLock second(name);
    EXPECT_TRUE(second.TryAcquire());
}

TEST(SingleInstanceLock, LivesInTheAbstractNamespaceOnly) {
    SingleInstanceLock lock(TestLockName());
    ASSERT_TRUE(lock.TryAcquire());
    EXPECT_TRUE(KernelListsAbstractSocket(lock.AbstractName()));
    lock.Release();
    EXPECT_FALSE(KernelListsAbstractSocket(lock.AbstractName()));
}

TEST(SingleInstanceLock, HeldByAnotherProcessUntilItEnds) {
    const std::string name = TestLockName();
    LockHolder holder(name);
    ASSERT_TRUE(holder.Acquired());

    SingleInstanceLock lock(name);
    EXPECT_EQ(lock.Acquire(), Status::ALREADY_EXISTS);
    holder.EndNormally();
    EXPECT_EQ(lock.Acquire(), Status::ACQUIRED);
}

TEST(SingleInstanceLock, KilledHolderLeavesNoStaleLock) {
    const std::string name = TestLockName();
    LockHolder holder(name);
    ASSERT_TRUE(holder.Acquired());

    SingleInstanceLock lock(name);
    EXPECT_EQ(lock.Acquire(), Status::ALREADY_EXISTS);
    holder.Kill();
    EXPECT_EQ(lock.Acquire(), Status::ACQUIRED);
}

TEST(SingleInstanceLock, OtherProcessIsRefusedWhileWeHoldIt) {
    const std::string name = TestLockName();
    SingleInstanceLock lock(name);
    ASSERT_TRUE(lock.TryAcquire());
    LockHolder other(name);
    EXPECT_FALSE(other.Acquired());
}

TEST(SingleInstanceLock, LaterCopyKnocksOnTheHolder) {
    const std::string name = TestLockName();
    SingleInstanceLock holder(name);
    ASSERT_TRUE(holder.TryAcquire());
    ASSERT_GE(holder.Fd(), 0);
    EXPECT_EQ(holder.TakeKnocks(), 0);

    SingleInstanceLock later(name);
    ASSERT_EQ(later.Acquire(), Status::ALREADY_EXISTS);
    EXPECT_EQ(later.Fd(), -1);
    EXPECT_TRUE(later.Knock());
    EXPECT_TRUE(later.Knock());
    EXPECT_EQ(holder.TakeKnocks(), 2);
    EXPECT_EQ(holder.TakeKnocks(), 0);

    // Nobody to knock on once the holder has let go.
    holder.Release();
    EXPECT_FALSE(later.Knock());
    EXPECT_EQ(holder.TakeKnocks(), 0);
}

TEST(SingleInstanceLock, KnockFromAnotherProcessArrives) {
    const std::string name = TestLockName();
    SingleInstanceLock holder(name);
    ASSERT_TRUE(holder.TryAcquire());
    const pid_t child = fork();
    if (child == 0) {
        SingleInstanceLock later(name);
        const bool knocked = later.Acquire() == Status::ALREADY_EXISTS && later.Knock();
        _exit(knocked ? 0 : 1);
    }
    ASSERT_GT(child, 0);
    int status = -1;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    // The knock waits for the holder, also after the knocking process has ended.
    EXPECT_EQ(holder.TakeKnocks(), 1);
}

TEST(SingleInstanceLock, KnocksNeverBlockWhenTheHolderDoesNotTakeThem) {
    const std::string name = TestLockName();
    SingleInstanceLock holder(name);
    ASSERT_TRUE(holder.TryAcquire());
    SingleInstanceLock later(name);
    int taken = 0;
    for (int i = 0; i < 40; ++i) taken += later.Knock() ? 1 : 0;
    EXPECT_GE(taken, 1);
    EXPECT_LT(taken, 40);  // a full queue refuses at once
    EXPECT_EQ(holder.TakeKnocks(), taken);
    EXPECT_TRUE(later.Knock());  // room again
}

TEST(SingleInstanceLock, NameTooLongForAnAddressFails) {
    SingleInstanceLock lock(std::string(200, 'x'));
    EXPECT_EQ(lock.Acquire(), Status::FAILED);
    EXPECT_FALSE(lock.IsHeld());
    EXPECT_FALSE(lock.Knock());
}

}  // namespace
}  // namespace orvane
