/*
 * Reads the program's arguments and reports any answer to whoever started it. Begin and StartTrace
 * pass an answer from m_arguments to Tell, which shows it through TellUser and keeps its exit
 * code; no answer means the program goes on. TellUser stops at the first place that takes the
 * text.
 */
#include "app/win32/AppStart.h"

#include <windows.h>

#include <optional>

#include "platform/win32/WideText.h"

namespace orvane {

namespace {

bool Write(HANDLE handle, const std::string& text) {
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE) {
        return false;
    }
    DWORD mode = 0;
    DWORD written = 0;
    // GetConsoleMode succeeds only on a console, which is written in UTF-16; a file or pipe gets
    // the bytes of text unchanged.
    if (GetConsoleMode(handle, &mode)) {
        const std::wstring wide = Widen(text);
        return WriteConsoleW(handle, wide.data(), static_cast<DWORD>(wide.size()), &written,
                             nullptr) != FALSE;
    }
    return WriteFile(handle, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) !=
           FALSE;
}

}  // namespace

void TellUser(const std::string& text, bool error) {
    const DWORD which = error ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE;
    if (Write(GetStdHandle(which), text)) {
        return;
    }
    // A program of the windows subsystem started from a console has none of its own.
    if (AttachConsole(ATTACH_PARENT_PROCESS)) {
        HANDLE console = CreateFileW(L"CONOUT$", GENERIC_WRITE, FILE_SHARE_WRITE, nullptr,
                                     OPEN_EXISTING, 0, nullptr);
        // If the console could not be opened, Write refuses the invalid handle and the message box
        // below takes over.
        const bool written = Write(console, text);
        if (console != INVALID_HANDLE_VALUE) {
            CloseHandle(console);
        }
        // Detaches whether or not the text was written.
        FreeConsole();
        if (written) {
            return;
        }
    }
    MessageBoxW(nullptr, Widen(text).c_str(), L"ORVANE-12 FW-Updater",
                (error ? MB_ICONERROR : MB_ICONINFORMATION) | MB_OK);
}

AppStart::AppStart(const DesktopProgram& program) : m_arguments(program, {}) {}

bool AppStart::Begin(int argc, char** argv) {
    if (const std::optional<AppAnswer> answer = m_arguments.Parse(argc, argv, {})) {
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
    TellUser(answer.text, answer.error);
    m_exitCode = answer.exitCode;
    return m_exitCode;
}

}  // namespace orvane
