#include "app/win32/AppStart.h"

#include <windows.h>

#include <CLI/CLI.hpp>
#include <cstdlib>
#include <utility>

#include "hid/ReportTrace.h"
#include "platform/win32/WideText.h"

namespace orvane {

struct AppStart::Parser {
    Parser(const std::string& description, const std::string& program)
        : app(description, program) {}
    CLI::App app;
};

namespace {

bool Write(HANDLE handle, const std::string& text) {
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE) {
        return false;
    }
    DWORD mode = 0;
    DWORD written = 0;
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
        const bool written = Write(console, text);
        if (console != INVALID_HANDLE_VALUE) {
            CloseHandle(console);
        }
        FreeConsole();
        if (written) {
            return;
        }
    }
    MessageBoxW(nullptr, Widen(text).c_str(), L"ORVANE-12 FW-Updater",
                (error ? MB_ICONERROR : MB_ICONINFORMATION) | MB_OK);
}

AppStart::AppStart(std::string program, std::string version, const std::string& description)
    : m_program(std::move(program)),
      m_version(std::move(version)),
      m_parser(std::make_unique<Parser>(description, m_program)) {
    m_parser->app.set_version_flag("--version", m_program + " " + m_version);
    m_parser->app.footer(
        "ORVANE12_TRACE=FILE records every report to and from the speakerphone into FILE, a "
        "pcapng file for a bug report.");
}

AppStart::~AppStart() = default;

void AppStart::AddSimFaultOption(const std::string& help,
                                 std::function<std::string(const std::string&)> check) {
    m_parser->app
        .add_option("--sim-fault", m_simFaults,
                    "Start the simulated speakerphone with a fault (NAME or NAME=VALUE; may be "
                    "given more than once):\n" +
                        help)
        ->type_name("FAULT")
        ->check(std::move(check));
}

bool AppStart::Begin(int argc, char** argv) {
    try {
        m_parser->app.parse(argc, argv);
    } catch (const CLI::CallForHelp&) {
        TellUser(m_parser->app.help(), false);
        m_exitCode = 0;
        return false;
    } catch (const CLI::CallForVersion&) {
        TellUser(m_program + " " + m_version + "\n", false);
        m_exitCode = 0;
        return false;
    } catch (const CLI::ParseError& e) {
        TellUser(m_program + ": " + e.what() + " (see --help)\n", true);
        m_exitCode = 2;
        return false;
    }
    const char* traceFile = std::getenv("ORVANE12_TRACE");  // NOLINT(concurrency-mt-unsafe)
    // Made before anything that opens a device, so that it closes after every one.
    m_trace = std::make_unique<ScopedReportTrace>(traceFile != nullptr ? traceFile : "", m_program,
                                                  m_version);
    if (!m_trace->Ok()) {
        TellUser(m_program + ": cannot record the trace: " + m_trace->Error() + ".\n", true);
        m_exitCode = 2;
        return false;
    }
    return true;
}

}  // namespace orvane
