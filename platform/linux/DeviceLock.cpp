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
#include "platform/SingleInstanceLock.h"

namespace orvane {

namespace {

// In a directory of the user's own; nobody writes it.
constexpr mode_t LOCK_FILE_MODE = 0600;
// Each round loses only to a holder that let go (and removed its file) in between.
constexpr int ACQUIRE_ROUNDS = 16;

std::mutex g_locationLock;
std::string g_location;

// The environment, read once: the program never changes it, but a test might while
// another thread takes a lock.
struct Environment {
    std::string lockDirectory;
    std::string userDirectory;  // the user's runtime directory, else the user's cache
};

const Environment& TheEnvironment() {
    static const Environment environment = [] {
        Environment e;
        // secure_getenv: nothing from the environment when the program runs with rights
        // that are not its user's own (set-user-ID and the like).
        // NOLINTNEXTLINE(concurrency-mt-unsafe): read once, and the program sets none.
        if (const char* value = secure_getenv(DEVICE_LOCK_DIR_VARIABLE)) e.lockDirectory = value;
        // Where the single-instance lock lives too: nobody else may make names there.
        e.userDirectory = SingleInstanceLock::UserLockDirectory();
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

// The directory in use, open, and its path; -1 with why in error. Never one that another
// user may make names in: there, anyone could put something at a lock's name first.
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
    path = TheEnvironment().userDirectory;
    if (path.empty()) {
        error =
            "this user has no directory of its own for the lock: neither $XDG_RUNTIME_DIR nor "
            "~/.cache is one";
        return -1;
    }
    return OpenPrivateDirectory(path, error);
}

// Opens the lock file into fd, making it when missing. Never follows a link, never
// truncates, never blocks on a FIFO; only a regular file will do.
bool OpenLockFile(int dir, const std::string& name, int& fd, std::string& error) {
    constexpr int FLAGS = O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    for (int round = 0; round < ACQUIRE_ROUNDS; ++round) {
        fd = openat(dir, name.c_str(), FLAGS);
        if (fd < 0 && errno == ENOENT) {
            fd = openat(dir, name.c_str(), FLAGS | O_CREAT | O_EXCL, LOCK_FILE_MODE);
            if (fd < 0 && errno == EEXIST) continue;  // made by another meanwhile
        }
        if (fd < 0) {
            if (errno == EINTR || errno == ENOENT) continue;
            error = "cannot open the lock file " + name + ": " + ErrnoText(errno);
            return false;
        }
        struct stat st {};
        if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
            close(fd);
            fd = -1;
            error = "the lock file " + name + " is not a regular file";
            return false;
        }
        return true;
    }
    fd = -1;
    error = "cannot open the lock file " + name + ": it keeps changing";
    return false;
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

enum class FlockResult { Locked, Held, Failed };

FlockResult TryFlock(int fd) {
    int locked;
    do {
        locked = flock(fd, LOCK_EX | LOCK_NB);
    } while (locked != 0 && errno == EINTR);
    if (locked == 0) return FlockResult::Locked;
    return errno == EWOULDBLOCK ? FlockResult::Held : FlockResult::Failed;
}

// Lets go of the node's lock and of the duplicate that held it. Unlocked first: the
// program that opened the node may still hold a descriptor of the same open node.
void LetGoOfNode(int& node) {
    if (node < 0) return;
    (void)flock(node, LOCK_UN);
    close(node);
    node = -1;
}

bool SameFile(int fd, const struct stat& other) {
    struct stat st {};
    return fstat(fd, &st) == 0 && st.st_dev == other.st_dev && st.st_ino == other.st_ino;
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

DeviceLock::Status DeviceLock::TryAcquire(const std::string& key, int node) {
    m_holder = {};
    m_error.clear();
    m_limit.clear();
    const bool tookKey = !(IsHeld() && key == m_key);
    if (tookKey) {
        Release();
        if (const Status status = AcquireKey(key); status != Status::Acquired) return status;
    }
    if (node < 0) return Status::Acquired;
    const Status status = AcquireNode(node);
    if (status != Status::Acquired && tookKey) Release();
    return status;
}

// The key's file in the directory of this user's own: what holds this user's other
// programs off while the speakerphone has no node.
DeviceLock::Status DeviceLock::AcquireKey(const std::string& key) {
    std::string directory;
    Fd dir(OpenLockDirectory(directory, m_error));
    if (dir.Get() < 0) return Status::Failed;
    const std::string name = DeviceLockFileName(key);
    for (int round = 0; round < ACQUIRE_ROUNDS; ++round) {
        int fd = -1;
        if (!OpenLockFile(dir.Get(), name, fd, m_error)) return Status::Failed;
        Fd file(fd);
        switch (TryFlock(file.Get())) {
            case FlockResult::Locked:
                break;
            case FlockResult::Held:
                m_holder = HolderOf(file.Get());
                return Status::Held;
            case FlockResult::Failed:
                m_error = "cannot lock ";
                m_error += directory;
                m_error += "/" + name + ": " + ErrnoText(errno);
                return Status::Failed;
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

// The node itself: only a user who may open the speakerphone has a descriptor to lock.
// The lock belongs to the open node (flock's open file description), which the duplicate
// keeps for as long as the lock is held, also after the program closed its own descriptor.
DeviceLock::Status DeviceLock::AcquireNode(int node) {
    struct stat st {};
    if (fstat(node, &st) != 0) {
        m_error = "cannot lock the speakerphone's node: " + ErrnoText(errno);
        return Status::Failed;
    }
    // Opened again (the same node, another descriptor): already held.
    if (m_node >= 0 && SameFile(m_node, st)) return Status::Acquired;
    Fd own(fcntl(node, F_DUPFD_CLOEXEC, 0));
    if (own.Get() < 0) {
        m_error = "cannot lock the speakerphone's node: " + ErrnoText(errno);
        return Status::Failed;
    }
    switch (TryFlock(own.Get())) {
        case FlockResult::Locked:
            break;
        case FlockResult::Held:
            m_holder = HolderOf(own.Get());
            return Status::Held;
        case FlockResult::Failed:
            m_error = "cannot lock the speakerphone's node: " + ErrnoText(errno);
            return Status::Failed;
    }
    // The node the speakerphone left behind, if any, goes now.
    LetGoOfNode(m_node);
    m_node = own.Take();
    return Status::Acquired;
}

void DeviceLock::Release() {
    LetGoOfNode(m_node);
    if (m_fd < 0) return;
    // Removed while still held, so that whoever opened it meanwhile sees it gone.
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
