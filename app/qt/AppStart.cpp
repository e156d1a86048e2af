/*
 * Starts a Qt program: the QApplication is made in the middle of parsing the arguments, through a
 * callback. Answers from Begin and StartTrace both go through Tell, which prints them and keeps
 * the exit code.
 */
#include "app/qt/AppStart.h"

#include <QApplication>
#include <cstdio>

namespace orvane {

AppStart::AppStart(const DesktopProgram& program)
    : m_arguments(program, "Qt's own options, such as -platform NAME, are taken as well.") {}

// Defined here because the unique_ptr needs the complete QApplication, which the header only
// declares.
AppStart::~AppStart() = default;

bool AppStart::Begin(int& argc, char** argv) {
    const std::optional<AppAnswer> answer =
        m_arguments.Parse(argc, argv, [this](int& count, char** values) {
            // Takes its own arguments out of argv: what is left is the program's.
            m_application = std::make_unique<QApplication>(count, values);
        });
    if (answer) {
        Tell(*answer);
        return false;
    }
    return true;
}

std::optional<int> AppStart::StartTrace() {
    if (const std::optional<AppAnswer> answer = m_arguments.StartTrace()) {
        return Tell(*answer);
    }
    return std::nullopt;
}

int AppStart::Tell(const AppAnswer& answer) {
    std::fputs(answer.text.c_str(), answer.error ? stderr : stdout);
    m_exitCode = answer.exitCode;
    return m_exitCode;
}

}  // namespace orvane
