#pragma once
// A program run as a child process on Windows, its standard output and error taken through
// pipes; it can be sent the console's control events as Windows sends them.
#include <gtest/gtest.h>
#include <pthread.h>
#include <windows.h>
// The process snapshot needs windows.h first.
#include <tlhelp32.h>

#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/win32/WideText.h"
#include "tests/support/win32/StartProcess.h"

namespace orvane::test {

class ChildProcess {
public:
    // commandLine: the program (quoted) and its arguments, as Windows passes them.
    // closeStdout: the reading end of its standard output is closed at once.
    explicit ChildProcess(const std::wstring& commandLine, bool closeStdout = false) {
        SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
        HANDLE outRead = nullptr;
        HANDLE outWrite = nullptr;
        HANDLE errRead = nullptr;
        HANDLE errWrite = nullptr;
        if (!CreatePipe(&outRead, &outWrite, &inherit, 0) ||
            !CreatePipe(&errRead, &errWrite, &inherit, 0)) {
            return;
        }
        SetHandleInformation(outRead, HANDLE_FLAG_INHERIT, 0);
        SetHandleInformation(errRead, HANDLE_FLAG_INHERIT, 0);
        HANDLE input = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                   &inherit, OPEN_EXISTING, 0, nullptr);
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdInput = input;
        startup.hStdOutput = outWrite;
        startup.hStdError = errWrite;
        PROCESS_INFORMATION process{};
        if (StartProcess(nullptr, commandLine, TRUE, 0, nullptr, startup, process)) {
            m_process = process.hProcess;
            m_processId = process.dwProcessId;
            CloseHandle(process.hThread);
        } else {
            m_startError = GetLastError();
        }
        for (HANDLE h : {input, outWrite, errWrite}) CloseHandle(h);
        if (closeStdout) {
            CloseHandle(outRead);
        } else {
            m_readers.emplace_back([this, outRead] { Drain(outRead, m_out); });
        }
        m_readers.emplace_back([this, errRead] { Drain(errRead, m_err); });
    }
    ~ChildProcess() {
        if (m_process != nullptr && m_exitCode == NOT_ENDED) {
            TerminateProcess(m_process, 1);
            Wait();
        }
        JoinReaders();
        if (m_process != nullptr) CloseHandle(m_process);
    }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool Started() const { return m_process != nullptr; }
    // Its exit code, once it has ended. A child that has not ended after CHILD_LIMIT_MS
    // fails the test with what it wrote so far and the processes around it, and is ended:
    // better than the whole test program killed at the suite's time limit without a word.
    int64_t Wait() {
        if (m_exitCode != NOT_ENDED) return m_exitCode;
        if (m_process == nullptr) {
            ADD_FAILURE() << "The child did not start (error " << m_startError << ").";
            return m_exitCode = -1;
        }
        if (WaitForSingleObject(m_process, CHILD_LIMIT_MS) != WAIT_OBJECT_0) {
            ADD_FAILURE() << "The child (process " << m_processId << ") has not ended after "
                          << CHILD_LIMIT_MS / 1000 << " s; it is ended now.\nIts output so far: ["
                          << Out() << "]\nIts error output so far: [" << Err()
                          << "]\nProcesses running: " << RunningProcesses();
            TerminateProcess(m_process, 1);
            WaitForSingleObject(m_process, INFINITE);
        }
        DWORD code = 0;
        GetExitCodeProcess(m_process, &code);
        JoinReaders();
        return m_exitCode = code;
    }
    // Ends it at once, as a crash would; true once it has ended.
    bool Kill() {
        if (m_process == nullptr) return false;
        if (m_exitCode == NOT_ENDED) TerminateProcess(m_process, 1);
        Wait();
        return true;
    }
    std::string Out() {
        std::lock_guard lock(m_mutex);
        return m_out;
    }
    std::string Err() {
        std::lock_guard lock(m_mutex);
        return m_err;
    }
    // Delivers a console control event (CTRL_C_EVENT, CTRL_BREAK_EVENT, CTRL_CLOSE_EVENT,
    // ...) as Windows does: a thread of the process's own running kernel32's CtrlRoutine,
    // which calls the process's control handlers. Needs no console, and reaches this child
    // alone.
    bool SendControlEvent(DWORD event) const {
        const auto routine = reinterpret_cast<LPTHREAD_START_ROUTINE>(reinterpret_cast<void*>(
            GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "CtrlRoutine")));
        if (routine == nullptr || m_process == nullptr) return false;
        HANDLE thread =
            CreateRemoteThread(m_process, nullptr, 0, routine,
                               reinterpret_cast<void*>(static_cast<uintptr_t>(event)), 0, nullptr);
        if (thread == nullptr) return false;
        CloseHandle(thread);
        return true;
    }

private:
    static constexpr int64_t NOT_ENDED = -999;
    // Far beyond any run of the tests' programs, well within the suite's time limit.
    static constexpr DWORD CHILD_LIMIT_MS = 240000;
    // Once the child has ended, everything it wrote is in the pipes.
    static constexpr DWORD OUTPUT_CLOSE_MS = 10000;

    // The child has ended, but another process may still hold its output pipes: one it
    // started, or one of Wine's own helpers that was handed its standard error. What the
    // child wrote has been read by then; the reads still waiting are cancelled.
    void JoinReaders() {
        std::vector<HANDLE> threads;
        for (std::thread& t : m_readers) {
            threads.push_back(static_cast<HANDLE>(pthread_gethandle(t.native_handle())));
        }
        if (!threads.empty() &&
            WaitForMultipleObjects(static_cast<DWORD>(threads.size()), threads.data(), TRUE,
                                   OUTPUT_CLOSE_MS) != WAIT_OBJECT_0) {
            std::fprintf(stderr,
                         "note: the output of process %lu stayed open after it ended; "
                         "processes running: %s\n",
                         static_cast<unsigned long>(m_processId), RunningProcesses().c_str());
            for (HANDLE thread : threads) CancelSynchronousIo(thread);
        }
        for (std::thread& t : m_readers) t.join();
        m_readers.clear();
    }

    static std::string RunningProcesses() {
        std::string names;
        HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
        if (snapshot == INVALID_HANDLE_VALUE) return "(unknown)";
        PROCESSENTRY32W entry{};
        entry.dwSize = sizeof entry;
        for (BOOL more = Process32FirstW(snapshot, &entry); more;
             more = Process32NextW(snapshot, &entry)) {
            names += std::string(names.empty() ? "" : ", ") + Narrow(entry.szExeFile) + " (" +
                     std::to_string(entry.th32ProcessID) + ", parent " +
                     std::to_string(entry.th32ParentProcessID) + ")";
        }
        CloseHandle(snapshot);
        return names;
    }

    void Drain(HANDLE pipe, std::string& into) {
        char chunk[4096];
        DWORD n = 0;
        while (ReadFile(pipe, chunk, sizeof chunk, &n, nullptr) && n > 0) {
            std::lock_guard lock(m_mutex);
            into.append(chunk, n);
        }
        CloseHandle(pipe);
    }

    HANDLE m_process = nullptr;
    DWORD m_processId = 0;
    DWORD m_startError = 0;
    int64_t m_exitCode = NOT_ENDED;
    std::mutex m_mutex;
    std::string m_out;
    std::string m_err;
    std::vector<std::thread> m_readers;
};

#ifdef ORVANE12_CLI_PATH
// The command line of the tool (ORVANE12_CLI_PATH) with these arguments.
inline std::wstring CliCommandLine(const std::string& args) {
    return Widen(std::string("\"") + ORVANE12_CLI_PATH + "\" " + args);
}
#endif

}  // namespace orvane::test
