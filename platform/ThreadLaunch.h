#pragma once
#include <system_error>
#include <thread>
#include <utility>

namespace orvane {

// Test hook: the next `count` thread starts fail, as they do when the system has no
// room for another thread.
void FailThreadStartsForTesting(int count);
// Takes one of those failures; true when this start must fail.
bool ThreadStartMustFail();

// Starts a thread running body; false, with thread untouched, when none could be made.
// std::thread throws on that failure, which must never cross a module.
template <typename Body>
bool LaunchThread(std::thread& thread, Body&& body) {
    if (ThreadStartMustFail()) return false;
    try {
        thread = std::thread(std::forward<Body>(body));
    } catch (const std::system_error&) {
        return false;
    }
    return true;
}

}  // namespace orvane
