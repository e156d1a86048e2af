#pragma once
// CreateProcessW for the tests' child programs, tried again while the new process died
// before any of its code ran: Wine reports that as ERROR_INTERNAL_ERROR now and then when
// several programs start together, and it says nothing about the program under test.
#include <windows.h>

#include <string>

namespace orvane::test {

inline bool StartProcess(const wchar_t* program, const std::wstring& commandLine, BOOL inherit,
                         DWORD flags, void* environment, STARTUPINFOW& startup,
                         PROCESS_INFORMATION& process) {
    constexpr int TRIES = 5;
    for (int attempt = 1;; ++attempt) {
        std::wstring line = commandLine;  // CreateProcessW may write into it
        if (CreateProcessW(program, line.data(), nullptr, nullptr, inherit, flags, environment,
                           nullptr, &startup, &process)) {
            return true;
        }
        if (GetLastError() != ERROR_INTERNAL_ERROR || attempt == TRIES) return false;
        Sleep(50);
    }
}

}  // namespace orvane::test
