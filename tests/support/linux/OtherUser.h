#pragma once
// Another user of this computer, where a test may become one (as root).
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

namespace orvane::test {

// The user another user's processes run as: nobody.
constexpr uid_t OTHER_USER = 65534;

// Runs what in a child process of the other user; what it returned, or -1. The child does
// only what it is given, then ends without running this process's exit handlers.
inline int AsOtherUser(const std::function<int()>& what) {
    const pid_t child = fork();
    if (child < 0) return -1;
    if (child == 0) {
        if (setgid(OTHER_USER) != 0 || setuid(OTHER_USER) != 0) _exit(255);
        _exit(what());
    }
    int status = 0;
    if (waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

}  // namespace orvane::test
