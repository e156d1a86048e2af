#pragma once
#include <csignal>
#include <vector>

namespace orvane {

// SIGTERM, SIGINT and SIGHUP as bytes on a pipe, for an event loop to read on its own
// thread: a signal handler may do next to nothing, so it only writes the signal's number.
// SIGHUP (the terminal closed) is one of them, so that it never ends the program behind
// the event loop's back. One object at a time catches them; the handlers it found are
// back when it goes.
class TerminationSignals {
public:
    TerminationSignals() = default;
    ~TerminationSignals();
    TerminationSignals(const TerminationSignals&) = delete;
    TerminationSignals& operator=(const TerminationSignals&) = delete;

    // False when the pipe or a handler cannot be set up, or another object catches
    // them already.
    bool Install();
    void Uninstall();
    // Readable when a signal has come; -1 while not installed.
    int ReadFd() const { return m_readFd; }
    // The signals that have come since the last call, in order.
    std::vector<int> Take();

private:
    int m_readFd = -1;
    int m_writeFd = -1;
    // The handlers found, for each signal caught; how many are in place.
    static constexpr int SIGNAL_COUNT = 3;
    struct sigaction m_old[SIGNAL_COUNT] {};
    int m_caught = 0;
};

}  // namespace orvane
