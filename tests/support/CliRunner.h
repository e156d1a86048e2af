#pragma once
#include <nlohmann/json.hpp>
#include <string>

namespace orvane::test {

// What a run of the tool left: its exit code, its output and its JSON.
struct CliRun {
    int exitCode = -1;
    std::string out;
    std::string err;
    nlohmann::json json;  // discarded when standard output is not one JSON value
};

}  // namespace orvane::test

#ifdef _WIN32
#include "tests/support/win32/CliRunner.h"
#else
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>

namespace orvane::test {

// Runs orvane12-cli (ORVANE12_CLI_PATH) with the simulated device's short timings;
// environment is put in front of the command, e.g. "DBUS_SYSTEM_BUS_ADDRESS='...'".
inline CliRun RunCli(const std::string& args, const std::string& environment = "") {
    char errFile[] = "/tmp/orvane12-cli-err-XXXXXX";
    const int errFd = mkstemp(errFile);
    if (errFd >= 0) close(errFd);
    const std::string command = environment + " ORVANE12_TEST_TIMINGS=1 " + ORVANE12_CLI_PATH +
                                " " + args + " 2>" + errFile;
    CliRun run;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        std::array<char, 4096> chunk{};
        size_t n;
        while ((n = fread(chunk.data(), 1, chunk.size(), pipe)) > 0)
            run.out.append(chunk.data(), n);
        const int status = pclose(pipe);
        run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    std::stringstream err;
    err << std::ifstream(errFile).rdbuf();
    run.err = err.str();
    unlink(errFile);
    run.json = nlohmann::json::parse(run.out, nullptr, false);
    return run;
}

}  // namespace orvane::test
#endif
