#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <set>
#include <string>

#include "platform/SingleInstanceLock.h"

namespace orvane {
namespace {

using Status = SingleInstanceLock::Status;
namespace fs = std::filesystem;

// The user another user's processes run as, where a test may become them (as root).
constexpr uid_t OTHER_USER = 65534;

// A directory of the test's own, mode 0700, gone afterwards.
class TempDir {
public:
    TempDir() {
        std::string pattern = (fs::temp_directory_path() / "orvane12-lock-XXXXXX").string();
        if (mkdtemp(pattern.data()) != nullptr) m_path = pattern;
    }
    ~TempDir() {
        std::error_code ignored;
        fs::remove_all(m_path, ignored);
    }
    const std::string& Path() const { return m_path; }
    std::string operator/(const std::string& name) const { return m_path + "/" + name; }

private:
    std::string m_path;
};

// Every test takes a directory of its own, so that parallel test runs and a running
// updater never meet.
class SingleInstanceLockTest : public testing::Test {
protected:
    SingleInstanceLock Lock(const std::string& name = SINGLE_INSTANCE_NAME) {
        return SingleInstanceLock(name, m_dir.Path());
    }
    std::set<std::string> Entries() const {
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(m_dir.Path())) {
            names.insert(entry.path().filename().string());
        }
        return names;
    }
    TempDir m_dir;
};

// A process that takes the lock and holds it until told to end or killed; as another
// user when uid is given.
class LockHolder {
public:
    explicit LockHolder(const std::string& directory, std::optional<uid_t> uid = std::nullopt) {
        int ready[2];
        int release[2];
        if (pipe(ready) != 0 || pipe(release) != 0) {
            return;
        }
        m_pid = fork();
        if (m_pid == 0) {
            close(ready[0]);
            close(release[1]);
            if (uid && (setgid(*uid) != 0 || setuid(*uid) != 0)) _exit(1);
            SingleInstanceLock lock(SINGLE_INSTANCE_NAME, directory);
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
    LockHolder(const LockHolder&) = delete;
    LockHolder& operator=(const LockHolder&) = delete;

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

TEST_F(SingleInstanceLockTest, SecondObjectIsRefusedUntilTheFirstReleases) {
    SingleInstanceLock first = Lock();
    SingleInstanceLock second = Lock();
    ASSERT_EQ(first.Acquire(), Status::ACQUIRED);
    EXPECT_EQ(first.Acquire(), Status::ACQUIRED);  // holding it already
    EXPECT_EQ(second.Acquire(), Status::ALREADY_EXISTS);
    EXPECT_FALSE(second.IsHeld());

    first.Release();
    EXPECT_EQ(second.Acquire(), Status::ACQUIRED);
}

TEST_F(SingleInstanceLockTest, DestructorReleases) {
    {
        SingleInstanceLock first = Lock();
        ASSERT_TRUE(first.TryAcquire());
    }
    SingleInstanceLock second = Lock();
    EXPECT_TRUE(second.TryAcquire());
}

// The lock file, for this user alone, and the knock socket while it is held; the lock
// file is all that stays.
TEST_F(SingleInstanceLockTest, LeavesNothingButItsLockFile) {
    SingleInstanceLock lock = Lock();
    EXPECT_EQ(lock.LockPath(), m_dir / "ORVANE-12-FW-UPDATER-MUTEX.lock");
    EXPECT_EQ(lock.KnockPath(), m_dir / "ORVANE-12-FW-UPDATER-MUTEX.knock");
    ASSERT_TRUE(lock.TryAcquire());
    EXPECT_EQ(Entries(), (std::set<std::string>{"ORVANE-12-FW-UPDATER-MUTEX.lock",
                                                "ORVANE-12-FW-UPDATER-MUTEX.knock"}));
    struct stat st {};
    ASSERT_EQ(stat(lock.LockPath().c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(st.st_size, 0);
    ASSERT_EQ(stat(lock.KnockPath().c_str(), &st), 0);
    EXPECT_TRUE(S_ISSOCK(st.st_mode));

    lock.Release();
    EXPECT_EQ(Entries(), std::set<std::string>{"ORVANE-12-FW-UPDATER-MUTEX.lock"});
}

TEST_F(SingleInstanceLockTest, HeldByAnotherProcessUntilItEnds) {
    LockHolder holder(m_dir.Path());
    ASSERT_TRUE(holder.Acquired());

    SingleInstanceLock lock = Lock();
    EXPECT_EQ(lock.Acquire(), Status::ALREADY_EXISTS);
    holder.EndNormally();
    EXPECT_EQ(lock.Acquire(), Status::ACQUIRED);
}

// The kernel drops the lock of a killed holder; the knock socket it left behind is
// taken over by the next holder.
TEST_F(SingleInstanceLockTest, KilledHolderLeavesNoStaleLock) {
    LockHolder holder(m_dir.Path());
    ASSERT_TRUE(holder.Acquired());

    SingleInstanceLock lock = Lock();
    EXPECT_EQ(lock.Acquire(), Status::ALREADY_EXISTS);
    holder.Kill();
    EXPECT_TRUE(fs::exists(lock.KnockPath()));  // left behind
    EXPECT_EQ(lock.Acquire(), Status::ACQUIRED);

    SingleInstanceLock later = Lock();
    EXPECT_EQ(later.Acquire(), Status::ALREADY_EXISTS);
    EXPECT_TRUE(later.Knock());
    EXPECT_EQ(lock.TakeKnocks(), 1);
}

TEST_F(SingleInstanceLockTest, OtherProcessIsRefusedWhileWeHoldIt) {
    SingleInstanceLock lock = Lock();
    ASSERT_TRUE(lock.TryAcquire());
    LockHolder other(m_dir.Path());
    EXPECT_FALSE(other.Acquired());
}

TEST_F(SingleInstanceLockTest, LaterCopyKnocksOnTheHolder) {
    SingleInstanceLock holder = Lock();
    ASSERT_TRUE(holder.TryAcquire());
    ASSERT_GE(holder.KnockHandle(), 0);
    EXPECT_EQ(holder.TakeKnocks(), 0);

    SingleInstanceLock later = Lock();
    ASSERT_EQ(later.Acquire(), Status::ALREADY_EXISTS);
    EXPECT_EQ(later.KnockHandle(), -1);
    EXPECT_TRUE(later.Knock());
    EXPECT_TRUE(later.Knock());
    EXPECT_EQ(holder.TakeKnocks(), 2);
    EXPECT_EQ(holder.TakeKnocks(), 0);

    // Nobody to knock on once the holder has let go.
    holder.Release();
    EXPECT_FALSE(later.Knock());
    EXPECT_EQ(holder.TakeKnocks(), 0);
}

TEST_F(SingleInstanceLockTest, KnockFromAnotherProcessArrives) {
    SingleInstanceLock holder = Lock();
    ASSERT_TRUE(holder.TryAcquire());
    const pid_t child = fork();
    if (child == 0) {
        SingleInstanceLock later(SINGLE_INSTANCE_NAME, m_dir.Path());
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

TEST_F(SingleInstanceLockTest, KnocksNeverBlockWhenTheHolderDoesNotTakeThem) {
    SingleInstanceLock holder = Lock();
    ASSERT_TRUE(holder.TryAcquire());
    SingleInstanceLock later = Lock();
    int taken = 0;
    for (int i = 0; i < 40; ++i) taken += later.Knock() ? 1 : 0;
    EXPECT_GE(taken, 1);
    EXPECT_LT(taken, 40);  // a full queue refuses at once
    EXPECT_EQ(holder.TakeKnocks(), taken);
    EXPECT_TRUE(later.Knock());  // room again
}

TEST_F(SingleInstanceLockTest, WithoutAPlaceForItTheLockFails) {
    SingleInstanceLock missing(SINGLE_INSTANCE_NAME, m_dir / "missing");
    EXPECT_EQ(missing.Acquire(), Status::FAILED);
    EXPECT_FALSE(missing.IsHeld());
    EXPECT_FALSE(missing.Knock());
    SingleInstanceLock slash = Lock("a/b");
    EXPECT_EQ(slash.Acquire(), Status::FAILED);
}

// A directory too deep for a socket's address still holds the lock; only the knocks are
// not there.
TEST_F(SingleInstanceLockTest, TooLongForAKnockTheLockStillHolds) {
    std::string deep = m_dir.Path();
    while (deep.size() < 120) deep += "/" + std::string(20, 'd');
    fs::create_directories(deep);
    SingleInstanceLock first(SINGLE_INSTANCE_NAME, deep);
    ASSERT_TRUE(first.TryAcquire());
    EXPECT_EQ(first.KnockHandle(), -1);
    SingleInstanceLock second(SINGLE_INSTANCE_NAME, deep);
    EXPECT_EQ(second.Acquire(), Status::ALREADY_EXISTS);
    EXPECT_FALSE(second.Knock());
}

// The name the old lock used, an abstract socket that any user could bind first, stops
// nothing any more.
TEST_F(SingleInstanceLockTest, AnotherUserBindingTheOldAbstractNameStopsNothing) {
    const std::string squatted = std::string(SINGLE_INSTANCE_NAME) + "." + std::to_string(getuid());
    const int squatter = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(squatter, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path + 1, squatted.data(), squatted.size());
    const auto length =
        static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + squatted.size());
    // Taken by us, or by whoever took it before: either way somebody holds the name.
    (void)bind(squatter, reinterpret_cast<const sockaddr*>(&address), length);
    SingleInstanceLock lock = Lock();
    EXPECT_EQ(lock.Acquire(), Status::ACQUIRED);
    close(squatter);
}

// Another user's copy, with its lock in its own directory, stops nobody else's; and it
// cannot reach into this user's directory to take this user's lock first.
TEST_F(SingleInstanceLockTest, AnotherUsersCopyNeverHoldsThisUsersLock) {
    if (geteuid() != 0) GTEST_SKIP() << "becoming another user takes root";
    TempDir theirs;
    ASSERT_EQ(chown(theirs.Path().c_str(), OTHER_USER, OTHER_USER), 0);
    LockHolder them(theirs.Path(), OTHER_USER);
    ASSERT_TRUE(them.Acquired());
    LockHolder intruder(m_dir.Path(), OTHER_USER);
    EXPECT_FALSE(intruder.Acquired());
    SingleInstanceLock lock = Lock();
    EXPECT_EQ(lock.Acquire(), Status::ACQUIRED);
}

// Where the lock goes, after the environment.
class UserLockDirectoryTest : public testing::Test {
protected:
    void SetUp() override {
        for (const char* name : VARIABLES) {
            const char* value = getenv(name);
            m_saved.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
            unsetenv(name);
        }
    }
    void TearDown() override {
        for (const auto& [name, value] : m_saved) {
            if (value) {
                setenv(name, value->c_str(), 1);
            } else {
                unsetenv(name);
            }
        }
    }
    std::string MakeDir(const std::string& name, mode_t mode) {
        const std::string path = m_root / name;
        fs::create_directories(path);
        chmod(path.c_str(), mode);
        return path;
    }

    static constexpr const char* VARIABLES[] = {"XDG_RUNTIME_DIR", "XDG_CACHE_HOME", "HOME"};
    std::vector<std::pair<const char*, std::optional<std::string>>> m_saved;
    TempDir m_root;
};

TEST_F(UserLockDirectoryTest, TheRuntimeDirectoryWhenOnlyItsUserMayWriteThere) {
    const std::string runtime = MakeDir("runtime", 0700);
    const std::string cache = MakeDir("cache", 0700);
    setenv("XDG_CACHE_HOME", cache.c_str(), 1);
    setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    EXPECT_EQ(SingleInstanceLock::UserLockDirectory(), runtime);
    EXPECT_EQ(SingleInstanceLock().Directory(), runtime);

    // One that others may write, a relative one or none: the cache instead.
    const std::string shared = MakeDir("shared", 01777);
    for (const char* other : {shared.c_str(), "relative/dir", ""}) {
        SCOPED_TRACE(other);
        setenv("XDG_RUNTIME_DIR", other, 1);
        EXPECT_EQ(SingleInstanceLock::UserLockDirectory(), cache);
    }
    if (geteuid() == 0) {
        const std::string theirs = MakeDir("theirs", 0700);
        ASSERT_EQ(chown(theirs.c_str(), OTHER_USER, OTHER_USER), 0);
        setenv("XDG_RUNTIME_DIR", theirs.c_str(), 1);
        EXPECT_EQ(SingleInstanceLock::UserLockDirectory(), cache);
    }
}

TEST_F(UserLockDirectoryTest, WithoutARuntimeDirectoryTheCacheInTheHomeIsMade) {
    const std::string home = MakeDir("home", 0755);
    setenv("HOME", home.c_str(), 1);
    EXPECT_EQ(SingleInstanceLock::UserLockDirectory(), home + "/.cache");
    struct stat st {};
    ASSERT_EQ(stat((home + "/.cache").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    // A cache that others may write holds no lock: there is nowhere for it.
    setenv("XDG_CACHE_HOME", MakeDir("open-cache", 0777).c_str(), 1);
    EXPECT_EQ(SingleInstanceLock::UserLockDirectory(), "");
    EXPECT_EQ(SingleInstanceLock().Acquire(), Status::FAILED);
}

}  // namespace
}  // namespace orvane
