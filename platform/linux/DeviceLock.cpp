#include "platform/DeviceLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>

#include "platform/PrintableText.h"

namespace orvane {

namespace {

// Debian's (and the FHS's) place for lock files, shared by every user.
constexpr const char* SYSTEM_LOCK_DIRECTORY = "/run/lock";
// Anyone may open another user's lock file to take or test the lock; no one may write it.
constexpr mode_t LOCK_FILE_MODE = 0644;
// Each round loses only to a holder that let go (and removed its file) in between.
constexpr int ACQUIRE_ROUNDS = 16;

std::mutex g_locationLock;
std::string g_location;

// The environment, read once: the program never changes it, but a test might while
// another thread takes a lock.
struct Environment {
    std::string lockDirectory;
    std::string runtimeDirectory;
};

const Environment& TheEnvironment() {
    static const Environment environment = [] {
        Environment e;
        // secure_getenv: nothing from the environment when the program runs with rights
        // that are not its user's own (set-user-ID and the like).
        // NOLINTNEXTLINE(concurrency-mt-unsafe): read once, and the program sets none.
        if (const char* value = secure_getenv(DEVICE_LOCK_DIR_VARIABLE)) e.lockDirectory = value;
        // NOLINTNEXTLINE(concurrency-mt-unsafe): as above
        if (const char* value = secure_getenv("XDG_RUNTIME_DIR")) e.runtimeDirectory = value;
        return e;
    }();
    return environment;
}

std::string ErrnoText(int error) { return std::strerror(error); }  // NOLINT(concurrency-mt-unsafe)

class Fd {
public:
    explicit Fd(int fd = -1) : m_fd(fd) {}
    ~Fd() {
        if (m_fd >= 0) close(m_fd);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int Get() const { return m_fd; }
    int Take() {
        const int fd = m_fd;
        m_fd = -1;
        return fd;
    }

private:
    int m_fd;
};

int OpenDirectory(const std::string& path) {
    int fd;
    do {
        fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

// A directory that only this user may write to, made when missing.
int OpenPrivateDirectory(const std::string& path, std::string& error) {
    if (path.empty() || path.front() != '/') {
        error = "the lock directory \"" + path + "\" is not an absolute path";
        return -1;
    }
    if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
        error = "cannot make the lock directory " + path + ": " + ErrnoText(errno);
        return -1;
    }
    Fd dir(OpenDirectory(path));
    struct stat st {};
    if (dir.Get() < 0 || fstat(dir.Get(), &st) != 0) {
        error = "cannot open the lock directory " + path + ": " + ErrnoText(errno);
        return -1;
    }
    if (st.st_uid != geteuid() || (st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        error = "the lock directory " + path +
                " is not this user's own (others may write to it): not used";
        return -1;
    }
    return dir.Take();
}

// The shared directory, where it is the system's (root's, and sticky if others may write)
// and this user may make files in it (not so on every system).
int OpenSystemDirectory() {
    Fd dir(OpenDirectory(SYSTEM_LOCK_DIRECTORY));
    struct stat st {};
    if (dir.Get() < 0 || fstat(dir.Get(), &st) != 0) return -1;
    const bool othersWrite = (st.st_mode & (S_IWGRP | S_IWOTH)) != 0;
    if (st.st_uid != 0 || (othersWrite && (st.st_mode & S_ISVTX) == 0)) return -1;
    if (faccessat(dir.Get(), ".", W_OK | X_OK, AT_EACCESS) != 0) return -1;
    return dir.Take();
}

// The directory in use, open, and its path; -1 with why in error.
int OpenLockDirectory(std::string& path, std::string& error) {
    {
        std::lock_guard lock(g_locationLock);
        path = g_location;
    }
    if (!path.empty()) return OpenPrivateDirectory(path, error);
    // The environment's only where it names a directory of this user's own; else it is
    // as if it named none.
    if (path = TheEnvironment().lockDirectory; !path.empty()) {
        std::string ignored;
        if (const int fd = OpenPrivateDirectory(path, ignored); fd >= 0) return fd;
    }
    if (const int fd = OpenSystemDirectory(); fd >= 0) {
        path = SYSTEM_LOCK_DIRECTORY;
        return fd;
    }
    // No shared place (a container, a small system): this user's programs at least.
    if (const std::string& runtime = TheEnvironment().runtimeDirectory; !runtime.empty()) {
        path = runtime + "/orvane12-locks";
        std::string ignored;
        if (const int fd = OpenPrivateDirectory(path, ignored); fd >= 0) return fd;
    }
    path = "/tmp/orvane12-locks-" + std::to_string(geteuid());
    return OpenPrivateDirectory(path, error);
}

enum class FileOpen {
    Opened,
    Unreadable,  // it is there, but this user may not open it: another user's, and held
    Failed,
};

// Opens the lock file into fd, making it when missing. Never follows a link, never
// truncates, never blocks on a FIFO; only a regular file will do.
FileOpen OpenLockFile(int dir, const std::string& name, int& fd, std::string& error) {
    constexpr int FLAGS = O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    for (int round = 0; round < ACQUIRE_ROUNDS; ++round) {
        // An existing file is opened without O_CREAT: a sticky directory refuses O_CREAT
        // on another user's file (fs.protected_regular), though it may be opened.
        fd = openat(dir, name.c_str(), FLAGS);
        if (fd < 0 && errno == EACCES) return FileOpen::Unreadable;
        if (fd < 0 && errno == ENOENT) {
            fd = openat(dir, name.c_str(), FLAGS | O_CREAT | O_EXCL, LOCK_FILE_MODE);
            if (fd < 0 && errno == EEXIST) continue;  // made by another meanwhile
            // The umask must not keep other users from the lock.
            if (fd >= 0) (void)fchmod(fd, LOCK_FILE_MODE);
        }
        if (fd < 0) {
            if (errno == EINTR || errno == ENOENT) continue;
            error = "cannot open the lock file " + name + ": " + ErrnoText(errno);
            return FileOpen::Failed;
        }
        struct stat st {};
        if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
            close(fd);
            fd = -1;
            error = "the lock file " + name + " is not a regular file";
            return FileOpen::Failed;
        }
        return FileOpen::Opened;
    }
    fd = -1;
    error = "cannot open the lock file " + name + ": it keeps changing";
    return FileOpen::Failed;
}

// Whether name in dir is still the file open as fd.
bool StillNames(int dir, const std::string& name, int fd) {
    struct stat open {};
    struct stat named {};
    return fstat(fd, &open) == 0 && fstatat(dir, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
           open.st_dev == named.st_dev && open.st_ino == named.st_ino;
}

// Who holds the flock on fd's file: the kernel lists every lock in /proc/locks, with its
// holder's process ID and the file's device and inode.
DeviceLockHolder HolderOf(int fd) {
    DeviceLockHolder holder;
    struct stat st {};
    if (fstat(fd, &st) != 0) return holder;
    std::ifstream locks("/proc/locks");
    for (std::string line; std::getline(locks, line);) {
        std::istringstream fields(line);
        std::string number;
        std::string kind;
        fields >> number >> kind;
        if (kind == "->") continue;  // a waiter, not a holder
        std::string advisory;
        std::string access;
        int64_t pid = 0;
        std::string file;
        fields >> advisory >> access >> pid >> file;
        unsigned deviceMajor = 0;
        unsigned deviceMinor = 0;
        unsigned long long inode = 0;
        if (kind != "FLOCK" || !fields ||
            std::sscanf(file.c_str(), "%x:%x:%llu", &deviceMajor, &deviceMinor, &inode) != 3) {
            continue;
        }
        if (deviceMajor == major(st.st_dev) && deviceMinor == minor(st.st_dev) &&
            inode == st.st_ino) {
            holder.pid = pid > 0 ? pid : 0;
            break;
        }
    }
    if (holder.pid != 0) {
        std::ifstream comm("/proc/" + std::to_string(holder.pid) + "/comm");
        std::string name;
        std::getline(comm, name);
        // Any program may give itself any name, escape sequences included.
        holder.program = PrintableText(name);
    }
    return holder;
}

}  // namespace

DeviceLock::~DeviceLock() { Release(); }

void DeviceLock::SetLocation(const std::string& directory) {
    std::lock_guard lock(g_locationLock);
    g_location = directory;
}

std::string DeviceLock::Directory(std::string& error) {
    std::string path;
    Fd dir(OpenLockDirectory(path, error));
    return dir.Get() >= 0 ? path : std::string();
}

DeviceLock::Status DeviceLock::TryAcquire(const std::string& key) {
    m_holder = {};
    m_error.clear();
    if (IsHeld() && key == m_key) return Status::Acquired;
    Release();

    std::string directory;
    Fd dir(OpenLockDirectory(directory, m_error));
    if (dir.Get() < 0) return Status::Failed;
    const std::string name = DeviceLockFileName(key);
    for (int round = 0; round < ACQUIRE_ROUNDS; ++round) {
        int fd = -1;
        const FileOpen opened = OpenLockFile(dir.Get(), name, fd, m_error);
        // Another user's file that this one may not open: whether held or not, it is not
        // this program's to take.
        if (opened == FileOpen::Unreadable) return Status::Held;
        if (opened == FileOpen::Failed) return Status::Failed;
        Fd file(fd);
        int locked;
        do {
            locked = flock(file.Get(), LOCK_EX | LOCK_NB);
        } while (locked != 0 && errno == EINTR);
        if (locked != 0) {
            if (errno != EWOULDBLOCK) {
                const int error = errno;
                m_error = "cannot lock ";
                m_error += directory;
                m_error += "/" + name + ": " + ErrnoText(error);
                return Status::Failed;
            }
            m_holder = HolderOf(file.Get());
            return Status::Held;
        }
        // The holder before us may have removed the file as it let go: then another may
        // hold a new one under the name, and this lock is worth nothing.
        if (!StillNames(dir.Get(), name, file.Get())) continue;
        m_fd = file.Take();
        m_key = key;
        m_directory = directory;
        m_file = name;
        return Status::Acquired;
    }
    m_error = "cannot lock " + directory + "/" + name + ": it keeps changing";
    return Status::Failed;
}

void DeviceLock::Release() {
    if (m_fd < 0) return;
    // Removed while still held, so that whoever opened it meanwhile sees it gone; another
    // user's file in a sticky directory stays (and that is fine).
    Fd dir(OpenDirectory(m_directory));
    if (dir.Get() >= 0 && StillNames(dir.Get(), m_file, m_fd)) {
        (void)unlinkat(dir.Get(), m_file.c_str(), 0);
    }
    close(m_fd);
    m_fd = -1;
    m_key.clear();
    m_directory.clear();
    m_file.clear();
}

}  // namespace orvane
