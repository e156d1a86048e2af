#pragma once
#include <windows.h>

namespace orvane::cli {

// The signal a console control event stands for, for the exit codes the tool shares with
// Linux: Ctrl-C SIGINT, Ctrl-Break SIGTERM, the console closed, log-off and shut-down SIGHUP
// (by its POSIX number, 1, which Windows lacks).
int SignalForConsoleEvent(DWORD event);

// Whether Windows ends the program after this event whatever the program does.
bool ConsoleEventEndsTheProgram(DWORD event);

}  // namespace orvane::cli
