// Takes a speakerphone's lock and holds it until it is ended:
//   orvane12-test-lock-holder FOLDER KEY
// Says "acquired", "held" or "failed" on standard output first, with no line end.
#include <windows.h>

#include <cstdio>

#include "platform/DeviceLock.h"

int main(int argc, char** argv) {
    if (argc != 3) return 2;
    orvane::DeviceLock::SetLocation(argv[1]);
    orvane::DeviceLock lock;
    const orvane::DeviceLock::Status status = lock.TryAcquire(argv[2]);
    std::fputs(status == orvane::DeviceLock::Status::Acquired ? "acquired"
               : status == orvane::DeviceLock::Status::Held   ? "held"
                                                              : "failed",
               stdout);
    std::fflush(stdout);
    Sleep(INFINITE);
    return 0;
}
