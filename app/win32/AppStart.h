#pragma once
#include <optional>
#include <string>

#include "app/core/AppArguments.h"

namespace orvane {

// The start of a desktop program on Windows: the arguments read as every front end reads
// them (AppArguments), the answers said where the program was started from (the console
// of its parent, else a message box).
class AppStart {
public:
    explicit AppStart(const DesktopProgram& program);
    AppStart(const AppStart&) = delete;
    AppStart& operator=(const AppStart&) = delete;

    AppArguments& Arguments() { return m_arguments; }

    // argv in UTF-8 (the manifest's code page). False when the program is to end at once
    // with ExitCode().
    bool Begin(int argc, char** argv);
    int ExitCode() const { return m_exitCode; }
    // Once this copy holds the single-instance lock: starts the trace the arguments asked
    // for. The exit code, after saying why, when it cannot be recorded.
    std::optional<int> StartTrace();
    // Says the answer to whoever started the program (TellUser); its exit code is
    // ExitCode() then.
    int Tell(const AppAnswer& answer);

private:
    AppArguments m_arguments;
    int m_exitCode = 0;
};

// Text for whoever started the program: its standard output or error when it has them
// (a redirection, a shell), else the console of the process that started it, else a
// message box.
void TellUser(const std::string& text, bool error);

}  // namespace orvane
