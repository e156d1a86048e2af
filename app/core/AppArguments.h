#pragma once
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace orvane {

class ScopedReportTrace;

// The desktop programs' names, what their --help says they are, and the desktop entry
// whose icon and name a Linux desktop gives their windows (none for the demo, which is not
// installed).
struct DesktopProgram {
    const char* name;
    const char* description;
    const char* desktopEntry;
};
inline constexpr DesktopProgram UPDATER_PROGRAM = {
    "orvane12-updater",
    "ORVANE-12 FW-Updater: brings the firmware of the ORVANE-12 USB speakerphone up to date. It "
    "takes no arguments of its own.",
    "org.orvane12.Updater"};
inline constexpr DesktopProgram DEMO_PROGRAM = {
    "orvane12-updater-demo",
    "ORVANE-12 FW-Updater against a simulated speakerphone: the desktop application, to see and "
    "try a whole update without the device.",
    nullptr};

// What the program says before it ends at once, and its exit code.
struct AppAnswer {
    int exitCode = 0;
    std::string text;
    bool error = false;  // for standard error rather than standard output
};

// A desktop program's arguments, before its application object runs and so before any
// window or lock, for every front end: --help and --version answered before the toolkit
// looks for a display, anything else refused with one line and exit code 2, and the file
// ORVANE12_TRACE names looked at (refused as the tool's --trace is, with 2). The trace is
// started only once this copy holds the single-instance lock (StartTrace): a second copy,
// which is refused, must not empty the running one's. A front end only says the answers
// where its user sees them.
class AppArguments {
public:
    // toolkitNote: a line on the toolkit's own arguments for --help, or empty.
    AppArguments(const DesktopProgram& program, const std::string& toolkitNote);
    ~AppArguments();
    AppArguments(const AppArguments&) = delete;
    AppArguments& operator=(const AppArguments&) = delete;

    // The demo's --sim-fault NAME[=VALUE], which may be given more than once; check says
    // why a value does not fit (empty when it does).
    void AddSimFaultOption(const std::string& help,
                           std::function<std::string(const std::string&)> check);

    // Reads argv; takeToolkitArguments (may be empty) runs after --help and --version were
    // looked for and takes the toolkit's own arguments out of argv. An answer when the
    // program is to end at once: 0 after --help or --version, 2 for an argument refused or
    // a trace file that the trace may not take. Opens nothing for writing.
    std::optional<AppAnswer> Parse(int& argc, char** argv,
                                   const std::function<void(int&, char**)>& takeToolkitArguments);
    // Starts the trace ORVANE12_TRACE named, if any: once this copy is the only one, before
    // anything that opens a device. An answer (2) when it cannot be recorded after all.
    std::optional<AppAnswer> StartTrace();
    // The answer that ends the program with 2 for what, a line of its own.
    AppAnswer Refusal(const std::string& what) const;

    const std::vector<std::string>& SimFaults() const { return m_simFaults; }

private:
    struct Parser;

    std::string m_program;
    std::unique_ptr<Parser> m_parser;
    std::vector<std::string> m_simFaults;
    std::string m_traceFile;  // empty: no trace asked for
    // Closed as this goes, after everything that opens a device.
    std::unique_ptr<ScopedReportTrace> m_trace;
};

}  // namespace orvane
