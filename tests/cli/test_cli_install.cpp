// The tool as installed on a desktop: it holds off sleep and shutdown while it writes
// firmware (logind's inhibitor lock, here a fake logind on a private bus), goes on without
// logind, and completes an update that was interrupted before.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "firmware/FirmFile.h"
#include "tests/support/CliRunner.h"
#include "tests/support/PrivateSystemBus.h"
#include "tools/ImageGen.h"

using orvane::test::CliRun;
using orvane::test::EXPECTED_INHIBIT;
using orvane::test::LogindBusTest;
using orvane::test::PrivateSystemBus;
using orvane::test::RunCli;

namespace {

const std::string NO_LOCK_NOTE = "Sleep and shutdown are not held off during the update";

size_t Occurrences(const std::string& text, const std::string& part) {
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

// Runs the tool against the given system bus.
CliRun Cli(const std::string& busAddress, const std::string& args) {
    return RunCli(args, "DBUS_SYSTEM_BUS_ADDRESS='" + busAddress + "'");
}

class CliSleepLockTest : public LogindBusTest {};

// Taken for the update and given back at its end, whether it succeeded or not.
TEST_F(CliSleepLockTest, UpdateHoldsTheLockUntilItEnds) {
    struct Case {
        const char* fault;
        int exitCode;
    } cases[] = {{"none", 0}, {"vanish", 4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fault);
        const CliRun run = Cli(m_bus.Address(),
                               std::string("--simulate --sim-fault ") + c.fault + " --json update");
        EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
        EXPECT_EQ(Occurrences(run.err, NO_LOCK_NOTE), 0u) << run.err;
        ASSERT_TRUE(m_bus.WaitForLine("released"));
        EXPECT_EQ(m_bus.Events(), (std::vector<std::string>{EXPECTED_INHIBIT, "released"}));
        std::ofstream(m_bus.LogFile(), std::ios::trunc);  // next case starts with an empty log
    }
}

// Only writing holds off sleep: no device, or nothing newer to write, takes no lock.
TEST_F(CliSleepLockTest, NothingToWriteTakesNoLock) {
    EXPECT_EQ(Cli(m_bus.Address(), "--simulate --sim-fault absent --json update").exitCode, 3);

    // The versions the simulated device runs already.
    const std::string image = m_bus.Folder() + "/image-1.03.bin";
    const auto bytes = orvane::imagegen::MakeImage(
        {orvane::imagegen::MakeComponent(orvane::FIRM_KIND_UAMC, 12000, "1.03"),
         orvane::imagegen::MakeComponent(orvane::FIRM_KIND_FWUP, 5000, "1.03")});
    std::ofstream(image, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    const CliRun run = Cli(m_bus.Address(), "--simulate --json update --image " + image);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_FALSE(run.json.value("updated", true));

    EXPECT_TRUE(m_bus.Events().empty());
}

// Without logind, or without a system bus at all, the update goes on and says so once.
TEST(CliWithoutLogind, UpdateGoesOnAndSaysSoOnce) {
    PrivateSystemBus bus;
    std::string error;
    ASSERT_TRUE(bus.StartBus(error)) << error;
    for (const std::string& address : {bus.Address(), bus.DeadAddress()}) {
        SCOPED_TRACE(address);
        const CliRun run = Cli(address, "--simulate --json update");
        EXPECT_EQ(run.exitCode, 0) << run.err;
        EXPECT_TRUE(run.json.value("verified", false));
        EXPECT_EQ(Occurrences(run.err, NO_LOCK_NOTE), 1u) << run.err;
    }
}

// An update interrupted before left the device in update mode; it is found there, and
// running the update again completes it.
TEST(CliInterruptedUpdate, RunningItAgainCompletesIt) {
    const CliRun run =
        Cli("unix:path=/nonexistent", "--simulate --sim-fault update-mode --json update");
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.json.value("result", -1), 0);
    EXPECT_TRUE(run.json.value("updated", false));
    EXPECT_TRUE(run.json.value("verified", false));
    EXPECT_EQ(run.json["versions"].value("UAMC", ""), "1.04");
    EXPECT_EQ(run.json["versions"].value("FWUP", ""), "1.04");
}

}  // namespace
