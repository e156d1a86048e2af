// The desktop programs' arguments as every front end reads them, without a toolkit: what is
// answered before the toolkit is made, what the toolkit takes, what is refused.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "app/core/AppArguments.h"
#include "tests/support/Argv.h"
#include "tests/support/FileText.h"

namespace orvane {
namespace {

using test::Argv;

// A toolkit that takes "-platform NAME" out of argv, as Qt does, and counts its starts.
struct FakeToolkit {
    int made = 0;
    void Take(int& argc, char** argv) {
        ++made;
        int kept = 1;
        for (int i = 1; i < argc; ++i) {
            if (std::string(argv[i]) == "-platform" && i + 1 < argc) {
                ++i;
                continue;
            }
            argv[kept++] = argv[i];
        }
        argc = kept;
        argv[argc] = nullptr;
    }
};

std::optional<AppAnswer> Parse(AppArguments& arguments, std::vector<std::string> words,
                               FakeToolkit& toolkit) {
    words.insert(words.begin(), DEMO_PROGRAM.name);
    Argv argv(std::move(words));
    return arguments.Parse(argv.Argc(), argv.Values(),
                           [&toolkit](int& argc, char** values) { toolkit.Take(argc, values); });
}

// ORVANE12_TRACE for the arguments read next; empty removes it.
void SetTraceVariable(const std::string& value) {
#ifdef _WIN32
    _putenv_s("ORVANE12_TRACE", value.c_str());
#else
    // Between tests only, with no other thread of the test's reading the environment.
    if (value.empty()) {
        unsetenv("ORVANE12_TRACE");  // NOLINT(concurrency-mt-unsafe)
    } else {
        setenv("ORVANE12_TRACE", value.c_str(), 1);  // NOLINT(concurrency-mt-unsafe)
    }
#endif
}

std::string CheckFault(const std::string& fault) {
    return fault == "absent" || fault == "silent" ? "" : "no such fault: " + fault;
}

// --help and --version wherever they stand: answered with 0, before the toolkit is made
// (so without a display), and before anything else is looked at.
TEST(AppArgumentsCore, HelpAndVersionAreAnsweredBeforeTheToolkitIsMade) {
    for (const std::vector<std::string>& words : std::vector<std::vector<std::string>>{
             {"--version"}, {"-platform", "offscreen", "--version"}, {"--bogus", "--version"}}) {
        AppArguments arguments(DEMO_PROGRAM, {});
        FakeToolkit toolkit;
        const std::optional<AppAnswer> answer = Parse(arguments, words, toolkit);
        ASSERT_TRUE(answer.has_value());
        EXPECT_EQ(answer->exitCode, 0);
        EXPECT_EQ(answer->text, "orvane12-updater-demo 1.0.0.0\n");
        EXPECT_FALSE(answer->error);
        EXPECT_EQ(toolkit.made, 0);
    }
    for (const char* help : {"-h", "--help"}) {
        AppArguments arguments(UPDATER_PROGRAM, "Qt's own options are taken as well.");
        FakeToolkit toolkit;
        const std::optional<AppAnswer> answer = Parse(arguments, {"--bogus", help}, toolkit);
        ASSERT_TRUE(answer.has_value());
        EXPECT_EQ(answer->exitCode, 0);
        EXPECT_EQ(answer->text.rfind("ORVANE-12 FW-Updater: brings the firmware", 0), 0u)
            << answer->text;
        EXPECT_NE(answer->text.find("Usage: orvane12-updater [OPTIONS]"), std::string::npos);
        EXPECT_NE(answer->text.find("Qt's own options are taken as well.\nORVANE12_TRACE=FILE"),
                  std::string::npos)
            << answer->text;
        EXPECT_FALSE(answer->error);
        EXPECT_EQ(toolkit.made, 0);
    }
}

// What the toolkit takes is not the program's to refuse; the rest is, with one line for
// standard error and 2.
TEST(AppArgumentsCore, WhatTheToolkitLeavesIsTheProgramsAndTheRestIsRefused) {
    {
        AppArguments arguments(UPDATER_PROGRAM, {});
        FakeToolkit toolkit;
        EXPECT_EQ(Parse(arguments, {"-platform", "offscreen"}, toolkit), std::nullopt);
        EXPECT_EQ(toolkit.made, 1);
    }
    AppArguments arguments(UPDATER_PROGRAM, {});
    FakeToolkit toolkit;
    const std::optional<AppAnswer> answer = Parse(arguments, {"--bogus"}, toolkit);
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(answer->exitCode, 2);
    EXPECT_EQ(answer->text,
              "orvane12-updater: The following argument was not expected: --bogus (see --help)\n");
    EXPECT_TRUE(answer->error);
    EXPECT_EQ(toolkit.made, 1);
}

// The demo's faults: each one kept in order, one that does not fit refused with 2; and
// what the demo refuses later says so as the arguments' refusals do.
TEST(AppArgumentsCore, TheDemosFaultsAreKeptOrRefused) {
    AppArguments arguments(DEMO_PROGRAM, {});
    arguments.AddSimFaultOption("absent, silent", &CheckFault);
    FakeToolkit toolkit;
    EXPECT_EQ(Parse(arguments, {"--sim-fault", "silent", "--sim-fault=absent"}, toolkit),
              std::nullopt);
    EXPECT_EQ(arguments.SimFaults(), (std::vector<std::string>{"silent", "absent"}));

    AppArguments refusing(DEMO_PROGRAM, {});
    refusing.AddSimFaultOption("absent, silent", &CheckFault);
    const std::optional<AppAnswer> answer = Parse(refusing, {"--sim-fault", "loud"}, toolkit);
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(answer->exitCode, 2);
    EXPECT_NE(answer->text.find("no such fault: loud"), std::string::npos) << answer->text;
    EXPECT_EQ(answer->text.rfind("orvane12-updater-demo: ", 0), 0u) << answer->text;

    const AppAnswer later = arguments.Refusal("--sim-fault: no such fault.");
    EXPECT_EQ(later.exitCode, 2);
    EXPECT_EQ(later.text, "orvane12-updater-demo: --sim-fault: no such fault.\n");
    EXPECT_TRUE(later.error);
}

// The file ORVANE12_TRACE names is only looked at while the arguments are read, and opened
// for writing only by StartTrace, which the program calls once it holds the single-instance
// lock: a second copy, refused, leaves the first one's trace as it was.
TEST(AppArgumentsCore, TheTraceFileIsOpenedOnlyWhenTheTraceStarts) {
    const std::filesystem::path file =
        std::filesystem::temp_directory_path() /
        ("orvane12-arguments-trace-" +
         std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + ".pcapng");
    const std::string words = "the first copy's trace\n";
    std::ofstream(file, std::ios::binary) << words;
    const auto content = [&file] { return test::FileText(file); };
    SetTraceVariable(file.string());
    {
        AppArguments arguments(UPDATER_PROGRAM, {});
        FakeToolkit toolkit;
        EXPECT_EQ(Parse(arguments, {}, toolkit), std::nullopt);
        EXPECT_EQ(content(), words);

        EXPECT_EQ(arguments.StartTrace(), std::nullopt);
        // A pcapng section header now.
        const std::string started = content();
        ASSERT_GE(started.size(), 4u);
        EXPECT_EQ(started.substr(0, 4), std::string("\x0A\x0D\x0D\x0A", 4));
    }
    // A file the trace may not take is refused while the arguments are read.
    SetTraceVariable(std::filesystem::temp_directory_path().string());
    {
        AppArguments arguments(UPDATER_PROGRAM, {});
        FakeToolkit toolkit;
        const std::optional<AppAnswer> answer = Parse(arguments, {}, toolkit);
        ASSERT_TRUE(answer.has_value());
        EXPECT_EQ(answer->exitCode, 2);
        EXPECT_NE(answer->text.find("cannot record the trace"), std::string::npos) << answer->text;
    }
    SetTraceVariable({});
    std::filesystem::remove(file);
}

}  // namespace
}  // namespace orvane
