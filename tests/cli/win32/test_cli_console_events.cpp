// The console's control events around an update, sent to the tool as Windows sends them
// (a thread of the tool's own running kernel32's CtrlRoutine): at once before the update, a
// warning and then a clean stop during it, and a stop when the console goes.
#include <windows.h>
// After windows.h.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "firmware/FirmFile.h"
#include "tests/support/TraceRequests.h"
#include "tests/support/WaitUntil.h"
#include "tests/support/win32/ChildProcess.h"
#include "tools/ImageGen.h"

namespace {

using orvane::test::ChildProcess;
using orvane::test::CliCommandLine;
using orvane::test::TraceSoFar;
using orvane::test::UpdateModeRequests;
using orvane::test::WaitUntil;

class CliConsoleEventTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        using namespace orvane;
        // Long enough on the slow link for a test to act while it is written.
        s_image = std::filesystem::temp_directory_path() /
                  ("orvane12-console-image-" + std::to_string(GetCurrentProcessId()) + ".bin");
        const std::vector<uint8_t> image =
            imagegen::MakeImage({imagegen::MakeComponent(FIRM_KIND_UAMC, 200000, "1.04"),
                                 imagegen::MakeComponent(FIRM_KIND_FWUP, 50000, "1.04")});
        std::ofstream(s_image, std::ios::binary)
            .write(reinterpret_cast<const char*>(image.data()),
                   static_cast<std::streamsize>(image.size()));
        SetEnvironmentVariableW(L"ORVANE12_TEST_TIMINGS", L"1");
    }
    static void TearDownTestSuite() { std::filesystem::remove(s_image); }

    static bool WaitForError(ChildProcess& cli, const std::string& text) {
        return WaitUntil([&] { return cli.Err().find(text) != std::string::npos; },
                         std::chrono::seconds(30));
    }
    static std::string SlowUpdate(const std::string& options = "") {
        return "--simulate --sim-fault slow " + options + " update --image " + s_image.string();
    }

    static inline std::filesystem::path s_image;
};

struct EventCase {
    const char* name;
    DWORD event;
    int exitCode;
};
// Ctrl-C and Ctrl-Break stand for SIGINT and SIGTERM; the console closing, log-off and
// shut-down for SIGHUP.
const EventCase INTERRUPTIONS[] = {{"CtrlC", CTRL_C_EVENT, 130},
                                   {"CtrlBreak", CTRL_BREAK_EVENT, 143}};
const EventCase ENDINGS[] = {{"ConsoleClosed", CTRL_CLOSE_EVENT, 129},
                             {"LogOff", CTRL_LOGOFF_EVENT, 129},
                             {"ShutDown", CTRL_SHUTDOWN_EVENT, 129}};

TEST_F(CliConsoleEventTest, BeforeTheUpdateAnEventEndsTheToolAtOnce) {
    for (const EventCase& c : {INTERRUPTIONS[0], INTERRUPTIONS[1], ENDINGS[0]}) {
        SCOPED_TRACE(c.name);
        // The device takes requests and never answers: the tool is still reading versions,
        // each read lasting its time-out, when its first one is told.
        ChildProcess cli(CliCommandLine("--simulate --sim-fault mute --verbose update"));
        ASSERT_TRUE(cli.Started());
        ASSERT_TRUE(WaitForError(cli, "command 11: ERR_TIMEOUT")) << cli.Err();
        ASSERT_TRUE(cli.SendControlEvent(c.event));
        EXPECT_EQ(cli.Wait(), c.exitCode) << cli.Err();
        EXPECT_EQ(cli.Out(), "");
        EXPECT_NE(cli.Err().find("nothing was written"), std::string::npos) << cli.Err();
        EXPECT_EQ(cli.Err().find("Updating"), std::string::npos) << cli.Err();
    }
}

TEST_F(CliConsoleEventTest, DuringTheUpdateTheFirstEventWarnsAndTheSecondStopsIt) {
    for (const EventCase& c : INTERRUPTIONS) {
        SCOPED_TRACE(c.name);
        ChildProcess cli(CliCommandLine(SlowUpdate("--json")));
        ASSERT_TRUE(WaitForError(cli, "Updating the speakerphone's firmware.")) << cli.Err();
        ASSERT_TRUE(cli.SendControlEvent(c.event));
        ASSERT_TRUE(WaitForError(cli, "Stopping now leaves the speakerphone in update mode"));
        ASSERT_TRUE(cli.SendControlEvent(c.event));
        EXPECT_EQ(cli.Wait(), c.exitCode) << cli.Err();
        const auto json = nlohmann::json::parse(cli.Out(), nullptr, false);
        EXPECT_EQ(json.value("interrupted", false), true) << cli.Out();
        EXPECT_EQ(json.value("result", 0), -11);  // ERR_STOPPED
        EXPECT_EQ(json.value("updated", true), false);
        EXPECT_NE(cli.Err().find("run the update again"), std::string::npos) << cli.Err();
    }
}

// Windows ends the program soon after these whatever it does: the update stops before its
// next request instead of being cut off in the middle of one.
TEST_F(CliConsoleEventTest, WhenTheConsoleGoesTheUpdateStopsCleanly) {
    for (const EventCase& c : ENDINGS) {
        SCOPED_TRACE(c.name);
        ChildProcess cli(CliCommandLine(SlowUpdate("--json")));
        ASSERT_TRUE(WaitForError(cli, "Updating the speakerphone's firmware.")) << cli.Err();
        ASSERT_TRUE(cli.SendControlEvent(c.event));
        EXPECT_EQ(cli.Wait(), c.exitCode) << cli.Err();
        const auto json = nlohmann::json::parse(cli.Out(), nullptr, false);
        EXPECT_EQ(json.value("interrupted", false), true) << cli.Out();
        EXPECT_EQ(json.value("result", 0), -11);  // ERR_STOPPED
        EXPECT_EQ(cli.Err().find("Stopping now leaves"), std::string::npos) << "no warning first";
    }
}

// The second Ctrl-C, or the console closing, while the speakerphone, back in update mode,
// is opened and its versions read, none of which it answers: the update stops at once,
// from the thread that takes the event, and nothing more goes out, from any thread, as on
// Linux. The product's timings: the request under way waits five seconds for its answer,
// and only the stop ends it earlier; every request before it is answered at once.
TEST_F(CliConsoleEventTest, TheStopIsAtOnceWhileTheReturnedSpeakerphoneIsRead) {
    for (const EventCase& c : {INTERRUPTIONS[0], ENDINGS[0]}) {
        SCOPED_TRACE(c.name);
        const std::string trace =
            (std::filesystem::temp_directory_path() /
             ("orvane12-console-trace-" + std::to_string(GetCurrentProcessId()) + ".pcapng"))
                .string();
        SetEnvironmentVariableW(L"ORVANE12_TEST_TIMINGS", nullptr);
        ChildProcess cli(
            CliCommandLine("--simulate --sim-fault mute-after=5 --json --verbose --trace " + trace +
                           " update --image " + s_image.string()));
        SetEnvironmentVariableW(L"ORVANE12_TEST_TIMINGS", L"1");
        // The first request to it in update mode is in the trace (flushed every quarter
        // second).
        ASSERT_TRUE(WaitUntil([&] { return !UpdateModeRequests(TraceSoFar(trace)).empty(); },
                              std::chrono::seconds(60)))
            << cli.Err();
        ASSERT_TRUE(cli.SendControlEvent(c.event));
        // Ctrl-C twice; the console's end stops at once.
        if (c.event == CTRL_C_EVENT) {
            ASSERT_TRUE(cli.SendControlEvent(c.event));
        }
        EXPECT_EQ(cli.Wait(), c.exitCode) << cli.Err();
        orvane::test::ExpectStoppedWhileTheReturnedIsRead(cli.Out(), cli.Err(), trace);
        std::filesystem::remove(trace);
    }
}

// Without an update to protect, an event ends the tool as the signal it stands for ends
// it on Linux, with the same exit code.
TEST_F(CliConsoleEventTest, OtherSubcommandsEndWithTheSignalsExitCodes) {
    for (const EventCase& c : {INTERRUPTIONS[0], INTERRUPTIONS[1], ENDINGS[0]}) {
        SCOPED_TRACE(c.name);
        ChildProcess cli(CliCommandLine("--simulate --sim-fault mute --verbose versions"));
        ASSERT_TRUE(WaitForError(cli, "command 11: ERR_TIMEOUT")) << cli.Err();
        ASSERT_TRUE(cli.SendControlEvent(c.event));
        EXPECT_EQ(cli.Wait(), c.exitCode) << cli.Err();
        EXPECT_EQ(cli.Out(), "");
    }
}

// A standard output nobody reads any more never ends an update.
TEST_F(CliConsoleEventTest, AClosedOutputLeavesTheUpdateRunning) {
    ChildProcess cli(CliCommandLine(SlowUpdate()), /*closeStdout=*/true);
    EXPECT_EQ(cli.Wait(), 0) << cli.Err();
}

}  // namespace
