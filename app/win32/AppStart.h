#pragma once
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace orvane {

class ScopedReportTrace;

// The start of a desktop program on Windows, before its application object runs and so
// before any window or lock: --help and --version answered where it was started from
// (the console of its parent, else a message box), anything else refused with one line
// and exit code 2, and the trace ORVANE12_TRACE names started (refused with 2 as well).
class AppStart {
public:
    AppStart(std::string program, std::string version, const std::string& description);
    ~AppStart();
    AppStart(const AppStart&) = delete;
    AppStart& operator=(const AppStart&) = delete;

    // The demo's --sim-fault NAME[=VALUE], which may be given more than once; check says
    // why a value does not fit (empty when it does).
    void AddSimFaultOption(const std::string& help,
                           std::function<std::string(const std::string&)> check);

    // argv in UTF-8 (the manifest's code page). False when the program is to end at once
    // with ExitCode(): 0 after --help or --version, 2 for a refused argument or trace.
    bool Begin(int argc, char** argv);
    int ExitCode() const { return m_exitCode; }
    const std::vector<std::string>& SimFaults() const { return m_simFaults; }

private:
    struct Parser;

    std::string m_program;
    std::string m_version;
    std::unique_ptr<Parser> m_parser;
    std::vector<std::string> m_simFaults;
    int m_exitCode = 0;
    std::unique_ptr<ScopedReportTrace> m_trace;
};

// Text for whoever started the program: its standard output or error when it has them
// (a redirection, a shell), else the console of the process that started it, else a
// message box.
void TellUser(const std::string& text, bool error);

}  // namespace orvane
