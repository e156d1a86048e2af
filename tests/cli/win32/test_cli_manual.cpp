// On Windows --help carries the manual: every option and subcommand the tool has, and every
// exit code, is described there, so that the two cannot drift apart.
#include <windows.h>
// After windows.h.
#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/win32/ChildProcess.h"

namespace {

using orvane::test::ChildProcess;
using orvane::test::CliCommandLine;

std::string Help(const std::string& args) {
    ChildProcess cli(CliCommandLine(args));
    EXPECT_EQ(cli.Wait(), 0);
    return cli.Out();
}

// The names CLI11 lists in a section ("Options:", "Subcommands:") of a usage text: the
// first word of each line indented by two, without its type; "-v,--verbose" gives both.
std::vector<std::string> Listed(const std::string& usage, const std::string& section) {
    std::vector<std::string> names;
    std::istringstream lines(usage);
    std::string line;
    bool inside = false;
    while (std::getline(lines, line)) {
        if (line == section) {
            inside = true;
            continue;
        }
        if (!inside) continue;
        if (line.empty() || line[0] != ' ') break;
        if (line.size() < 3 || line[2] == ' ') continue;  // a continued description
        std::string first = line.substr(2, line.find(' ', 2) - 2);
        first = first.substr(0, first.find(':'));  // "--sim-second TEXT:{...}"
        std::istringstream parts(first);
        std::string name;
        while (std::getline(parts, name, ',')) names.push_back(name);
    }
    return names;
}

// The names the manual's entries start with: the first word of each indented line, and
// the words before it that end in a comma ("-v, --verbose").
std::set<std::string> Entries(const std::string& manual) {
    std::set<std::string> entries;
    std::istringstream lines(manual);
    std::string line;
    while (std::getline(lines, line)) {
        const size_t start = line.find_first_not_of(' ');
        if (start == 0 || start == std::string::npos) continue;
        std::istringstream words(line.substr(start));
        std::string word;
        while (words >> word) {
            const bool more = word.back() == ',';
            if (more) word.pop_back();
            entries.insert(word);
            if (!more) break;
        }
    }
    return entries;
}

std::string ManualPart(const std::string& help) {
    const size_t at = help.find("\nDESCRIPTION\n");
    return at == std::string::npos ? std::string() : help.substr(at);
}

TEST(CliManual, DescribesEveryOptionAndSubcommand) {
    const std::string help = Help("--help");
    const std::string manual = ManualPart(help);
    ASSERT_FALSE(manual.empty()) << help;
    std::vector<std::string> names = Listed(help, "Options:");
    const std::vector<std::string> subcommands = Listed(help, "Subcommands:");
    EXPECT_EQ(std::set<std::string>(subcommands.begin(), subcommands.end()),
              (std::set<std::string>{"check", "command", "image", "list", "update", "versions"}))
        << help;
    ASSERT_GT(names.size(), 8u) << help;
    for (const std::string& subcommand : subcommands) {
        names.push_back(subcommand);
        for (const std::string& option : Listed(Help(subcommand + " --help"), "Options:")) {
            names.push_back(option);
        }
    }
    const std::set<std::string> entries = Entries(manual);
    for (const std::string& name : names) {
        EXPECT_TRUE(entries.contains(name)) << name << " has no entry in the manual";
    }
    EXPECT_EQ(Help("update --help").find("DESCRIPTION"), std::string::npos)
        << "a subcommand's usage does not repeat the manual";
}

TEST(CliManual, ListsEveryExitCode) {
    const std::string manual = ManualPart(Help("--help"));
    const size_t status = manual.find("\nEXIT STATUS\n");
    ASSERT_NE(status, std::string::npos);
    const std::string section = manual.substr(status, manual.find("\nENVIRONMENT\n") - status);
    for (const char* code :
         {"\n  0 ", "\n  2 ", "\n  3 ", "\n  4 ", "\n  5 ", "\n  129 ", "\n  130, 143"}) {
        EXPECT_NE(section.find(code), std::string::npos) << code;
    }
}

}  // namespace
