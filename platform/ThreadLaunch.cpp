/*
 * Keeps one thread name under a mutex; LaunchThread asks about it before each start.
 */
#include "platform/ThreadLaunch.h"

#include <mutex>

namespace orvane {

namespace {
std::mutex g_refusedLock;
std::string g_refusedName;  // guarded by g_refusedLock
}  // namespace

void RefuseThreadStartsForTesting(const std::string& name) {
    std::lock_guard lock(g_refusedLock);
    g_refusedName = name;
}

bool ThreadStartRefused(const std::string& name) {
    std::lock_guard lock(g_refusedLock);
    // Empty means no refusal, even for a thread launched without a name.
    return !g_refusedName.empty() && g_refusedName == name;
}

}  // namespace orvane
