// Signals around an update: at once before it, a warning and then a clean stop during it.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>

#include "firmware/FirmFile.h"
#include "tests/support/CliProcess.h"
#include "tools/ImageGen.h"

namespace {

using orvane::test::CliProcess;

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
        std::ofstream(s_image, std::ios::binary)
            .write(reinterpret_cast<const char*>(image.data()),
                   static_cast<std::streamsize>(image.size()));
    }
    static void TearDownTestSuite() { std::filesystem::remove(s_image); }

    static inline std::filesystem::path s_image;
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

// The terminal closing, and a standard output nobody reads any more, never end an update.
TEST_F(CliSignalTest, HangupAndAClosedOutputLeaveTheUpdateRunning) {
    CliProcess cli({"--simulate", "--sim-fault", "slow", "update", "--image", s_image.string()},
                   /*closeStdout=*/true);
    ASSERT_TRUE(cli.WaitForError("Updating the speakerphone's firmware."));
    cli.Signal(SIGHUP);
    EXPECT_EQ(cli.Wait(), 0) << cli.Err();
}

}  // namespace
