// What a bug report asks for: the tool's --trace and --verbose.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "SystemText.h"
#include "firmware/FirmFile.h"
#include "sim/SimTrace.h"
#include "tests/support/CliRunner.h"
#include "tools/ImageGen.h"

namespace orvane {
namespace {

using test::CliRun;
using test::RunCli;

class CliDiagnosticsTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_dir = std::filesystem::temp_directory_path() /
                ("orvane12-cli-diagnostics-" + std::to_string(getpid()));
        std::filesystem::create_directories(m_dir);
        const std::vector<uint8_t> image =
            imagegen::MakeImage({imagegen::MakeComponent(FIRM_KIND_UAMC, 12000, "1.04"),
                                 imagegen::MakeComponent(FIRM_KIND_FWUP, 5000, "1.04")});
        m_image = (m_dir / "image.bin").string();
        std::ofstream(m_image, std::ios::binary)
            .write(reinterpret_cast<const char*>(image.data()),
                   static_cast<std::streamsize>(image.size()));
    }
    void TearDown() override { std::filesystem::remove_all(m_dir); }

    std::string Path(const std::string& name) const { return (m_dir / name).string(); }

    static SimTrace Load(const std::string& path) {
        SimTrace trace;
        std::string error;
        EXPECT_TRUE(SimTrace::Load(path, trace, error)) << error;
        return trace;
    }

    std::filesystem::path m_dir;
    std::string m_image;
};

TEST_F(CliDiagnosticsTest, TraceRecordsEveryReportOfAnyCommand) {
    struct Case {
        const char* args;
        int exitCode;
        size_t toDevice;
        size_t fromDevice;
        std::vector<uint16_t> productIds;  // of the interfaces, in order
    } cases[] = {
        // Looking for the device sends nothing.
        {"list", 0, 0, 0, {}},
        {"image", 0, 0, 0, {}},
        // Five version queries of one report each, five replies.
        {"versions", 0, 5, 5, {0x0C12}},
        // Versions and the switch; versions in update mode; UAMC: begin, blocks of 66, 66
        // and 61 reports, finish; FWUP: begin, blocks of 66 and 15 reports, finish; the
        // switch back; versions in normal mode. Each request is answered in one report.
        {"update --image IMAGE",
         0,
         6 + 5 + (1 + 66 + 66 + 61 + 1) + (1 + 66 + 15 + 1) + 1 + 5,
         6 + 5 + (1 + 3 + 1) + (1 + 2 + 1) + 1 + 5,
         {0x0C12, 0x0D12, 0x0C12}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        const std::string trace = Path("trace.pcapng");
        std::string args = c.args;
        if (const size_t at = args.find("IMAGE"); at != std::string::npos) {
            args.replace(at, 5, m_image);
        }
        std::string command = "--simulate --trace ";
        command.append(trace).append(" ").append(args);
        const CliRun run = RunCli(command);
        EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
        const SimTrace recorded = Load(trace);
        EXPECT_EQ(recorded.application, "orvane12-cli 1.0.0.0");
        size_t toDevice = 0;
        size_t fromDevice = 0;
        for (const SimTracePacket& p : recorded.packets) {
            (p.fromDevice ? fromDevice : toDevice) += 1;
            EXPECT_EQ(p.bytes.size(), 65u);
            EXPECT_FALSE(p.writeFailed);
        }
        EXPECT_EQ(toDevice, c.toDevice);
        EXPECT_EQ(fromDevice, c.fromDevice);
        std::vector<uint16_t> productIds;
        for (const SimTraceInterface& i : recorded.interfaces) {
            EXPECT_EQ(i.name.rfind("virtual/", 0), 0u) << i.name;
            productIds.push_back(i.productId);
        }
        EXPECT_EQ(productIds, c.productIds);
        std::filesystem::remove(trace);
    }
}

TEST_F(CliDiagnosticsTest, ATraceThatCannotBeWrittenIsABadArgument) {
    const CliRun run = RunCli("--simulate --trace " + Path("missing/trace.pcapng") + " versions");
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_NE(run.err.find("Cannot record the trace: " + Path("missing/trace.pcapng") + ": " +
                           test::MissingFolderText() + "."),
              std::string::npos)
        << run.err;
    EXPECT_EQ(run.out, "");
}

// The --verbose lines, without their time stamps.
std::vector<std::string> VerboseLines(const std::string& err) {
    static const std::regex stamped(R"(^\[ *\d+\.\d{3} s\] (.*)$)");
    std::vector<std::string> lines;
    std::istringstream in(err);
    for (std::string line; std::getline(in, line);) {
        std::smatch m;
        if (std::regex_match(line, m, stamped)) lines.push_back(m[1]);
    }
    return lines;
}

// Each command's duration varies: "command 11: ok (0) in 0.1 ms" becomes "command 11: ok
// (0)", and a phase loses the duration of the phase before it.
std::vector<std::string> WithoutDurations(const std::vector<std::string>& lines) {
    static const std::regex duration(R"(( in \d+\.\d ms|; [^;]* took \d+ ms)$)");
    std::vector<std::string> out;
    out.reserve(lines.size());
    for (const std::string& line : lines) out.push_back(std::regex_replace(line, duration, ""));
    return out;
}

// The lines that start with prefix, in their order.
std::vector<std::string> Starting(const std::vector<std::string>& lines,
                                  const std::string& prefix) {
    std::vector<std::string> out;
    for (const std::string& line : lines) {
        if (line.rfind(prefix, 0) == 0) out.push_back(line);
    }
    return out;
}

// Phases and device modes are logged on the tool's main thread, commands on the thread
// that runs them: each kind keeps its order, the two kinds may interleave either way.
TEST_F(CliDiagnosticsTest, VerboseLogsEachPhaseAndEachCommand) {
    const CliRun run = RunCli("--simulate --verbose update --image " + m_image);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const std::vector<std::string> lines = VerboseLines(run.err);
    const std::vector<std::string> plain = WithoutDurations(lines);

    EXPECT_EQ(Starting(plain, "phase: "),
              (std::vector<std::string>{"phase: switching to update mode",
                                        "phase: waiting for the speakerphone", "phase: preparing",
                                        "phase: writing UAMC (1 of 2)",
                                        "phase: writing FWUP (2 of 2)", "phase: switching back"}))
        << run.err;
    EXPECT_EQ(Starting(plain, "update result: "),
              std::vector<std::string>{"update result: ok (0)"});
    EXPECT_EQ(
        Starting(plain, "device: "),
        (std::vector<std::string>{"device: normal mode", "device: absent", "device: update mode",
                                  "device: absent", "device: normal mode"}));
    std::vector<std::string> commands(5, "command 11: ok (0)");
    commands.emplace_back("command 1: ok (0)");
    commands.insert(commands.end(), 5, "command 11: ok (0)");
    commands.insert(commands.end(),
                    {"command 136: ok (0)", "command 136: ok (0)", "command 1: ok (0)"});
    commands.insert(commands.end(), 5, "command 11: ok (0)");
    EXPECT_EQ(Starting(plain, "command "), commands);

    // The durations are there: every command's, and the phase before each later phase's.
    static const std::regex command(R"(^command \d+: .* in \d+\.\d ms$)");
    for (const std::string& line : Starting(lines, "command ")) {
        EXPECT_TRUE(std::regex_match(line, command)) << line;
    }
    const std::vector<std::string> phases = Starting(lines, "phase: ");
    ASSERT_EQ(phases.size(), 6u);
    EXPECT_EQ(phases[0], "phase: switching to update mode");
    static const std::regex later(R"(^phase: [^;]*; [^;]* took \d+ ms$)");
    for (size_t i = 1; i < phases.size(); ++i) {
        EXPECT_TRUE(std::regex_match(phases[i], later)) << phases[i];
    }
}

TEST_F(CliDiagnosticsTest, VerboseShowsAFailingCommandsResult) {
    const CliRun refused =
        RunCli("--simulate --sim-fault refuse-switch -v update --image " + m_image);
    EXPECT_EQ(refused.exitCode, 4);
    std::vector<std::string> switches;
    for (const std::string& line : WithoutDurations(VerboseLines(refused.err))) {
        if (line.rfind("command 1:", 0) == 0 || line.rfind("update result", 0) == 0) {
            switches.push_back(line);
        }
    }
    const std::string refusal = "command 1: ERR_DEVICE_STATUS (-13)";
    EXPECT_EQ(switches, (std::vector<std::string>{refusal, refusal, refusal, refusal,
                                                  "update result: ERR_DEVICE_STATUS (-13)"}));

    // Without --verbose the log says nothing.
    const CliRun quiet = RunCli("--simulate versions");
    EXPECT_EQ(quiet.exitCode, 0);
    EXPECT_TRUE(VerboseLines(quiet.err).empty()) << quiet.err;
}

}  // namespace
}  // namespace orvane
