#pragma once
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QApplication;

namespace orvane {

class ScopedReportTrace;

// The start of a desktop program, before its application object runs and so before any
// window or lock: --help and --version answered on the terminal (without a display),
// Qt's own arguments (-platform and the like) taken by the QApplication, anything else
// refused with one line and exit code 2, and the trace ORVANE12_TRACE names started
// (refused as the tool's --trace is, with 2).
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

    // Makes the QApplication from argc and argv, which must outlive this object. False
    // when the program is to end at once with ExitCode(): 0 after --help or --version, 2
    // for an argument refused or a trace that cannot be recorded.
    bool Begin(int& argc, char** argv);
    int ExitCode() const { return m_exitCode; }
    const std::vector<std::string>& SimFaults() const { return m_simFaults; }

private:
    struct Parser;

    std::string m_program;
    std::string m_version;
    std::unique_ptr<Parser> m_parser;
    std::vector<std::string> m_simFaults;
    int m_exitCode = 0;
    // Closed after the application: every device is closed by then.
    std::unique_ptr<ScopedReportTrace> m_trace;
    std::unique_ptr<QApplication> m_application;
};

}  // namespace orvane
