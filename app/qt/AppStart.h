#pragma once
#include <memory>
#include <optional>
#include <string>

#include "app/core/AppArguments.h"

class QApplication;

namespace orvane {

// The start of a desktop program with Qt: the arguments read as every front end reads
// them (AppArguments), the answers on the terminal (without a display), and Qt's own
// arguments (-platform and the like) taken by the QApplication it makes.
class AppStart {
public:
    explicit AppStart(const DesktopProgram& program);
    ~AppStart();
    AppStart(const AppStart&) = delete;
    AppStart& operator=(const AppStart&) = delete;

    AppArguments& Arguments() { return m_arguments; }

    // Makes the QApplication from argc and argv, which must outlive this object. False
    // when the program is to end at once with ExitCode().
    bool Begin(int& argc, char** argv);
    int ExitCode() const { return m_exitCode; }
    // Once this copy holds the single-instance lock: starts the trace the arguments asked
    // for. The exit code, after saying why, when it cannot be recorded.
    std::optional<int> StartTrace();
    // Says the answer on standard output or error; its exit code is ExitCode() then.
    int Tell(const AppAnswer& answer);

private:
    // Closed after the application: every device is closed by then.
    AppArguments m_arguments;
    std::unique_ptr<QApplication> m_application;
    int m_exitCode = 0;
};

}  // namespace orvane
