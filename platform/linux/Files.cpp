/*
 * Opens files by path and judges them by type, owner and link count. Both open functions repeat
 * their checks with fstat on the descriptor, because the name may stand for something else by
 * then. On success the caller owns the descriptor; on failure none stays open.
 */
#include "platform/Files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace orvane {
namespace {

std::string ErrorText(int error) { return std::generic_category().message(error); }

// Why an open file is not one the program may take, or null when it is.
const char* Refusal(const struct stat& st) {
    if (!S_ISREG(st.st_mode)) return "not a regular file";
    if (st.st_uid != ::geteuid()) return "a file of another user, which is never overwritten";
    if (st.st_nlink != 1) return "a file with other names (hard links), which is never overwritten";
    return nullptr;
}

}  // namespace

int OpenFileOfOwnForWriting(const std::string& path, std::string& error) {
    // No O_TRUNC here: an existing file must keep its contents until Refusal has passed it.
    // O_NONBLOCK keeps a FIFO without a reader from hanging the open; it fails with ENXIO instead
    // and is reported below as not a regular file.
    const int fd =
        ::open(path.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
    struct stat st {};
    if (fd < 0) {
        // Saved first, since the lstat that looks for a clearer reason may overwrite errno.
        const int openError = errno;
        if (::lstat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
            error = path + (S_ISLNK(st.st_mode)   ? ": a symbolic link, which is never followed"
                            : S_ISDIR(st.st_mode) ? ": a directory"
                                                  : ": not a regular file");
        } else {
            error = path + ": " + ErrorText(openError);
        }
        return -1;
    }
    bool failed = ::fstat(fd, &st) != 0;
    const char* refusal = failed ? nullptr : Refusal(st);
    if (!failed && refusal == nullptr) {
        // Now the file may be emptied, and the descriptor goes back to blocking writes for the
        // caller.
        failed = ::ftruncate(fd, 0) != 0 ||
                 ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0;
    }
    if (refusal == nullptr && !failed) return fd;
    error = path + ": " + (refusal != nullptr ? std::string(refusal) : ErrorText(errno));
    ::close(fd);
    return -1;
}

// Asks the same questions without creating or emptying anything. A missing file passes, as the
// open would create it.
bool MayOpenFileOfOwnForWriting(const std::string& path, std::string& error) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) {
        if (errno == ENOENT) return true;
        error = path + ": " + ErrorText(errno);
        return false;
    }
    const char* refusal = Refusal(st);
    // Refusal calls links and directories just "not a regular file"; these name them.
    if (S_ISLNK(st.st_mode)) {
        refusal = "a symbolic link, which is never followed";
    } else if (S_ISDIR(st.st_mode)) {
        refusal = "a directory";
    }
    if (refusal == nullptr) return true;
    error = path + ": " + refusal;
    return false;
}

namespace {
RegularFileOpen KindOf(const struct stat& st) {
    if (S_ISREG(st.st_mode)) return RegularFileOpen::Opened;
    return S_ISDIR(st.st_mode) ? RegularFileOpen::Directory : RegularFileOpen::NotAFile;
}
}  // namespace

RegularFileOpen OpenRegularFileForReading(const std::string& path, int& fd, uint64_t& size) {
    fd = -1;
    struct stat st {};
    // stat follows symbolic links, so a link to a regular file can be read, unlike when writing.
    if (::stat(path.c_str(), &st) != 0) return RegularFileOpen::CannotOpen;
    if (const RegularFileOpen kind = KindOf(st); kind != RegularFileOpen::Opened) return kind;
    // Non-blocking all the same: what the name stands for may have changed meanwhile.
    const int opened = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (opened < 0) return RegularFileOpen::CannotOpen;
    if (::fstat(opened, &st) != 0) {
        ::close(opened);
        return RegularFileOpen::CannotOpen;
    }
    if (const RegularFileOpen kind = KindOf(st); kind != RegularFileOpen::Opened) {
        ::close(opened);
        return kind;
    }
    fd = opened;
    // Taken from the open descriptor, not from the earlier look at the name.
    size = static_cast<uint64_t>(st.st_size);
    return RegularFileOpen::Opened;
}

}  // namespace orvane
