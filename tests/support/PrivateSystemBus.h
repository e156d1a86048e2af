#pragma once
// A D-Bus bus of the test's own, standing in for the system bus, optionally with the fake
// logind (tests/support/FakeLogind.cpp) on it. Needs dbus-daemon.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/WaitUntil.h"

extern char** environ;

namespace orvane::test {

class PrivateSystemBus {
public:
    PrivateSystemBus() {
        char pattern[] = "/tmp/orvane12-bus-XXXXXX";
        if (mkdtemp(pattern)) m_dir = pattern;
    }
    ~PrivateSystemBus() {
        for (pid_t pid : {m_logind, m_daemon}) {
            if (pid <= 0) continue;
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
        if (!m_dir.empty()) std::filesystem::remove_all(m_dir);
    }
    PrivateSystemBus(const PrivateSystemBus&) = delete;
    PrivateSystemBus& operator=(const PrivateSystemBus&) = delete;

    // Starts dbus-daemon on a socket in the temporary folder; false with a reason.
    bool StartBus(std::string& error) {
        if (m_dir.empty()) return (error = "no temporary folder"), false;
        const std::string config = m_dir + "/bus.conf";
        std::ofstream(config)
            << R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>orvane12-test</type>
  <listen>unix:path=)"
            << m_dir << R"(/bus</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow user="*"/>
    <allow own="*"/>
    <allow send_destination="*"/>
    <allow receive_sender="*"/>
  </policy>
</busconfig>
)";
        const std::string addressFile = m_dir + "/address";
        m_daemon = Spawn({"dbus-daemon", "--nofork", "--nosyslog", "--config-file=" + config,
                          "--print-address=1"},
                         addressFile, m_dir + "/daemon.err");
        if (m_daemon <= 0) return (error = "dbus-daemon could not be started"), false;
        if (!WaitFor([&] { return !ReadFirstLine(addressFile).empty(); })) {
            std::stringstream text;
            text << std::ifstream(m_dir + "/daemon.err").rdbuf();
            return (error = "dbus-daemon printed no address: " + text.str()), false;
        }
        m_address = ReadFirstLine(addressFile);
        return true;
    }

    // Starts the fake logind and waits until it owns its name.
    bool StartLogind(const std::string& program, std::string& error) {
        m_log = m_dir + "/logind.log";
        m_logind = Spawn({program, m_address, m_log}, {}, {});
        if (m_logind <= 0) return (error = "the fake logind could not be started"), false;
        if (!WaitForLine("ready")) return (error = "the fake logind did not come up"), false;
        return true;
    }

    const std::string& Address() const { return m_address; }
    const std::string& LogFile() const { return m_log; }
    // The temporary folder, removed with the bus.
    const std::string& Folder() const { return m_dir; }
    // An address where no bus listens.
    std::string DeadAddress() const { return "unix:path=" + m_dir + "/no-bus"; }

    // The fake logind's events so far, without its "ready".
    std::vector<std::string> Events() const {
        std::vector<std::string> lines;
        std::ifstream in(m_log);
        for (std::string line; std::getline(in, line);) {
            if (line != "ready") lines.push_back(line);
        }
        return lines;
    }

    // Waits (up to ten seconds, generous for sanitizer builds) until the log has the line.
    bool WaitForLine(const std::string& wanted) const {
        return WaitFor([&] {
            std::ifstream in(m_log);
            for (std::string line; std::getline(in, line);) {
                if (line == wanted) return true;
            }
            return false;
        });
    }

private:
    static bool WaitFor(const std::function<bool()>& condition) { return WaitUntil(condition); }

    static std::string ReadFirstLine(const std::string& file) {
        std::ifstream in(file);
        std::string line;
        std::getline(in, line);
        // Only a whole line counts: the daemon may be writing it.
        return in.eof() ? std::string() : line;
    }

    // Runs a program found on PATH; its standard output and error go to the files given.
    static pid_t Spawn(const std::vector<std::string>& args, const std::string& outFile,
                       const std::string& errFile) {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        if (!outFile.empty()) {
            posix_spawn_file_actions_addopen(&actions, 1, outFile.c_str(),
                                             O_WRONLY | O_CREAT | O_TRUNC, 0644);
        }
        // dbus-daemon run by root warns that it may not raise its descriptor limit here.
        if (!errFile.empty()) {
            posix_spawn_file_actions_addopen(&actions, 2, errFile.c_str(),
                                             O_WRONLY | O_CREAT | O_TRUNC, 0644);
        }
        std::vector<char*> argv;
        for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
        argv.push_back(nullptr);
        pid_t pid = -1;
        if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        return pid;
    }

    std::string m_dir;
    std::string m_address;
    std::string m_log;
    pid_t m_daemon = -1;
    pid_t m_logind = -1;
};

// The one Inhibit call the program makes, as the fake logind records it.
inline const std::string EXPECTED_INHIBIT =
    "inhibit what=sleep:shutdown who=ORVANE-12 FW-Updater why=Updating the speakerphone's "
    "firmware; an interrupted update leaves it in update mode mode=block";

// A private system bus with the fake logind on it, for each test.
class LogindBusTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(m_bus.StartBus(error)) << error;
        ASSERT_TRUE(m_bus.StartLogind(ORVANE12_FAKE_LOGIND_PATH, error)) << error;
    }
    PrivateSystemBus m_bus;
};

}  // namespace orvane::test
