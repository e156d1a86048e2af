// The Wireshark dissector (packaging/wireshark/orvane12.lua) read by tshark on the
// recordings in this folder, and on recordings broken on purpose.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "hid/ReportTrace.h"
#include "protocol/CommandRows.h"

namespace orvane {
namespace {

using Bytes = std::vector<uint8_t>;
using Lines = std::vector<std::string>;

std::string TracePath(const std::string& name) {
    return std::string(ORVANE12_TRACES_DIR) + "/" + name;
}

// Runs a shell command; its exit code, and its standard output in out.
int Shell(const std::string& command, std::string& out) {
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return -1;
    std::array<char, 4096> chunk{};
    size_t n;
    while ((n = fread(chunk.data(), 1, chunk.size(), pipe)) > 0) out.append(chunk.data(), n);
    const int status = pclose(pipe);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct TsharkRun {
    int exitCode = -1;
    Lines lines;      // standard output, line by line
    std::string err;  // standard error, without tshark's warning about running as root
};

class DissectorTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        s_dir = std::filesystem::temp_directory_path() /
                ("orvane12-dissector-test-" + std::to_string(getpid()));
        std::filesystem::create_directories(s_dir / "config");
    }
    static void TearDownTestSuite() { std::filesystem::remove_all(s_dir); }

    void SetUp() override {
        std::string found;
        if (Shell("command -v tshark", found) != 0) {
            FAIL() << "tshark is not installed (./scripts/test installs it)";
        }
    }

    // tshark with the dissector and a configuration folder of its own, so that nobody's
    // preferences change what it shows. Two passes, so that requests know their answers.
    static TsharkRun Tshark(const std::string& file, const std::string& args) {
        const std::string errFile = (s_dir / "stderr").string();
        const std::string command = "WIRESHARK_CONFIG_DIR='" + (s_dir / "config").string() +
                                    "' tshark -n -2 -X lua_script:" + ORVANE12_DISSECTOR + " -r '" +
                                    file + "' " + args + " 2>'" + errFile + "'";
        TsharkRun run;
        std::string out;
        if (FILE* pipe = popen(command.c_str(), "r")) {
            std::array<char, 4096> chunk{};
            size_t n;
            while ((n = fread(chunk.data(), 1, chunk.size(), pipe)) > 0)
                out.append(chunk.data(), n);
            const int status = pclose(pipe);
            run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }
        std::istringstream lines(out);
        for (std::string line; std::getline(lines, line);) run.lines.push_back(line);
        std::istringstream err(ReadText(errFile));
        for (std::string line; std::getline(err, line);) {
            // tshark warns whenever it runs as root, as CI does.
            if (line.find("Running as user \"root\"") != std::string::npos) continue;
            run.err += line + "\n";
        }
        return run;
    }

    // The fields of the frames that pass the filter, tab-separated, one line per frame.
    static Lines Fields(const std::string& file, const std::string& filter,
                        std::initializer_list<const char*> fields) {
        std::string args = "-T fields -E occurrence=a -E aggregator=, -Y '" + filter + "'";
        for (const char* field : fields) args += std::string(" -e ") + field;
        const TsharkRun run = Tshark(file, args);
        EXPECT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(run.err, "") << "tshark or the dissector complained";
        return run.lines;
    }

    static std::filesystem::path s_dir;
};

std::filesystem::path DissectorTest::s_dir;

// tshark shows a boolean as 1 or 0 (older) or True or False (newer).
std::string Bool(std::string text) {
    if (text == "True") return "1";
    if (text == "False") return "0";
    return text;
}

TEST_F(DissectorTest, ARecordedUpdateDecodesWhole) {
    const std::string update = TracePath("update.pcapng");

    // Begin requests: kind (3 UAMC, 2 FWUP), length, CRC of the whole component.
    EXPECT_EQ(Fields(update, "orvane12.fw.step == \"begin\"",
                     {"frame.number", "orvane12.fw.kind", "orvane12.fw.length", "orvane12.fw.crc"}),
              (Lines{"23\t3\t30000\t0xb04c", "519\t2\t5000\t0xd5bd"}));

    // Blocks: offset, size, CRC, and whether the CRC matches the data.
    Lines blocks = Fields(update, "orvane12.fw.step == \"block\"",
                          {"frame.number", "orvane12.fw.offset", "orvane12.fw.size",
                           "orvane12.fw.block_crc", "orvane12.fw.crc_ok"});
    ASSERT_EQ(blocks.size(), 10u);
    const Lines expected = {"90\t0\t4096\t0x0ead",      "157\t4096\t4096\t0x31a6",
                            "224\t8192\t4096\t0xe0fa",  "291\t12288\t4096\t0x097a",
                            "358\t16384\t4096\t0x0afb", "425\t20480\t4096\t0x9031",
                            "492\t24576\t4096\t0x410c", "515\t28672\t1328\t0xf549",
                            "586\t0\t4096\t0x5287",     "602\t4096\t904\t0xcd04"};
    for (size_t i = 0; i < blocks.size(); ++i) {
        const size_t tab = blocks[i].rfind('\t');
        EXPECT_EQ(blocks[i].substr(0, tab), expected[i]);
        EXPECT_EQ(Bool(blocks[i].substr(tab + 1)), "1") << blocks[i];
    }

    // Finish requests, each answered.
    EXPECT_EQ(
        Fields(update, "orvane12.fw.step == \"finish\"", {"frame.number", "orvane12.response_in"}),
        (Lines{"517\t518", "604\t605"}));

    // The mode switches: to update mode from normal-mode product 0x0c12, back to normal
    // mode from update-mode product 0x0d12; the device's three appearances in between.
    EXPECT_EQ(Fields(update, "orvane12.mode_switch",
                     {"frame.number", "orvane12.mode_switch", "orvane12.product_id"}),
              (Lines{"11\t0\t0x0c12", "606\t1\t0x0d12"}));
    EXPECT_EQ(Fields(update,
                     "orvane12.product_id != 0 && frame.interface_id != 0 && "
                     "orvane12.command == 11 && orvane12.msg.type == 2 && "
                     "orvane12.selector == 0x21",
                     {"frame.interface_id", "orvane12.product_id"}),
              (Lines{"1\t0x0d12", "2\t0x0c12"}));

    // The commands by number and name.
    std::map<std::string, int> commands;
    for (const std::string& line :
         Fields(update, "orvane12.command", {"orvane12.command", "orvane12.command_name"})) {
        ++commands[line];
    }
    const std::map<std::string, int> wanted = {{"1\tmode switch", 4},
                                               {"11\tcomponent version", 30},
                                               {"136\tfirmware write: begin", 4},
                                               {"136\tfirmware write: block", 20},
                                               {"136\tfirmware write: finish", 4}};
    EXPECT_EQ(commands, wanted);

    // Every answer has its request, and every request its answer; nothing is marked.
    EXPECT_EQ(
        Fields(update, "orvane12.msg.type == 1 || orvane12.msg.type == 3", {"orvane12.request_in"})
            .size(),
        31u);
    EXPECT_EQ(Fields(update,
                     "(orvane12.msg.type == 1 || orvane12.msg.type == 3) && "
                     "!orvane12.request_in",
                     {"frame.number"}),
              Lines{});
    EXPECT_EQ(Fields(update,
                     "(orvane12.msg.type == 0 || orvane12.msg.type == 2) && "
                     "!orvane12.response_in",
                     {"frame.number"}),
              Lines{});
    EXPECT_EQ(Fields(update, "_ws.expert", {"frame.number", "_ws.expert.message"}), Lines{});
}

TEST_F(DissectorTest, MessagesOfSeveralReportsAreReassembled) {
    // Command 44: a request of one report, an answer of 189 bytes in three.
    EXPECT_EQ(Fields(TracePath("command-44.pcapng"), "orvane12",
                     {"frame.number", "orvane12.marker", "orvane12.part", "orvane12.reports",
                      "orvane12.msg.type", "orvane12.msg.length", "orvane12.command",
                      "orvane12.request_in"}),
              (Lines{"1\t0x80\t\t1\t2\t0\t44\t", "2\t0x83\t1\t\t\t\t\t", "3\t0x84\t2\t\t\t\t\t",
                     "4\t0x85\t3\t3\t3\t181\t44\t1"}));
    // The component-version replies carry the version texts.
    EXPECT_EQ(
        Fields(TracePath("versions.pcapng"), "orvane12.version_text", {"orvane12.version_text"}),
        (Lines{"0100", "1.03", "1.03", "0100", "0100"}));
}

TEST_F(DissectorTest, FailedUpdatesShowWhereTheyFailed) {
    // The device left in the sixth block: the next block report and the switch back
    // were written in vain.
    EXPECT_EQ(Fields(TracePath("update-vanished.pcapng"), "orvane12.write_failed",
                     {"frame.number", "orvane12.marker"}),
              (Lines{"418\t0x81", "419\t0x80"}));
    // The device refused the switch to update mode four times, with status 2.
    EXPECT_EQ(Fields(TracePath("update-refused.pcapng"), "orvane12.failure_status",
                     {"frame.number", "orvane12.msg.status", "orvane12.request_in"}),
              (Lines{"12\t0x02\t11", "14\t0x02\t13", "16\t0x02\t15", "18\t0x02\t17"}));
}

// The tool as built now records what the dissector reads, not only the recordings kept here.
TEST_F(DissectorTest, AFreshRecordingDecodesWithoutMarks) {
    const std::string trace = (s_dir / "fresh.pcapng").string();
    const std::string command = std::string("ORVANE12_TEST_TIMINGS=1 ") + ORVANE12_CLI_PATH +
                                " --simulate --trace '" + trace + "' versions 2>&1";
    std::string out;
    ASSERT_EQ(Shell(command, out), 0) << out;
    EXPECT_EQ(Fields(trace, "orvane12.msg.type == 3",
                     {"orvane12.command", "orvane12.command_name", "orvane12.version_text"}),
              (Lines{"11\tcomponent version\t0100", "11\tcomponent version\t1.03",
                     "11\tcomponent version\t1.03", "11\tcomponent version\t0100",
                     "11\tcomponent version\t0100"}));
    EXPECT_EQ(Fields(trace, "_ws.expert", {"frame.number", "_ws.expert.message"}), Lines{});
}

// ---- Recordings broken on purpose

uint32_t Le32(const Bytes& b, size_t at) {
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}

void PutLe32(Bytes& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// Where each packet block starts, in frame order.
std::vector<size_t> PacketBlocks(const Bytes& file) {
    std::vector<size_t> blocks;
    for (size_t at = 0; at + 12 <= file.size(); at += Le32(file, at + 4)) {
        if (Le32(file, at) == 6) blocks.push_back(at);
        if (Le32(file, at + 4) < 12) break;
    }
    return blocks;
}

TEST_F(DissectorTest, ABrokenRecordingIsMarkedNotCrashedOn) {
    const std::string text = ReadText(TracePath("update.pcapng"));
    Bytes file(text.begin(), text.end());
    std::vector<size_t> at = PacketBlocks(file);
    ASSERT_EQ(at.size(), 617u);
    auto report = [&](size_t frame) { return at[frame - 1] + 28; };
    // A data byte in the first block's second report: its CRC no longer fits (worked out
    // apart from the program, with CRC-16/GENIBUS over the changed block: 0x23E3).
    file[report(26) + 20] ^= 0xFF;
    // The switch to update mode becomes a continuation without a first report.
    file[report(11) + 1] = 0x81;
    // An answer with a marker the program ignores.
    file[report(14) + 1] = 0x86;
    // The version query in frame 13 is cut to 10 bytes: its packet block shrinks to 56
    // (28 of head, 12 of data, 12 of options, 4 of length).
    const size_t cut = at[12];
    const auto cutAt = static_cast<std::ptrdiff_t>(cut);
    Bytes shortBlock(file.begin() + cutAt, file.begin() + cutAt + 28 + 12);
    PutLe32(shortBlock, 4, 56);
    PutLe32(shortBlock, 20, 10);
    PutLe32(shortBlock, 24, 10);
    std::fill(shortBlock.begin() + 38, shortBlock.end(), 0);
    const Bytes options = {0x02, 0x00, 0x04, 0x00, 0x02, 0x00, 0x00, 0x00,
                           0x00, 0x00, 0x00, 0x00, 0x38, 0x00, 0x00, 0x00};
    shortBlock.insert(shortBlock.end(), options.begin(), options.end());
    file.erase(file.begin() + cutAt,
               file.begin() + cutAt + static_cast<std::ptrdiff_t>(Le32(file, cut + 4)));
    file.insert(file.begin() + cutAt, shortBlock.begin(), shortBlock.end());

    const std::string broken = (s_dir / "broken.pcapng").string();
    std::ofstream(broken, std::ios::binary)
        .write(reinterpret_cast<const char*>(file.data()),
               static_cast<std::streamsize>(file.size()));

    EXPECT_EQ(
        Fields(broken, "_ws.expert", {"frame.number", "_ws.expert.message"}),
        (Lines{"11\ta continuation report without a first report",
               "13\ta report of 10 bytes, not 65", "14\tmarker 0x86, which the program ignores",
               "90\tthe block says CRC 0x0EAD, its data gives 0x23E3"}));
    EXPECT_EQ(Fields(broken, "orvane12.malformed", {"frame.number"}), (Lines{"13"}));
    EXPECT_EQ(Fields(broken, "orvane12.bad_crc", {"frame.number", "orvane12.fw.crc_ok"}).size(),
              1u);
    // Every frame was dissected, the broken ones included.
    EXPECT_EQ(Fields(broken, "orvane12", {"frame.number"}).size(), 617u);
}

// A trace written here with the program's writer: one block request whose data is the
// CRC's check string, once with its check value and once with a wrong CRC.
TEST_F(DissectorTest, TheBlockCrcIsCheckedWithCrc16Genibus) {
    const std::string path = (s_dir / "crc.pcapng").string();
    {
        std::string error;
        auto trace = ReportTrace::Create(path, "test", "1", error);
        ASSERT_TRUE(trace) << error;
        TraceBinding binding;
        TraceInterface device{"virtual/1", 0x4F52, 0x0D12, 0x0100, 65, 65};
        for (uint16_t crc : {0xD64E, 0x0000}) {
            // 01 09 00 00 00 00 0F 00 | offset 0 | CRC | "123456789"
            Bytes report(65, 0);
            const std::string check = "123456789";
            const Bytes head = {0x00,
                                0x80,
                                0x00,
                                0x01,
                                0x09,
                                0x00,
                                0x00,
                                0x00,
                                0x0F,
                                0x00,
                                0x00,
                                0x00,
                                0x00,
                                0x00,
                                static_cast<uint8_t>(crc),
                                static_cast<uint8_t>(crc >> 8)};
            std::copy(head.begin(), head.end(), report.begin());
            std::copy(check.begin(), check.end(), report.begin() + 16);
            trace->FinishWrite(
                trace->Record(binding, device, TraceDirection::Out, report.data(), report.size()),
                true);
        }
        EXPECT_EQ(trace->Close(), "");
    }
    EXPECT_EQ(Fields(path, "orvane12.fw.step == \"block\"",
                     {"orvane12.fw.size", "orvane12.fw.block_crc", "orvane12.fw.crc_computed"}),
              (Lines{"9\t0xd64e\t0xd64e", "9\t0x0000\t0xd64e"}));
    EXPECT_EQ(Fields(path, "orvane12.bad_crc", {"frame.number"}), (Lines{"2"}));
}

// ---- The command table the dissector carries, against the program's rows.

TEST(DissectorCommandTable, EveryRowOfTheProgramIsInTheDissector) {
    const std::string lua = ReadText(ORVANE12_DISSECTOR);
    ASSERT_FALSE(lua.empty());
    // Rows read "{number, SET|GET, 0xCODE[, "name"]},".
    const std::regex row(R"re(\{(\d+), (SET|GET), 0x([0-9A-F]{4})(?:, "([^"]*)")?\},)re");
    struct Row {
        bool set;
        uint16_t code;
        std::string name;
    };
    std::map<int, Row> dissector;
    for (auto it = std::sregex_iterator(lua.begin(), lua.end(), row); it != std::sregex_iterator();
         ++it) {
        const std::smatch& m = *it;
        dissector[std::stoi(m[1])] = {m[2] == "SET",
                                      static_cast<uint16_t>(std::stoul(m[3], nullptr, 16)), m[4]};
    }
    // A few rows as the command list gives them.
    EXPECT_TRUE(dissector.at(0).set == false && dissector.at(0).code == 0x0000);
    EXPECT_TRUE(dissector.at(1).set && dissector.at(1).code == 0x0001);
    EXPECT_EQ(dissector.at(1).name, "mode switch");
    EXPECT_TRUE(!dissector.at(11).set && dissector.at(11).code == 0x0006);
    EXPECT_EQ(dissector.at(11).name, "component version");
    EXPECT_TRUE(dissector.at(152).set && dissector.at(152).code == 0x0B04);
    EXPECT_TRUE(!dissector.at(163).set && dissector.at(163).code == 0x0E01);
    for (int special : {128, 136, 159, 164}) EXPECT_EQ(dissector.count(special), 0u) << special;

    // And every other row the same as the program's.
    size_t simple = 0;
    for (const rows::SimpleCommand& command : rows::ROWS) {
        if (!command.simple) continue;
        ++simple;
        SCOPED_TRACE(command.number);
        ASSERT_EQ(dissector.count(command.number), 1u);
        const Row& r = dissector.at(command.number);
        EXPECT_EQ(r.set, command.type == MSG_SET);
        EXPECT_EQ(r.code, command.code);
    }
    EXPECT_EQ(dissector.size(), simple);
}

}  // namespace
}  // namespace orvane
