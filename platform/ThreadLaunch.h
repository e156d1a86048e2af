#pragma once
#include <string>
#include <system_error>
#include <thread>
#include <utility>

namespace orvane {

// Test hook: every start of a thread of that name fails, as starts do when the system has
// no room for another thread, until another name (or none, empty) is given.
void RefuseThreadStartsForTesting(const std::string& name);
// Whether a start of a thread of that name must fail now.
bool ThreadStartRefused(const std::string& name);

// Starts a thread running body; false, with thread untouched, when none could be made.
// std::thread throws on that failure, which must never cross a module.
template <typename Body>
bool LaunchThread(std::thread& thread, const std::string& name, Body&& body) {
    if (ThreadStartRefused(name)) return false;
    try {
        thread = std::thread(std::forward<Body>(body));
    } catch (const std::system_error&) {
        return false;
    }
    return true;
}

}  // namespace orvane
