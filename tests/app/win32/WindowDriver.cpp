/*
 * Starts a program with a given command line and environment, finds its windows by process and
 * child control numbers, and reads or clicks their controls through window messages. ProgramRun's
 * constructor builds the quoted command line and the merged environment; the process id it stores
 * then limits the window search, and the handle serves the exit wait and the cleanup.
 * WaitForWindow repeats its search through the polling loop WaitUntil, and the control helpers
 * take the handles it returns.
 */
#include "tests/app/win32/WindowDriver.h"

#include <algorithm>

#include "tests/support/win32/StartProcess.h"

namespace orvane::test {
namespace {

constexpr DWORD POLL_MS = 50;

std::wstring QuoteArgument(const std::wstring& argument) {
    std::wstring quoted = L"\"";
    for (const wchar_t c : argument) {
        if (c == L'"') quoted += L'\\';
        quoted += c;
    }
    return quoted + L"\"";
}

// Own variables enter the map first and the added ones after them, so an added value replaces one
// of the same name.
std::vector<wchar_t> EnvironmentBlock(const std::map<std::wstring, std::wstring>& added) {
    std::map<std::wstring, std::wstring> variables;
    if (wchar_t* own = GetEnvironmentStringsW()) {
        for (const wchar_t* entry = own; *entry != L'\0'; entry += wcslen(entry) + 1) {
            const std::wstring text = entry;
            // The search skips the first character because Windows keeps entries whose name starts
            // with an equals sign: "=C:=C:\dir" splits into "=C:" and "C:\dir".
            const size_t equals = text.find(L'=', 1);
            if (equals != std::wstring::npos) {
                variables[text.substr(0, equals)] = text.substr(equals + 1);
            }
        }
        FreeEnvironmentStringsW(own);
    }
    for (const auto& [name, value] : added) variables[name] = value;
    std::vector<wchar_t> block;
    for (const auto& [name, value] : variables) {
        const std::wstring entry = name + L"=" + value;
        block.insert(block.end(), entry.begin(), entry.end());
        block.push_back(L'\0');
    }
    block.push_back(L'\0');
    return block;
}

struct WindowSearch {
    DWORD processId;
    const std::vector<int>* with;
    const std::vector<int>* without;
    HWND found;
};

// TRUE lets EnumWindows go on to the next window and FALSE ends it, so the first match is kept.
BOOL CALLBACK ConsiderWindow(HWND window, LPARAM context) {
    auto* search = reinterpret_cast<WindowSearch*>(context);
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    if (owner != search->processId || !IsWindowVisible(window)) return TRUE;
    for (const int id : *search->with) {
        if (GetDlgItem(window, id) == nullptr) return TRUE;
    }
    for (const int id : *search->without) {
        if (GetDlgItem(window, id) != nullptr) return TRUE;
    }
    search->found = window;
    return FALSE;
}

}  // namespace

ProgramRun::ProgramRun(const std::wstring& program, const std::vector<std::wstring>& arguments,
                       const std::map<std::wstring, std::wstring>& environment) {
    std::wstring commandLine = QuoteArgument(program);
    for (const auto& argument : arguments) commandLine += L" " + QuoteArgument(argument);
    std::vector<wchar_t> block = EnvironmentBlock(environment);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (StartProcess(program.c_str(), commandLine, FALSE, CREATE_UNICODE_ENVIRONMENT, block.data(),
                     startup, process)) {
        // Only the process handle is kept, for the destructor to close. After a failed start it
        // stays null, which Started, WaitForExit and the destructor test.
        CloseHandle(process.hThread);
        m_process = process.hProcess;
        m_processId = process.dwProcessId;
    }
}

ProgramRun::~ProgramRun() {
    if (m_process == nullptr) return;
    if (WaitForSingleObject(m_process, 0) == WAIT_TIMEOUT) {
        TerminateProcess(m_process, 255);
        // TerminateProcess can return before the process has ended, so this waits for the end
        // itself.
        WaitForSingleObject(m_process, INFINITE);
    }
    CloseHandle(m_process);
}

std::optional<DWORD> ProgramRun::WaitForExit(DWORD timeoutMs) {
    DWORD code = 0;
    // The code is read only after the process has ended, as a running one would give STILL_ACTIVE.
    if (m_process == nullptr || WaitForSingleObject(m_process, timeoutMs) != WAIT_OBJECT_0 ||
        !GetExitCodeProcess(m_process, &code)) {
        return std::nullopt;
    }
    return code;
}

HWND ProgramRun::WaitForWindow(const std::vector<int>& withControls, DWORD timeoutMs,
                               const std::vector<int>& withoutControls) {
    WindowSearch search{m_processId, &withControls, &withoutControls, nullptr};
    WaitUntil(
        [&] {
            search.found = nullptr;
            EnumWindows(&ConsiderWindow, reinterpret_cast<LPARAM>(&search));
            return search.found != nullptr;
        },
        timeoutMs);
    return search.found;
}

bool WaitUntil(const std::function<bool()>& check, DWORD timeoutMs) {
    const ULONGLONG deadline = GetTickCount64() + timeoutMs;
    for (;;) {
        if (check()) return true;
        // A last check at the deadline catches a condition met in between; with a timeout of 0 a
        // failing check thus runs twice, without a pause.
        if (GetTickCount64() >= deadline) return check();
        Sleep(POLL_MS);
    }
}

std::wstring Text(HWND window) {
    if (window == nullptr) return {};
    const auto length = SendMessageW(window, WM_GETTEXTLENGTH, 0, 0);
    // One more for the terminating zero, which WM_GETTEXT counts in the size but not in its
    // result: for "OK", length 2, buffer 3, copied 2.
    std::wstring text(static_cast<size_t>(std::max<LRESULT>(length, 0)) + 1, L'\0');
    const auto copied =
        SendMessageW(window, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()));
    text.resize(static_cast<size_t>(std::max<LRESULT>(copied, 0)));
    return text;
}

std::wstring ControlText(HWND dialog, int id) { return Text(GetDlgItem(dialog, id)); }

bool IsControlEnabled(HWND dialog, int id) {
    HWND control = GetDlgItem(dialog, id);
    return control != nullptr && IsWindowEnabled(control);
}

// SendMessageW returns only once the window has handled the click.
void Click(HWND dialog, int id) { SendMessageW(GetDlgItem(dialog, id), BM_CLICK, 0, 0); }

bool IsChecked(HWND dialog, int id) {
    return SendMessageW(GetDlgItem(dialog, id), BM_GETCHECK, 0, 0) == BST_CHECKED;
}

std::wstring W(const std::string& utf8) {
    // This call only measures. The size is passed, so no terminating zero is counted, and an empty
    // text gives length 0.
    const int length =
        MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring text(static_cast<size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), text.data(),
                        length);
    return text;
}

std::wstring WindowsPath(const std::string& unixPath) {
    std::wstring path = W(unixPath);
    std::replace(path.begin(), path.end(), L'/', L'\\');
    // Only a path from the root gets the drive: "/tmp/a" becomes "Z:\tmp\a", while "a/b" becomes
    // "a\b".
    return path.rfind(L"\\", 0) == 0 ? L"Z:" + path : path;
}

}  // namespace orvane::test
