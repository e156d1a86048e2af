// The hidraw backend against a real Linux kernel: boots a virtual machine once (run-vm.sh)
// in which the simulated speakerphone is a uhid device and orvane12-cli runs against it,
// then checks the line each scenario printed on the serial console. Built a second time as
// test_vm_wine (ORVANE12_VM_WINE), for the Windows tool under Wine in such a machine
// (run-vm-wine.sh); the Windows build runs that one and names its own files as arguments
// (--work DIR --prefix DIR --cli-exe PATH), which go to the script after GoogleTest's own.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct VmRun {
    int status = -1;
    std::string runLog;   // the script's own output
    std::string console;  // the machine's serial console
};

VmRun* g_run = nullptr;
std::vector<std::string> g_extraArguments;  // the command line's, for the script

// The script's arguments: this build's, then the command line's.
std::vector<std::string> ScriptArguments() {
    std::vector<std::string> arguments;
#ifndef ORVANE12_VM_WINE
    arguments = {"--work",          ORVANE12_VM_WORK, "--cli",
                 ORVANE12_CLI_PATH, "--hotplug",      ORVANE12_HOTPLUG_PATH};
#endif
    arguments.insert(arguments.end(), {"--uhid", ORVANE12_UHID_PATH, "--imagegen",
                                       ORVANE12_IMAGEGEN_PATH, "--products", ORVANE12_VM_PRODUCTS});
    arguments.insert(arguments.end(), g_extraArguments.begin(), g_extraArguments.end());
    return arguments;
}

// The value after the last --work; empty when there is none.
std::string WorkFolder(const std::vector<std::string>& arguments) {
    std::string work;
    for (size_t i = 0; i + 1 < arguments.size(); ++i) {
        if (arguments[i] == "--work") work = arguments[i + 1];
    }
    return work;
}

// One word for the shell, whatever it holds.
std::string Quoted(const std::string& text) {
    std::string quoted = "'";
    for (char c : text) {
        if (c == '\'') {
            quoted += "'\\''";
        } else {
            quoted.push_back(c);
        }
    }
    return quoted + "'";
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The console's lines without carriage returns and terminal escapes (the firmware and
// the kernel clear the screen right before the first line of init).
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string raw; std::getline(in, raw);) {
        std::string line;
        for (size_t i = 0; i < raw.size(); ++i) {
            if (raw[i] == '\r') continue;
            if (raw[i] != '\x1b') {
                line.push_back(raw[i]);
                continue;
            }
            // ESC [ parameters final-letter, or ESC and one character.
            if (i + 1 < raw.size() && raw[i + 1] == '[') {
                i += 2;
                while (i < raw.size() && !(raw[i] >= '@' && raw[i] <= '~')) ++i;
            } else {
                ++i;
            }
        }
        lines.push_back(line);
    }
    return lines;
}

// The first console line that starts with prefix, or empty.
std::string LineStartingWith(const std::string& prefix) {
    for (const std::string& line : Lines(g_run->console)) {
        if (line.rfind(prefix, 0) == 0) return line;
    }
    return {};
}

class VmEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        g_run = new VmRun;
        const std::vector<std::string> arguments = ScriptArguments();
        const std::string work = WorkFolder(arguments);
        if (work.empty()) {
            g_run->runLog = "no --work folder given\n";
            return;
        }
        // The log lies beside the work folder, in a folder that may not be there yet.
        std::error_code ignored;
        std::filesystem::create_directories(std::filesystem::path(work).parent_path(), ignored);
        std::string command = "bash " + Quoted(ORVANE12_VM_SCRIPT);
        for (const std::string& argument : arguments) command += " " + Quoted(argument);
        command += " > " + Quoted(work + ".log") + " 2>&1";
        std::cout << "Booting the virtual machine (log in " << work << ".log)..." << std::endl;
        const int raw = std::system(command.c_str());
        g_run->status = raw != -1 && WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
        g_run->runLog = ReadFile(work + ".log");
        g_run->console = ReadFile(work + "/console.log");
        std::cout << "---- " << std::filesystem::path(ORVANE12_VM_SCRIPT).filename().string()
                  << "\n"
                  << g_run->runLog << "---- serial console\n"
                  << g_run->console << "----" << std::endl;
    }
    void TearDown() override {
        delete g_run;
        g_run = nullptr;
    }
};

// No VM, no pass: a machine that could not be built or booted, or that stopped before
// its run ended, fails here and in every scenario below.
TEST(VirtualMachine, BootedRanAndPoweredOff) {
    EXPECT_EQ(g_run->status, 0) << ORVANE12_VM_SCRIPT << " failed:\n" << g_run->runLog;
    EXPECT_FALSE(LineStartingWith("VM: start").empty()) << "the machine's init never ran";
    EXPECT_FALSE(LineStartingWith("VM: done").empty())
        << "the machine stopped before its run ended";
}

// Faults of the rig itself (a module that did not load, a device that could not keep up
// with uhid's queue) are told apart from faults of the program.
TEST(VirtualMachine, TestRigHeldUp) {
    for (const std::string& line : Lines(g_run->console)) {
        EXPECT_EQ(line.find("RIG-FAILURE"), std::string::npos)
            << "failure of the test rig, not of the program: " << line;
    }
}

#ifndef ORVANE12_VM_WINE
// The value of key=value in a line, or empty.
std::string Field(const std::string& line, const std::string& key) {
    const size_t at = line.find(" " + key + "=");
    if (at == std::string::npos) return {};
    const size_t from = at + key.size() + 2;
    return line.substr(from, line.find(' ', from) - from);
}

// The device watcher's report through the kernel's uevents and hidraw, from the simulated
// speakerphone's creation on uhid, when it appears and when it restarts in update mode:
// printed as figures in the benchmarks' form, not asserted (speed is for measuring); the
// goal is under 20 ms.
TEST(VirtualMachine, HotplugLatencyThroughTheKernel) {
    const std::string line = LineStartingWith("HOTPLUG ");
    ASSERT_FALSE(line.empty()) << "the measurement did not run";
    std::cout << line << "\n"
              << "kernel_hotplug_latency_ms " << Field(line, "appear-median-ms") << " ms\n"
              << "kernel_hotplug_restart_latency_ms " << Field(line, "restart-median-ms") << " ms\n"
              << "kernel_hotplug_announcement_ms " << Field(line, "kernel-median-ms")
              << " ms (the kernel's part: creation to uevent; medians of " << Field(line, "runs")
              << " each)" << std::endl;
    EXPECT_FALSE(Field(line, "appear-median-ms").empty()) << line;
    EXPECT_FALSE(Field(line, "restart-median-ms").empty()) << line;
}
#endif

class Scenario : public ::testing::TestWithParam<const char*> {};

TEST_P(Scenario, Passes) {
    const std::string prefix = std::string("SCENARIO ") + GetParam() + ":";
    const std::string line = LineStartingWith(prefix);
    ASSERT_FALSE(line.empty()) << "the scenario did not run";
    EXPECT_EQ(line.rfind(prefix + " PASS", 0), 0u) << line;
    std::cout << line << std::endl;
}

#ifdef ORVANE12_VM_WINE
// The Windows tool under Wine, through winebus.sys, hid.dll and SetupAPI. list: found in
// normal mode, with device notifications. versions: the five texts read. command: command
// 11's parameter record. queries: their reports reached the device, none malformed.
// update: the whole update, restart in update mode and back (each restart seen through
// udev, winebus and Wine's device notifications), byte-exact components. vanish: the
// device leaves mid-transfer; the update fails with ERR_STOPPED and the process ends.
const char* const SCENARIOS[] = {"list", "versions", "command", "queries", "update", "vanish"};
#else
// list: found in normal mode through hidraw. versions: the five texts read.
// update: the whole update, restart in update mode and back, byte-exact components.
// shared-access: another program's opens of the device came while the engine held it.
// report-id: numbered reports. decoy: an interface with the same IDs and 8-byte reports,
// first in enumeration, is never used. first-of-two: the first matching device is used.
// device-choice: --device updates one speakerphone across its restart and never opens
// another one stuck in update mode, nor a device of another vendor. pathless: a
// speakerphone without a physical path is opened by its IDs alone, and a device of another
// vendor before it is never opened. second-program: while one update runs, other runs of the
// tool (versions, command, update) are refused with exit 3 naming its process, and it
// completes byte for byte. update-all: update
// without --device refuses among two; --all recovers the stuck one first and leaves the
// up-to-date one alone. late-access: run without root, every node opened to the user only
// half a second after it appears, the update goes through. no-permission: a node the user
// may not open is told apart from an absent one. vanish: the device leaves mid-transfer;
// the update fails with ERR_STOPPED and the process ends. power-loss-begin,
// power-loss-mid-component, power-loss-finish: the device loses power at that point and
// comes back; the update fails with ERR_STOPPED, and run again it completes. hotplug: the
// watcher reported every appearance and restart of a device made on uhid (timed above).
const char* const SCENARIOS[] = {"hotplug",
                                 "list",
                                 "versions",
                                 "update",
                                 "shared-access",
                                 "report-id",
                                 "decoy",
                                 "first-of-two",
                                 "device-choice",
                                 "update-all",
                                 "pathless",
                                 "second-program",
                                 "node-lock",
                                 "late-access",
                                 "no-permission",
                                 "vanish",
                                 "power-loss-begin",
                                 "power-loss-mid-component",
                                 "power-loss-finish"};
#endif
INSTANTIATE_TEST_SUITE_P(Vm, Scenario, ::testing::ValuesIn(SCENARIOS), [](const auto& info) {
    std::string name = info.param;
    for (char& c : name) {
        if (c == '-') c = '_';
    }
    return name;
});

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    g_extraArguments.assign(argv + 1, argv + argc);
    ::testing::AddGlobalTestEnvironment(new VmEnvironment);
    return RUN_ALL_TESTS();
}
