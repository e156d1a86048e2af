#pragma once
// A program of this project (orvane12-cli, the desktop programs) as a child process that a
// test can watch and send signals to.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/WaitUntil.h"

extern char** environ;

namespace orvane::test {

// Changes to the test's environment for a child: a value, or nullopt to leave it out.
using EnvironmentChanges = std::map<std::string, std::optional<std::string>>;

class ChildProcess {
public:
    // Starts program with the arguments, in the test's environment with changes.
    // closeStdout: its standard output is a pipe whose reading end is closed at once.
    ChildProcess(const std::string& program, const std::vector<std::string>& args,
                 const EnvironmentChanges& changes = {}, bool closeStdout = false) {
        int out[2];
        int err[2];
        if (pipe(out) != 0 || pipe(err) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
        for (int fd : {out[0], out[1], err[0], err[1]})
            posix_spawn_file_actions_addclose(&actions, fd);
        std::vector<std::string> all = {program};
        all.insert(all.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (std::string& a : all) argv.push_back(a.data());
        argv.push_back(nullptr);
        std::vector<std::string> environment = Environment(changes);
        std::vector<char*> envp;
        for (std::string& e : environment) envp.push_back(e.data());
        envp.push_back(nullptr);
        if (posix_spawn(&m_pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0)
            m_pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        close(out[1]);
        close(err[1]);
        if (closeStdout) {
            close(out[0]);
        } else {
            m_readers.emplace_back([this, fd = out[0]] { Drain(fd, m_out); });
        }
        m_readers.emplace_back([this, fd = err[0]] { Drain(fd, m_err); });
    }
    ~ChildProcess() {
        if (m_pid > 0 && m_exitCode == NOT_ENDED) {
            kill(m_pid, SIGKILL);
            Wait();
        }
        for (std::thread& t : m_readers) t.join();
    }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool Started() const { return m_pid > 0; }
    pid_t Pid() const { return m_pid; }
    // True once it blocks SIGINT: the tool's own signal handling is in place.
    bool WaitUntilSignalsTaken() {
        return WaitUntil([this] { return StatusMask("SigBlk:") & (1ull << (SIGINT - 1)); });
    }
    // True once it has a handler for the signal: a window's handling is in place.
    bool WaitUntilCaught(int signal) {
        return WaitUntil([this, signal] { return StatusMask("SigCgt:") & (1ull << (signal - 1)); });
    }
    // True once a signal sent to the process is no longer pending: it has been taken.
    bool WaitUntilTaken(int signal) {
        return WaitUntil(
            [this, signal] { return (StatusMask("ShdPnd:") & (1ull << (signal - 1))) == 0; });
    }
    bool WaitForError(const std::string& text) {
        return WaitUntil([&] { return Err().find(text) != std::string::npos; });
    }
    void Signal(int signal) const { kill(m_pid, signal); }
    // The exit code, or -signal when a signal ended it.
    int Wait() {
        if (m_exitCode != NOT_ENDED) return m_exitCode;
        int status = 0;
        if (waitpid(m_pid, &status, 0) != m_pid) return m_exitCode = -1000;
        m_exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
        for (std::thread& t : m_readers) t.join();
        m_readers.clear();
        return m_exitCode;
    }
    // As Wait, but a child still there after timeout is killed first (-9): a bound on how
    // long a broken test hangs, never a timing assertion.
    int WaitAtMost(std::chrono::milliseconds timeout = std::chrono::seconds(30)) {
        if (m_pid > 0 && m_exitCode == NOT_ENDED &&
            !WaitUntil([this] { return Ended(); }, timeout)) {
            kill(m_pid, SIGKILL);
        }
        return Wait();
    }
    std::string Out() {
        std::lock_guard lock(m_mutex);
        return m_out;
    }
    std::string Err() {
        std::lock_guard lock(m_mutex);
        return m_err;
    }

private:
    static constexpr int NOT_ENDED = -999;

    static std::vector<std::string> Environment(const EnvironmentChanges& changes) {
        std::vector<std::string> environment;
        for (char** e = environ; *e != nullptr; ++e) {
            const std::string entry = *e;
            if (changes.count(entry.substr(0, entry.find('='))) == 0) environment.push_back(entry);
        }
        for (const auto& [name, value] : changes) {
            if (value) environment.push_back(name + "=" + *value);
        }
        return environment;
    }
    // Ended, without reaping it: its /proc entry says so.
    bool Ended() const {
        std::ifstream status("/proc/" + std::to_string(m_pid) + "/status");
        std::string line;
        while (std::getline(status, line)) {
            if (line.rfind("State:", 0) == 0) return line.find('Z') != std::string::npos;
        }
        return true;
    }
    void Drain(int fd, std::string& into) {
        char chunk[4096];
        ssize_t n;
        while ((n = read(fd, chunk, sizeof chunk)) > 0) {
            std::lock_guard lock(m_mutex);
            into.append(chunk, static_cast<size_t>(n));
        }
        close(fd);
    }
    // A signal mask of /proc/PID/status ("SigBlk:", "SigCgt:", "ShdPnd:").
    unsigned long long StatusMask(const std::string& field) const {
        std::ifstream status("/proc/" + std::to_string(m_pid) + "/status");
        std::string line;
        while (std::getline(status, line)) {
            if (line.rfind(field, 0) == 0) {
                return std::strtoull(line.c_str() + field.size(), nullptr, 16);
            }
        }
        return 0;
    }

    pid_t m_pid = -1;
    int m_exitCode = NOT_ENDED;
    std::mutex m_mutex;
    std::string m_out;
    std::string m_err;
    std::vector<std::thread> m_readers;
};

#ifdef ORVANE12_CLI_PATH
// orvane12-cli (ORVANE12_CLI_PATH) with the simulated device's short timings;
// "long-return" keeps the product's wait for the device's return.
class CliProcess : public ChildProcess {
public:
    explicit CliProcess(const std::vector<std::string>& args, bool closeStdout = false,
                        const char* timings = "1")
        : ChildProcess(ORVANE12_CLI_PATH, args, {{"ORVANE12_TEST_TIMINGS", timings}}, closeStdout) {
    }
};
#endif

}  // namespace orvane::test
