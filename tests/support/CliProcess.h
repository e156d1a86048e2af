#pragma once
// orvane12-cli as a child process that a test can watch and send signals to.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/WaitUntil.h"

extern char** environ;

namespace orvane::test {

class CliProcess {
public:
    // Starts ORVANE12_CLI_PATH with the arguments and the simulated device's short timings.
    // closeStdout: its standard output is a pipe whose reading end is closed at once.
    explicit CliProcess(const std::vector<std::string>& args, bool closeStdout = false) {
        setenv("ORVANE12_TEST_TIMINGS", "1", 1);
        int out[2];
        int err[2];
        if (pipe(out) != 0 || pipe(err) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
        for (int fd : {out[0], out[1], err[0], err[1]})
            posix_spawn_file_actions_addclose(&actions, fd);
        std::vector<std::string> all = {ORVANE12_CLI_PATH};
        all.insert(all.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (std::string& a : all) argv.push_back(a.data());
        argv.push_back(nullptr);
        if (posix_spawn(&m_pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) m_pid = -1;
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
    ~CliProcess() {
        if (m_pid > 0 && m_exitCode == NOT_ENDED) {
            kill(m_pid, SIGKILL);
            Wait();
        }
        for (std::thread& t : m_readers) t.join();
    }
    CliProcess(const CliProcess&) = delete;
    CliProcess& operator=(const CliProcess&) = delete;

    bool Started() const { return m_pid > 0; }
    pid_t Pid() const { return m_pid; }
    // True once the tool blocks SIGINT: its own signal handling is in place.
    bool WaitUntilSignalsTaken() {
        return WaitUntil([this] { return BlockedSignals() & (1ull << (SIGINT - 1)); });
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

    void Drain(int fd, std::string& into) {
        char chunk[4096];
        ssize_t n;
        while ((n = read(fd, chunk, sizeof chunk)) > 0) {
            std::lock_guard lock(m_mutex);
            into.append(chunk, static_cast<size_t>(n));
        }
        close(fd);
    }
    unsigned long long BlockedSignals() const {
        std::ifstream status("/proc/" + std::to_string(m_pid) + "/status");
        std::string line;
        while (std::getline(status, line)) {
            if (line.rfind("SigBlk:", 0) == 0) return std::strtoull(line.c_str() + 7, nullptr, 16);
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

}  // namespace orvane::test
