#pragma once
// A named pipe in message mode standing in for a HID interface's handle: the program's end
// opened for overlapped I/O as CreateFile opens a device, the device's end kept by the test.
// Each message is one report.
#include <windows.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

namespace orvane::test {

class PipePair {
public:
    // bufferBytes: what the pipe holds before a write has to wait for the reader.
    explicit PipePair(DWORD bufferBytes = 4096) {
        static std::atomic<unsigned> next{0};
        const std::wstring name = L"\\\\.\\pipe\\orvane12-test-" +
                                  std::to_wstring(GetCurrentProcessId()) + L"-" +
                                  std::to_wstring(next.fetch_add(1));
        m_device = CreateNamedPipeW(name.c_str(), PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED,
                                    PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_WAIT, 1,
                                    bufferBytes, bufferBytes, 0, nullptr);
        m_program = CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
    }
    ~PipePair() {
        CloseDevice();
        if (m_program != INVALID_HANDLE_VALUE) CloseHandle(m_program);
    }
    PipePair(const PipePair&) = delete;
    PipePair& operator=(const PipePair&) = delete;

    bool Ok() const {
        return m_device != INVALID_HANDLE_VALUE && m_program != INVALID_HANDLE_VALUE;
    }
    // The program's end, given away (to a channel that closes it).
    HANDLE TakeProgramEnd() {
        HANDLE h = m_program;
        m_program = INVALID_HANDLE_VALUE;
        return h;
    }
    HANDLE DeviceEnd() const { return m_device; }

    // The device sends one report; false when the pipe refused it.
    bool Send(const std::vector<uint8_t>& report) {
        OVERLAPPED overlapped{};
        overlapped.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        DWORD n = 0;
        BOOL ok = WriteFile(m_device, report.data(), static_cast<DWORD>(report.size()), nullptr,
                            &overlapped);
        if (!ok && GetLastError() == ERROR_IO_PENDING) {
            ok = GetOverlappedResult(m_device, &overlapped, &n, TRUE);
        }
        CloseHandle(overlapped.hEvent);
        return ok != FALSE;
    }
    // The device takes the next report the program wrote, waiting at most timeoutMs; empty
    // when none came.
    std::vector<uint8_t> Receive(DWORD timeoutMs = 10000) {
        std::vector<uint8_t> report(1024);
        OVERLAPPED overlapped{};
        overlapped.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        DWORD n = 0;
        BOOL ok = ReadFile(m_device, report.data(), static_cast<DWORD>(report.size()), nullptr,
                           &overlapped);
        if (!ok && GetLastError() == ERROR_IO_PENDING) {
            if (WaitForSingleObject(overlapped.hEvent, timeoutMs) != WAIT_OBJECT_0) {
                CancelIoEx(m_device, &overlapped);
            }
            ok = GetOverlappedResult(m_device, &overlapped, &n, TRUE);
        } else if (ok) {
            GetOverlappedResult(m_device, &overlapped, &n, FALSE);
        }
        CloseHandle(overlapped.hEvent);
        report.resize(ok ? n : 0);
        return report;
    }
    // The device goes away: its end of the pipe closes.
    void CloseDevice() {
        if (m_device != INVALID_HANDLE_VALUE) CloseHandle(m_device);
        m_device = INVALID_HANDLE_VALUE;
    }

private:
    HANDLE m_device = INVALID_HANDLE_VALUE;
    HANDLE m_program = INVALID_HANDLE_VALUE;
};

}  // namespace orvane::test
