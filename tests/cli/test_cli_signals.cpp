// Signals around an update: at once before it, a warning and then a clean stop during it,
// and after it an end through the tool's normal path, with its report and a whole trace.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>

#include "firmware/FirmFile.h"
#include "sim/SimTrace.h"
#include "tests/support/CliProcess.h"
#include "tests/support/TraceRequests.h"
#include "tools/ImageGen.h"

namespace {

using orvane::test::CliProcess;
using orvane::test::TraceSoFar;
using orvane::test::UpdateModeRequests;

void WriteImage(const std::filesystem::path& path, const std::vector<uint8_t>& image) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(image.data()),
               static_cast<std::streamsize>(image.size()));
}

// With the small image (UAMC of 12,000 bytes, FWUP of 5,000), the reports up to the switch
// back: versions and the switch; versions in update mode; UAMC: begin, blocks of 66, 66 and
// 61 reports, finish; FWUP: begin, blocks of 66 and 15 reports, finish; the switch back.
// Each request is answered in one report.
constexpr size_t REPORTS_TO_SWITCH_BACK = 6 + 5 + (1 + 66 + 66 + 61 + 1) + (1 + 66 + 15 + 1) + 1;
constexpr size_t ANSWERS_TO_SWITCH_BACK = 6 + 5 + (1 + 3 + 1) + (1 + 2 + 1) + 1;

struct TraceCount {
    size_t toDevice = 0;
    size_t fromDevice = 0;
};

// A whole trace, read back: the product IDs of its interfaces in order, and the reports
// of each interface.
struct TraceSummary {
    bool whole = false;
    std::string error;
    std::vector<uint16_t> productIds;
    std::vector<TraceCount> perInterface;
    TraceCount all;
};

TraceSummary Summarise(const std::filesystem::path& path) {
    TraceSummary summary;
    orvane::SimTrace trace;
    summary.whole = orvane::SimTrace::Load(path.string(), trace, summary.error);
    for (const orvane::SimTraceInterface& i : trace.interfaces) {
        summary.productIds.push_back(i.productId);
    }
    summary.perInterface.resize(trace.interfaces.size());
    for (const orvane::SimTracePacket& p : trace.packets) {
        for (TraceCount* count : {&summary.all, &summary.perInterface.at(p.interfaceIndex)}) {
            (p.fromDevice ? count->fromDevice : count->toDevice) += 1;
        }
    }
    return summary;
}

class CliSignalTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        using namespace orvane;
        // Long enough on the slow link for a test to act while it is written.
        s_image = std::filesystem::temp_directory_path() /
                  ("orvane12-signal-image-" + std::to_string(getpid()) + ".bin");
        const std::vector<uint8_t> image =
            imagegen::MakeImage({imagegen::MakeComponent(FIRM_KIND_UAMC, 200000, "1.04"),
                                 imagegen::MakeComponent(FIRM_KIND_FWUP, 50000, "1.04")});
        WriteImage(s_image, image);
        s_smallImage = std::filesystem::temp_directory_path() /
                       ("orvane12-signal-small-" + std::to_string(getpid()) + ".bin");
        WriteImage(s_smallImage,
                   imagegen::MakeImage({imagegen::MakeComponent(FIRM_KIND_UAMC, 12000, "1.04"),
                                        imagegen::MakeComponent(FIRM_KIND_FWUP, 5000, "1.04")}));
    }
    static void TearDownTestSuite() {
        std::filesystem::remove(s_image);
        std::filesystem::remove(s_smallImage);
    }
    void TearDown() override { std::filesystem::remove(Trace()); }

    static std::filesystem::path Trace() {
        return std::filesystem::temp_directory_path() /
               ("orvane12-signal-trace-" + std::to_string(getpid()) + ".pcapng");
    }

    static inline std::filesystem::path s_image;
    static inline std::filesystem::path s_smallImage;
};

struct SignalCase {
    const char* name;
    int signal;
    int exitCode;
};
const SignalCase SIGNALS[] = {{"SIGINT", SIGINT, 130}, {"SIGTERM", SIGTERM, 143}};

TEST_F(CliSignalTest, BeforeTheUpdateASignalEndsTheToolAtOnce) {
    for (const SignalCase& c : SIGNALS) {
        SCOPED_TRACE(c.name);
        // The device takes requests and never answers: the tool is still reading versions.
        CliProcess cli({"--simulate", "--sim-fault", "mute", "update"});
        ASSERT_TRUE(cli.Started());
        ASSERT_TRUE(cli.WaitUntilSignalsTaken());
        cli.Signal(c.signal);
        EXPECT_EQ(cli.Wait(), c.exitCode);
        EXPECT_EQ(cli.Out(), "");
        EXPECT_NE(cli.Err().find("nothing was written"), std::string::npos) << cli.Err();
        EXPECT_EQ(cli.Err().find("Updating"), std::string::npos) << cli.Err();
    }
}

TEST_F(CliSignalTest, DuringTheUpdateTheFirstSignalWarnsAndTheSecondStopsIt) {
    for (const SignalCase& c : SIGNALS) {
        SCOPED_TRACE(c.name);
        CliProcess cli(
            {"--simulate", "--sim-fault", "slow", "--json", "update", "--image", s_image.string()});
        ASSERT_TRUE(cli.WaitForError("Updating the speakerphone's firmware."));
        cli.Signal(c.signal);
        ASSERT_TRUE(cli.WaitForError("Stopping now leaves the speakerphone in update mode"));
        cli.Signal(c.signal);
        EXPECT_EQ(cli.Wait(), c.exitCode);
        const auto json = nlohmann::json::parse(cli.Out(), nullptr, false);
        EXPECT_EQ(json.value("interrupted", false), true) << cli.Out();
        EXPECT_EQ(json.value("result", 0), -11);  // ERR_STOPPED
        EXPECT_EQ(json.value("updated", true), false);
        EXPECT_NE(cli.Err().find("run the update again"), std::string::npos) << cli.Err();
    }
}

// The second signal while the speakerphone, back in update mode, is opened and its versions
// read, none of which it answers: the update stops at once, from the signal's own thread,
// and nothing more goes out, from any thread: neither the other version requests nor the
// update's, nor the switch back, which the tool says was not sent. The product's timings:
// the request under way waits five seconds for its answer, and only the stop ends it
// earlier; every request before it is answered at once.
TEST_F(CliSignalTest, TheSecondSignalStopsAtOnceWhileTheReturnedSpeakerphoneIsRead) {
    orvane::test::ChildProcess cli(
        ORVANE12_CLI_PATH,
        {"--simulate", "--sim-fault", "mute-after=5", "--json", "--verbose", "--trace",
         Trace().string(), "update", "--image", s_smallImage.string()},
        {{"ORVANE12_TEST_TIMINGS", std::nullopt}});
    ASSERT_TRUE(cli.WaitUntilSignalsTaken());
    // The first request to it in update mode is in the trace (flushed every quarter second).
    ASSERT_TRUE(orvane::test::WaitUntil(
        [&] { return !UpdateModeRequests(TraceSoFar(Trace().string())).empty(); },
        std::chrono::seconds(60)))
        << cli.Err();
    cli.Signal(SIGINT);
    ASSERT_TRUE(cli.WaitUntilTaken(SIGINT));
    cli.Signal(SIGINT);
    EXPECT_EQ(cli.WaitAtMost(), 130) << cli.Err();
    orvane::test::ExpectStoppedWhileTheReturnedIsRead(cli.Out(), cli.Err(), Trace().string());
    const TraceSummary summary = Summarise(Trace());
    EXPECT_TRUE(summary.whole) << summary.error;
}

// The writing has ended and the speakerphone is on its way back: a signal ends the wait and
// the tool, which says what was done, prints its JSON and closes the trace whole.
TEST_F(CliSignalTest, WhileWaitingForTheReturnASignalEndsTheToolWithItsReport) {
    for (const SignalCase& c : SIGNALS) {
        SCOPED_TRACE(c.name);
        // It never comes back in normal mode: only the signal ends the wait, which lasts as
        // long as the product's so that the signal lands in it.
        CliProcess cli({"--simulate", "--sim-fault", "no-return", "--json", "--verbose", "--trace",
                        Trace().string(), "update", "--image", s_smallImage.string()},
                       false, "long-return");
        ASSERT_TRUE(cli.WaitForError("update result: ok (0)"));
        cli.Signal(c.signal);
        EXPECT_EQ(cli.Wait(), c.exitCode);
        EXPECT_EQ(nlohmann::json::parse(cli.Out(), nullptr, false),
                  nlohmann::json::parse(R"({"result":0,"name":"ok","updated":true,)"
                                        R"("verified":false,"interrupted":true})"))
            << cli.Out();
        EXPECT_NE(cli.Err().find("the firmware was written, but not verified"), std::string::npos)
            << cli.Err();
        EXPECT_EQ(cli.Err().find("nothing was written"), std::string::npos) << cli.Err();
        EXPECT_EQ(cli.Err().find("incomplete"), std::string::npos) << cli.Err();

        // Every report up to the switch back, the last one sent, is in the trace.
        const TraceSummary trace = Summarise(Trace());
        EXPECT_TRUE(trace.whole) << trace.error;
        EXPECT_EQ(trace.productIds, (std::vector<uint16_t>{0x0C12, 0x0D12}));
        EXPECT_EQ(trace.all.toDevice, REPORTS_TO_SWITCH_BACK);
        EXPECT_EQ(trace.all.fromDevice, ANSWERS_TO_SWITCH_BACK);
    }
}

// update --all: a signal once a speakerphone has been written lets no other start, and the
// JSON holds each speakerphone taken so far.
TEST_F(CliSignalTest, InUpdateAllASignalAfterAWriteStartsNoOtherSpeakerphone) {
    // While the first one is on its way back.
    {
        CliProcess cli({"--simulate", "--sim-fault", "no-return", "--sim-second", "normal",
                        "--json", "--verbose", "update", "--all", "--image", s_smallImage.string()},
                       false, "long-return");
        ASSERT_TRUE(cli.WaitForError("update result: ok (0)"));
        cli.Signal(SIGINT);
        EXPECT_EQ(cli.Wait(), 130);
        EXPECT_EQ(nlohmann::json::parse(cli.Out(), nullptr, false),
                  nlohmann::json::parse(R"({"devices":[{"path":"virtual-1","result":0,)"
                                        R"("name":"ok","updated":true,"verified":false,)"
                                        R"("interrupted":true}]})"))
            << cli.Out();
        EXPECT_NE(cli.Err().find("Stopped as asked; not started:\n  virtual-2"), std::string::npos)
            << cli.Err();
    }
    // Between two speakerphones: the first (in update mode, so taken first) written and
    // verified, the second being asked its versions, which it never answers.
    {
        CliProcess cli({"--simulate", "--sim-fault", "mute", "--sim-second", "update", "--json",
                        "--verbose", "--trace", Trace().string(), "update", "--all", "--image",
                        s_smallImage.string()});
        ASSERT_TRUE(cli.WaitForError("command 11: ERR_TIMEOUT"));
        cli.Signal(SIGTERM);
        EXPECT_EQ(cli.Wait(), 143);
        EXPECT_EQ(nlohmann::json::parse(cli.Out(), nullptr, false),
                  nlohmann::json::parse(
                      R"({"devices":[{"path":"virtual-2","result":0,"name":"ok","updated":true,)"
                      R"("verified":true},{"path":"virtual-1","result":null,)"
                      R"("name":"interrupted","updated":false,"verified":false,)"
                      R"("interrupted":true}]})"))
            << cli.Out();
        EXPECT_NE(cli.Err().find("virtual-1: Stopped as asked before the update of this "
                                 "speakerphone began; nothing was written to it."),
                  std::string::npos)
            << cli.Err();
        // The second's unanswered version requests, the last reports, are in the trace.
        const TraceSummary trace = Summarise(Trace());
        EXPECT_TRUE(trace.whole) << trace.error;
        EXPECT_EQ(trace.productIds, (std::vector<uint16_t>{0x0D12, 0x0C12, 0x0C12}));
        ASSERT_EQ(trace.perInterface.size(), 3u);
        EXPECT_EQ(trace.perInterface[2].toDevice, 5u);
        EXPECT_EQ(trace.perInterface[2].fromDevice, 0u);
    }
}

// The first signal during an update lets it end, then the tool stops: with --all, before
// another speakerphone is started.
TEST_F(CliSignalTest, AfterTheFirstSignalTheToolStopsWhenTheUpdateHasEnded) {
    CliProcess cli({"--simulate", "--sim-fault", "slow", "--sim-second", "normal", "--json",
                    "update", "--all", "--image", s_image.string()});
    ASSERT_TRUE(cli.WaitForError("Updating the speakerphone's firmware."));
    cli.Signal(SIGINT);
    ASSERT_TRUE(cli.WaitForError("without starting another speakerphone"));
    EXPECT_EQ(cli.Wait(), 130);
    EXPECT_EQ(nlohmann::json::parse(cli.Out(), nullptr, false),
              nlohmann::json::parse(R"({"devices":[{"path":"virtual-1","result":0,)"
                                    R"("name":"ok","updated":true,"verified":false,)"
                                    R"("interrupted":true}]})"))
        << cli.Out();
    EXPECT_NE(cli.Err().find("not started:\n  virtual-2"), std::string::npos) << cli.Err();
}

// A SIGUSR2 from outside is taken and means nothing: SIGINT keeps working, before the
// update and during it.
TEST_F(CliSignalTest, ASignalFromOutsideNeverSwitchesTheHandlingOff) {
    {
        CliProcess cli({"--simulate", "--sim-fault", "mute", "update"});
        ASSERT_TRUE(cli.WaitUntilSignalsTaken());
        cli.Signal(SIGUSR2);
        ASSERT_TRUE(cli.WaitUntilTaken(SIGUSR2));
        cli.Signal(SIGINT);
        EXPECT_EQ(cli.Wait(), 130);
        EXPECT_NE(cli.Err().find("nothing was written"), std::string::npos) << cli.Err();
    }
    {
        CliProcess cli(
            {"--simulate", "--sim-fault", "slow", "--json", "update", "--image", s_image.string()});
        ASSERT_TRUE(cli.WaitForError("Updating the speakerphone's firmware."));
        cli.Signal(SIGUSR2);
        ASSERT_TRUE(cli.WaitUntilTaken(SIGUSR2));
        cli.Signal(SIGINT);
        ASSERT_TRUE(cli.WaitForError("interrupt once more"));
        cli.Signal(SIGUSR2);
        ASSERT_TRUE(cli.WaitUntilTaken(SIGUSR2));
        cli.Signal(SIGINT);
        EXPECT_EQ(cli.Wait(), 130);
        const auto json = nlohmann::json::parse(cli.Out(), nullptr, false);
        EXPECT_EQ(json.value("interrupted", false), true) << cli.Out();
        EXPECT_EQ(json.value("result", 0), -11);  // ERR_STOPPED
    }
}

// The terminal closing, and a standard output nobody reads any more, never end an update.
TEST_F(CliSignalTest, HangupAndAClosedOutputLeaveTheUpdateRunning) {
    CliProcess cli({"--simulate", "--sim-fault", "slow", "update", "--image", s_image.string()},
                   /*closeStdout=*/true);
    ASSERT_TRUE(cli.WaitForError("Updating the speakerphone's firmware."));
    cli.Signal(SIGHUP);
    EXPECT_EQ(cli.Wait(), 0) << cli.Err();
}

}  // namespace
