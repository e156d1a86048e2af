#pragma once
// RunCli on Windows: the tool as a child process, its output taken through pipes.
#include <windows.h>

#include <nlohmann/json.hpp>
#include <string>

#include "tests/support/CliRunner.h"
#include "tests/support/win32/ChildProcess.h"

namespace orvane::test {

// Runs orvane12-cli (ORVANE12_CLI_PATH) with the simulated device's short timings. The
// arguments are split at blanks, as Windows splits a command line. Windows has no use for
// the environment argument of the Linux version (a D-Bus address).
inline CliRun RunCli(const std::string& args) {
    SetEnvironmentVariableW(L"ORVANE12_TEST_TIMINGS", L"1");
    ChildProcess child(CliCommandLine(args));
    CliRun run;
    run.exitCode = static_cast<int>(child.Wait());
    run.out = child.Out();
    run.err = child.Err();
    run.json = nlohmann::json::parse(run.out, nullptr, false);
    return run;
}

}  // namespace orvane::test
