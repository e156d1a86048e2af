/*
 * Runs the command-line tool once per Cli call and judges it from outside, by its exit code,
 * standard output, standard error and the JSON it printed. The speakerphones are simulated:
 * --simulate provides one at 1.03, --sim-fault makes it misbehave and --sim-second adds another.
 * Each run starts from that same state unless --sim-state names a file that carries the firmware
 * over. The exit codes mean the same throughout: 2 for arguments, 3 for no usable speakerphone, 4
 * for a bad image or a failed update, 5 for an update not verified, and 1 for a check that found
 * work to do.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <string>

#include "firmware/FirmFile.h"
#include "tests/support/CliRunner.h"
#include "tools/ImageGen.h"

namespace {

using orvane::test::CliRun;

CliRun Cli(const std::string& args) { return orvane::test::RunCli(args); }

// Gives each test a folder for the images and state files it hands to the tool. The process id in
// the name keeps test processes running at the same time apart; within one process the tests can
// reuse the name, as TearDown removes the folder with its contents.
class CliTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_dir = std::filesystem::temp_directory_path() /
                ("orvane12-cli-test-" + std::to_string(getpid()));
        std::filesystem::create_directories(m_dir);
    }
    void TearDown() override { std::filesystem::remove_all(m_dir); }

    std::string WriteFile(const std::string& name, const std::vector<uint8_t>& bytes) {
        const auto path = m_dir / name;
        // The stream is a temporary, destroyed at the end of this statement, so the file is
        // flushed and closed before its path goes to the tool.
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
        return path.string();
    }
    // A small image with UAMC and FWUP components at the given version.
    std::string SmallImage(const std::string& version) {
        using namespace orvane;
        // UAMC takes bytes 0 to 11999 and FWUP the 5000 from byte 12000 on, 17000 together. The
        // version is part of the file name, so images of different versions can stand side by
        // side.
        return WriteFile(
            "image-" + version + ".bin",
            imagegen::MakeImage({imagegen::MakeComponent(FIRM_KIND_UAMC, 12000, version),
                                 imagegen::MakeComponent(FIRM_KIND_FWUP, 5000, version)}));
    }

    std::filesystem::path m_dir;
};

TEST_F(CliTest, ListTellsTheModeAndAbsence) {
    // A speakerphone in update mode counts as found and gives 0. One that may not be opened ends
    // with 3 just as none at all does, and the mode tells the two apart.
    struct Case {
        const char* fault;
        const char* mode;
        int exitCode;
    } cases[] = {{"none", "normal", 0},
                 {"update-mode", "update", 0},
                 {"absent", "absent", 3},
                 {"no-permission", "no-permission", 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fault);
        const CliRun run = Cli(std::string("--simulate --sim-fault ") + c.fault + " --json list");
        EXPECT_EQ(run.exitCode, c.exitCode);
        // The default makes a missing key a plain mismatch instead of an exception. These tests
        // choose a wrong answer as the default, so that an absent key cannot pass.
        EXPECT_EQ(run.json.value("mode", ""), c.mode);
    }
}

TEST_F(CliTest, VersionsReadsTheFiveSlotsOrSaysAbsent) {
    const CliRun run = Cli("--simulate --json versions");
    EXPECT_EQ(run.exitCode, 0);
    const auto& v = run.json["versions"];
    EXPECT_EQ(v.value("UAMC", ""), "1.03");
    EXPECT_EQ(v.value("FWUP", ""), "1.03");
    for (const char* kind : {"TIPA", "FQI", "AGPF"}) EXPECT_TRUE(v.contains(kind)) << kind;
    EXPECT_EQ(Cli("--simulate --sim-fault absent --json versions").exitCode, 3);
}

TEST_F(CliTest, ImageListsTheEmbeddedComponentsAndRejectsAFileWithoutOne) {
    const CliRun run = Cli("--json image");
    ASSERT_EQ(run.exitCode, 0);
    const auto& c = run.json["components"];
    ASSERT_EQ(c.size(), 2u);
    // The whole object is compared, so an added or dropped field fails as well. The second offset
    // follows from the first component: 0 + 2738684.
    EXPECT_EQ(
        c[0],
        nlohmann::json::parse(
            R"({"slot":1,"offset":0,"kind":"UAMC","size":2738684,"version":"1.04","check":"ok"})"));
    EXPECT_EQ(
        c[1],
        nlohmann::json::parse(
            R"({"slot":2,"offset":2738684,"kind":"FWUP","size":290380,"version":"1.04","check":"ok"})"));

    EXPECT_EQ(
        Cli("--json image " + WriteFile("junk.bin", std::vector<uint8_t>(300, 0x5A))).exitCode, 4);
    EXPECT_EQ(Cli("--json image " + (m_dir / "missing.bin").string()).exitCode, 4);
}

// File names reach the tool as UTF-8 and are opened as such (on Windows through the
// programs' manifest), so a name beyond ASCII is no obstacle.
TEST_F(CliTest, ImageReadsAFileWhoseNameIsBeyondAscii) {
    using namespace orvane;
    // Version 1.05 is neither that of the built-in image (1.04) nor that of the simulated
    // speakerphone (1.03), so reading it back shows that this very file was opened.
    const std::string file =
        WriteFile("Zürich-画像.bin",
                  imagegen::MakeImage({imagegen::MakeComponent(FIRM_KIND_UAMC, 12000, "1.05")}));
    const CliRun run = Cli("--json image " + file);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    ASSERT_EQ(run.json["components"].size(), 1u);
    EXPECT_EQ(run.json["components"][0].value("version", ""), "1.05");
}

TEST_F(CliTest, ImageMarksTheDamagedComponentAndExitsFour) {
    using namespace orvane;
    auto failing = imagegen::MakeComponent(FIRM_KIND_FWUP, 5000, "1.04");
    failing[0x300] ^= 0xFF;  // a body byte: the check no longer comes out at 0
    CliRun run = Cli("--json image " + WriteFile("bad.bin", failing));
    EXPECT_EQ(run.exitCode, 4);
    EXPECT_EQ(run.json["components"][0].value("check", ""), "check-failed");

    std::vector<uint8_t> cut =
        imagegen::MakeImage({imagegen::MakeComponent(FIRM_KIND_UAMC, 12000, "1.04"),
                             imagegen::MakeComponent(FIRM_KIND_FWUP, 5000, "1.04")});
    // 17000 bytes become 16900: FWUP keeps 4900 of the 5000 bytes its header declares, while UAMC
    // before it stays whole.
    cut.resize(cut.size() - 100);
    run = Cli("--json image " + WriteFile("cut.bin", cut));
    EXPECT_EQ(run.exitCode, 4);
    ASSERT_EQ(run.json["components"].size(), 2u);
    EXPECT_EQ(run.json["components"][0].value("check", ""), "ok");
    // size is what the file still holds and declared what the header promises. The version stays
    // empty for a component that is not whole.
    EXPECT_EQ(
        run.json["components"][1],
        nlohmann::json::parse(
            R"({"slot":2,"offset":12000,"kind":"FWUP","size":4900,"declared":5000,"version":"","check":"cut-short"})"));

    // What follows UAMC is no component it knows: damaged, at that offset.
    std::vector<uint8_t> unknown = imagegen::MakeComponent(FIRM_KIND_UAMC, 12000, "1.04");
    // resize fills with zeros, so 50 bytes without a component header follow UAMC. They must be
    // reported as an entry of their own, with slot -1, and not be passed over as padding.
    unknown.resize(12000 + 50);
    run = Cli("--json image " + WriteFile("unknown.bin", unknown));
    EXPECT_EQ(run.exitCode, 4);
    ASSERT_EQ(run.json["components"].size(), 2u);
    EXPECT_EQ(
        run.json["components"][1],
        nlohmann::json::parse(
            R"({"slot":-1,"offset":12000,"kind":"","size":50,"version":"","check":"unrecognised"})"));
    EXPECT_NE(run.json.value("error", "").find("50 bytes from byte 12000"), std::string::npos)
        << run.json.dump();
}

// A damaged image is refused whole, even when forced or older than the device.
TEST_F(CliTest, UpdateRefusesADamagedImageWithNothingSent) {
    using namespace orvane;
    std::vector<uint8_t> cut =
        imagegen::MakeImage({imagegen::MakeComponent(FIRM_KIND_UAMC, 12000, "1.04"),
                             imagegen::MakeComponent(FIRM_KIND_FWUP, 5000, "1.04")});
    cut.resize(cut.size() - 100);
    // 1.02 is below the 1.03 of the simulated speakerphone, so this image is both older and
    // damaged: the flipped bit at 0x400 (1024) lies inside its 12000 bytes.
    auto older = imagegen::MakeComponent(FIRM_KIND_UAMC, 12000, "1.02");
    older[0x400] ^= 0x10;
    // An FWUP whose magic has a byte changed, and an image cut inside FWUP's header: the
    // UAMC before them must not go out alone.
    const auto uamc = imagegen::MakeComponent(FIRM_KIND_UAMC, 12000, "1.04");
    auto badMagic =
        imagegen::MakeImage({uamc, imagegen::MakeComponent(FIRM_KIND_FWUP, 5000, "1.04")});
    // 0x41 into FWUP, at byte 12065, is the second letter of its magic, so FWUP becomes FXUP.
    badMagic[12000 + 0x41] = 'X';
    auto cutHeader = badMagic;
    cutHeader[12000 + 0x41] = 'W';
    // Leaves 50 bytes of FWUP, so the file ends before offset 0x41 (65), where the second letter
    // of the magic stands.
    cutHeader.resize(12000 + 50);
    for (const auto& [name, bytes] :
         {std::pair{"cut.bin", cut}, std::pair{"older.bin", older},
          std::pair{"bad-magic.bin", badMagic}, std::pair{"cut-header.bin", cutHeader}}) {
        SCOPED_TRACE(name);
        const CliRun run =
            Cli("--simulate --json update --force --image " + WriteFile(name, bytes));
        // --force overrides the comparison of versions, not the check of the image. The null
        // result means that no update ran which could have given a code.
        EXPECT_EQ(run.exitCode, 4);
        EXPECT_EQ(run.json.value("name", ""), "bad-image");
        EXPECT_TRUE(run.json["result"].is_null());
        EXPECT_NE(run.json.value("error", "").find("damaged"), std::string::npos);
        EXPECT_TRUE(run.json.contains("component"));
    }
    const CliRun text = Cli("--simulate update --image " + WriteFile("cut2.bin", cut));
    EXPECT_EQ(text.exitCode, 4);
    EXPECT_EQ(text.out, "");
    EXPECT_NE(text.err.find("its FWUP component (at byte 12000) is cut short"), std::string::npos)
        << text.err;
}

TEST_F(CliTest, CommandRunsThroughTheFrontEnd) {
    // Command 11 with selector 0x21 reads the UAMC version text into b4-19.
    const CliRun run = Cli("--simulate --json command 11 --params 21");
    ASSERT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.json.value("result", 1), 0);
    const std::string params = run.json.value("params", "");
    // 376 hex digits are 188 bytes. The first eight bytes are 21 00 00 00, the selector, and 31 2e
    // 30 33, the ASCII codes of 1.03, so the text starts at byte 4, which is hex digit 8.
    ASSERT_EQ(params.size(), 376u);
    EXPECT_EQ(params.substr(0, 16), "21000000312e3033");  // selector, then "1.03"

    // No device: nothing to run the command on.
    EXPECT_EQ(Cli("--simulate --sim-fault absent --json command 11").exitCode, 3);
}

TEST_F(CliTest, BadArgumentsExitTwoAndSendNothing) {
    // Among these are no subcommand, an unknown one, a missing number, a digit that is not hex, an
    // odd number of digits and an option without its value. The adjacent literals around the inner
    // comment join into one string and make a single case.
    for (const char* args :
         {"", "bogus", "command", "command 165", "command 1 --params 0g", "command 37",
          "command 1 --params " /* odd digits */ "123", "update --image"}) {
        SCOPED_TRACE(args);
        // --simulate provides a speakerphone, so the 2 comes from the arguments and cannot be
        // mixed up with the 3 for none connected.
        EXPECT_EQ(Cli(std::string("--simulate ") + args).exitCode, 2);
    }
    EXPECT_EQ(Cli("--sim-fault vanish list").exitCode, 2);  // a fault needs --simulate
}

TEST_F(CliTest, UpdateEndsWithResultZeroAndVerified) {
    const CliRun run = Cli("--simulate --json update");
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.json.value("result", 1), 0);
    EXPECT_EQ(run.json.value("name", ""), "ok");
    EXPECT_TRUE(run.json.value("verified", false));
    EXPECT_EQ(run.json["versions"].value("UAMC", ""), "1.04");
}

TEST_F(CliTest, UpdateExitCodes) {
    // 3 says there was no speakerphone to update, 4 that the update itself failed, and 5 that it
    // went through without being verified: with old-version, update --all shows result 0 and
    // updated true, but verified false.
    struct Case {
        const char* fault;
        std::string extra;
        int exitCode;
    } cases[] = {
        {"absent", "", 3},      {"refuse-switch", "", 4}, {"vanish", "", 4}, {"no-return", "", 5},
        {"old-version", "", 5}, {"update-mode", "", 0},  // left in update mode by an interrupted
                                                         // update
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fault);
        const CliRun run =
            Cli(std::string("--simulate --sim-fault ") + c.fault + " --json update" + c.extra);
        EXPECT_EQ(run.exitCode, c.exitCode);
        EXPECT_TRUE(run.json.is_object()) << run.out;
    }
}

TEST_F(CliTest, NoUpdateNeededWritesNothingUnlessForced) {
    const std::string image = SmallImage("1.03");  // what the simulated device runs
    CliRun run = Cli("--simulate --json update --image " + image);
    // Equal versions are a success, not an error: exit 0 with updated false. A script has to read
    // updated to tell this from an update that wrote something.
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_FALSE(run.json.value("updated", true));
    run = Cli("--simulate --json update --force --no-verify --image " + image);
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_TRUE(run.json.value("updated", false));
}

// ---- Several speakerphones (the simulated ones sit at virtual-1 and virtual-2)

TEST_F(CliTest, ListShowsEachSpeakerphoneAndTheFirstOnTop) {
    // --sim-second adds a speakerphone at virtual-2 in the given mode. The fields on top describe
    // the first one, virtual-1, while devices lists both.
    CliRun run = Cli("--simulate --sim-second update --json list");
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.json.value("mode", ""), "normal");
    // The list below has the same number in decimal, 3090. Update mode has a product id of its
    // own, 3346, which is 0x0D12.
    EXPECT_EQ(run.json.value("productId", 0), 0x0C12);
    EXPECT_EQ(run.json.value("hotplug", ""), "events");
    EXPECT_EQ(run.json["devices"], nlohmann::json::parse(R"([
        {"path":"virtual-1","mode":"normal","productId":3090,"node":"virtual/1","busy":false},
        {"path":"virtual-2","mode":"update","productId":3346,"node":"virtual/2","busy":false}])"));

    run = Cli("--simulate --sim-fault no-permission --json list");
    EXPECT_EQ(run.json["devices"], nlohmann::json::parse(R"([
        {"path":"virtual-1","mode":"no-permission","productId":3090,"node":"virtual/1","busy":false}])"));

    run = Cli("--simulate --sim-second update list");
    EXPECT_EQ(run.out,
              "ORVANE-12 speakerphone at virtual-1: normal mode (virtual/1)\n"
              "ORVANE-12 speakerphone at virtual-2: update mode (virtual/2)\n");
}

TEST_F(CliTest, DeviceChoosesTheSpeakerphoneOrNoneIsThere) {
    CliRun run = Cli("--simulate --sim-second normal --device virtual-2 --json versions");
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.json.value("path", ""), "virtual-2");
    // Naming one with --device settles the choice, so the notice about several speakerphones must
    // not appear.
    EXPECT_EQ(run.err, "");
    run = Cli("--simulate --sim-second normal --device virtual-2 --json command 11 --params 21");
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.json.value("result", 1), 0);
    for (const char* sub : {"versions", "command 11", "update", "list"}) {
        SCOPED_TRACE(sub);
        // Two speakerphones are connected, but neither is at virtual-9: the tool must end with 3
        // and name the path, not fall back to another one.
        run = Cli(std::string("--simulate --sim-second normal --device virtual-9 --json ") + sub);
        EXPECT_EQ(run.exitCode, 3);
        EXPECT_NE(run.err.find("virtual-9"), std::string::npos) << run.err;
    }
}

TEST_F(CliTest, WithSeveralVersionsTakesTheFirstAndUpdateAsksWhich) {
    // Reading goes on with the first speakerphone, and the notice goes to standard error, which
    // leaves standard output to the JSON.
    CliRun run = Cli("--simulate --sim-second normal --json versions");
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.json.value("path", ""), "virtual-1");
    EXPECT_NE(run.err.find("2 speakerphones are connected; using the one at virtual-1."),
              std::string::npos)
        << run.err;

    // An update writes, so the tool does not choose by itself: it ends with 2 and lists the paths,
    // one of which can then be given with --device.
    run = Cli("--simulate --sim-second update --json update");
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_EQ(run.json, nlohmann::json::parse(
                            R"({"result":null,"name":"several-devices",
                                "paths":["virtual-1","virtual-2"]})"));
    EXPECT_NE(run.err.find("\n  virtual-1\n  virtual-2"), std::string::npos) << run.err;
}

TEST_F(CliTest, UpdateAllTakesTheStuckOneFirst) {
    const CliRun run = Cli("--simulate --sim-second update --json update --all");
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.json, nlohmann::json::parse(R"({"devices":[
        {"path":"virtual-2","result":0,"name":"ok","updated":true,"verified":true},
        {"path":"virtual-1","result":0,"name":"ok","updated":true,"verified":true}]})"));
}

TEST_F(CliTest, UpdateAllExitsWithTheWorstAndLeavesUpToDateOnesAlone) {
    // The exit code is the worst of the single results: 5 for one not verified beside one that
    // succeeded, 3 for one that may not be opened beside one updated. One failure does not keep
    // the other from being updated. In the last case virtual-2 is written although the image is no
    // newer, because update mode means an unfinished update, while virtual-1 is left alone and
    // counts as verified.
    struct Case {
        const char* name;
        std::string args;
        int exitCode;
        nlohmann::json devices;
    } cases[] = {
        {"one not verified", "--sim-fault old-version --sim-second normal --json update --all", 5,
         nlohmann::json::parse(R"([
             {"path":"virtual-1","result":0,"name":"ok","updated":true,"verified":false},
             {"path":"virtual-2","result":0,"name":"ok","updated":true,"verified":true}])")},
        {"one refused", "--sim-fault no-permission --sim-second normal --json update --all", 3,
         nlohmann::json::parse(R"([
             {"path":"virtual-2","result":0,"name":"ok","updated":true,"verified":true},
             {"path":"virtual-1","result":null,"name":"no-permission","updated":false,
              "verified":false}])")},
        {"up to date, but one stuck in update mode",
         "--sim-second update --json update --all --image " + SmallImage("1.03"), 0,
         nlohmann::json::parse(R"([
             {"path":"virtual-2","result":0,"name":"ok","updated":true,"verified":true},
             {"path":"virtual-1","result":0,"name":"ok","updated":false,"verified":true}])")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CliRun run = Cli("--simulate " + c.args);
        EXPECT_EQ(run.exitCode, c.exitCode);
        EXPECT_EQ(run.json["devices"], c.devices);
    }
}

TEST_F(CliTest, DeviceChoiceArgumentsThatDoNotFit) {
    // --all and --device exclude each other, an empty path names no speakerphone, --sim-second
    // needs --simulate, and both is not a mode it accepts.
    for (const char* args :
         {"--simulate --device virtual-1 update --all", "--simulate --device \"\" versions",
          "--sim-second normal list", "--simulate --sim-second both list"}) {
        SCOPED_TRACE(args);
        EXPECT_EQ(Cli(args).exitCode, 2);
    }
}

// ---- check: what needs updating, for detection scripts

// Each state a speakerphone can be found in, in the JSON, with the exit code a detection
// script acts on: 1 when one can be updated, 0 when all are current, 3 for none.
TEST_F(CliTest, CheckTellsEachSpeakerphonesStateAndExitsAsADetectionScriptNeeds) {
    const nlohmann::json oldVersions = nlohmann::json::parse(
        R"({"TIPA":"100","UAMC":"1.03","FWUP":"1.03","FQI":"100","AGPF":"100"})");
    const nlohmann::json builtIn = nlohmann::json::parse(R"({"UAMC":"1.04","FWUP":"1.04"})");
    struct Case {
        const char* name;
        std::string args;
        // A current speakerphone does not hide one that may not be opened: the two together end
        // with 3. A current one beside one in update mode ends with 1.
        int exitCode;
        // nlohmann::json makes an object of a braced list whose elements are all pairs starting
        // with a string, and an array of other lists. So the outer braces are the array of
        // speakerphones, the next ones an object each, and the two kinds under needs an array.
        nlohmann::json devices;
        nlohmann::json image;
    } cases[] = {
        {"update available",
         "",
         1,
         {{{"path", "virtual-1"},
           {"state", "update-available"},
           {"mode", "normal"},
           {"versions", oldVersions},
           {"needs", {"UAMC", "FWUP"}}}},
         builtIn},
        {"current",
         "check --image " + SmallImage("1.03"),
         0,
         {{{"path", "virtual-1"},
           {"state", "current"},
           {"mode", "normal"},
           {"versions", oldVersions}}},
         nlohmann::json::parse(R"({"UAMC":"1.03","FWUP":"1.03"})")},
        {"in update mode", "--sim-fault update-mode", 1,
         nlohmann::json::parse(R"([{"path":"virtual-1","state":"update-mode","mode":"update",
             "versions":{"TIPA":"100","UAMC":"1.03","FWUP":"1.03","FQI":"100","AGPF":"100"}}])"),
         builtIn},
        {"none", "--sim-fault absent", 3, nlohmann::json::array(), builtIn},
        {"this user may not open it", "--sim-fault no-permission", 3,
         nlohmann::json::parse(R"([{"path":"virtual-1","state":"no-permission"}])"), builtIn},
        {"one current, one stuck in update mode",
         "--sim-second update check --image " + SmallImage("1.03"),
         1,
         {{{"path", "virtual-1"},
           {"state", "current"},
           {"mode", "normal"},
           {"versions", oldVersions}},
          {{"path", "virtual-2"},
           {"state", "update-mode"},
           {"mode", "update"},
           {"versions", oldVersions}}},
         nlohmann::json::parse(R"({"UAMC":"1.03","FWUP":"1.03"})")},
        {"one current, one this user may not open",
         "--sim-fault no-permission --sim-second normal check --image " + SmallImage("1.03"),
         3,
         {{{"path", "virtual-2"},
           {"state", "current"},
           {"mode", "normal"},
           {"versions", oldVersions}},
          {{"path", "virtual-1"}, {"state", "no-permission"}}},
         nlohmann::json::parse(R"({"UAMC":"1.03","FWUP":"1.03"})")},
        {"only the one chosen",
         "--sim-second update --device virtual-1",
         1,
         {{{"path", "virtual-1"},
           {"state", "update-available"},
           {"mode", "normal"},
           {"versions", oldVersions},
           {"needs", {"UAMC", "FWUP"}}}},
         builtIn},
        {"nothing at the path chosen", "--device virtual-9", 3,
         nlohmann::json::parse(R"([{"path":"virtual-9","state":"absent"}])"), builtIn},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // "check" ends the options unless the case gives it with its own.
        const std::string subcommand = c.args.find("check") == std::string::npos ? " check" : "";
        // The word check is looked for anywhere in args. Empty args get it appended; a case with
        // --image brings it along, because that option has to follow the subcommand. A new case
        // with the word elsewhere in its args, in a path for instance, would run without a
        // subcommand.
        const CliRun run = Cli("--simulate --json " + c.args + subcommand);
        EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
        // A path given with --device where nothing is found is listed as absent, whereas without
        // --device no speakerphone means an empty array.
        EXPECT_EQ(run.json["devices"], c.devices) << run.out;
        EXPECT_EQ(run.json["image"], c.image) << run.out;
    }
}

// The text for people: a line per speakerphone after its path; none connected is said on
// standard error. An image that cannot be used is compared with nothing.
TEST_F(CliTest, CheckSaysWhatItFoundAndRefusesABadImage) {
    CliRun run = Cli("--simulate --sim-second update check --image " + SmallImage("1.03"));
    // Both run the 1.03 of the image, but virtual-2 is in update mode, and that alone is enough
    // for 1.
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.out,
              "virtual-1: current (UAMC 1.03, FWUP 1.03)\n"
              "virtual-2: in update mode (an interrupted update; update completes it)\n");
    run = Cli("--simulate --sim-fault absent check");
    EXPECT_EQ(run.exitCode, 3);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "No ORVANE-12 speakerphone found. Check that it is connected by USB.\n");

    const std::string notAnImage = WriteFile("not-an-image.bin", std::vector<uint8_t>(64, 0x5A));
    run = Cli("--simulate --json check --image " + notAnImage);
    EXPECT_EQ(run.exitCode, 4);
    EXPECT_EQ(run.json.value("name", ""), "bad-image");
    // The simulated speakerphone is connected; the list is empty because the image is refused
    // before anything is compared.
    EXPECT_EQ(run.json["devices"], nlohmann::json::array());
}

// --sim-state: the simulated speakerphone runs, from one run of the tool to the next, what
// the last run left it: updated once, it is current for the next check and update.
TEST_F(CliTest, SimulatedSpeakerphoneKeepsItsFirmwareBetweenRuns) {
    // The file does not exist before the first run, which therefore starts with the usual 1.03 and
    // finds an update: exit 1.
    const std::string state = (m_dir / "speakerphone.state").string();
    const std::string sim = "--simulate --sim-state " + state + " --json ";
    EXPECT_EQ(Cli(sim + "check").exitCode, 1);
    CliRun run = Cli(sim + "update");
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_TRUE(run.json.value("updated", false));
    std::ifstream in(state);
    // The empty braces are a default istreambuf_iterator, which stands for the end of the stream,
    // so the whole file is read.
    const std::string kept{std::istreambuf_iterator<char>(in), {}};
    // The newlines make the two entries match only as whole lines, one right after the other.
    EXPECT_NE(kept.find("\nUAMC=1.04\nFWUP=1.04\n"), std::string::npos) << kept;

    run = Cli(sim + "check");
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.json["devices"][0].value("state", ""), "current");
    run = Cli(sim + "update");
    EXPECT_EQ(run.exitCode, 0);
    // The state file now gives 1.04, the same as the built-in image, so the second update has
    // nothing to write.
    EXPECT_FALSE(run.json.value("updated", true));

    // A file that is not one of its own is refused before anything starts.
    WriteFile("bad.state", {'U', 'A', 'M', 'C', '\n'});
    run = Cli("--simulate --sim-state " + (m_dir / "bad.state").string() + " check");
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_NE(run.err.find("bad.state, line 1"), std::string::npos) << run.err;
    EXPECT_EQ(Cli("--sim-state " + state + " check").exitCode, 2);  // it needs --simulate
}

// udev gives this user access half a second after each appearance, also after the restart
// in update mode: list and the update wait for it, rather than say "no permission".
TEST_F(CliTest, AccessComingLateStillUpdates) {
    // With no-permission the access does not come and list ends with 3. Here it comes late, so
    // list must already show the normal mode when it answers.
    const CliRun list = Cli("--simulate --sim-fault late-permission --json list");
    EXPECT_EQ(list.exitCode, 0);
    EXPECT_EQ(list.json.value("mode", ""), "normal") << list.out << list.err;
    const CliRun run = Cli("--simulate --sim-fault late-permission --json update");
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_TRUE(run.json.value("verified", false)) << run.out << run.err;
}

}  // namespace

namespace {

// What people read: the text output, line for line.
TEST(CliTextTest, ListVersionsImageAndUpdateSayWhatTheySay) {
    // These runs need no files of their own, hence no fixture. out is standard output alone,
    // compared exactly, tabs and line ends included. Without --json a failed update is reported
    // there, but a missing speakerphone leaves it empty, and its message is checked on standard
    // error after the loop.
    struct Case {
        const char* args;
        int exitCode;
        const char* out;
    } cases[] = {
        {"--simulate list", 0, "ORVANE-12 speakerphone at virtual-1: normal mode (virtual/1)\n"},
        {"--simulate --sim-fault update-mode list", 0,
         "ORVANE-12 speakerphone at virtual-1: update mode (virtual/1)\n"},
        {"--simulate versions", 0, "TIPA\t100\nUAMC\t1.03\nFWUP\t1.03\nFQI\t100\nAGPF\t100\n"},
        {"image", 0,
         "slot 1\tUAMC\t2738684 bytes\tversion 1.04\tok\n"
         "slot 2\tFWUP\t290380 bytes\tversion 1.04\tok\n"},
        {"--simulate update", 0,
         "Firmware has been updated.\nWaiting for the speakerphone to come back...\n"
         "Verified: the speakerphone runs the new firmware.\n"},
        {"--simulate --sim-fault refuse-switch update", 4,
         "Failed to update firmware (ERR_DEVICE_STATUS).\n"},
        {"--simulate --sim-fault absent list", 3, ""},
        {"--simulate check", 1,
         "virtual-1: update available (UAMC 1.03 -> 1.04, FWUP 1.03 -> 1.04)\n"},
        {"--simulate --sim-fault update-mode check", 1,
         "virtual-1: in update mode (an interrupted update; update completes it)\n"},
        {"--simulate --sim-fault no-permission check", 3,
         "virtual-1: connected, but this user may not open it\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        const CliRun run = Cli(c.args);
        EXPECT_EQ(run.exitCode, c.exitCode);
        EXPECT_EQ(run.out, c.out);
    }
    EXPECT_EQ(Cli("--simulate --sim-fault absent list").err,
              "No ORVANE-12 speakerphone found. Check that it is connected by USB.\n");
}

}  // namespace
