#include "app/qt/AppStart.h"

#include <CLI/CLI.hpp>
#include <QApplication>
#include <cstdio>
#include <cstdlib>
#include <utility>

#include "hid/ReportTrace.h"

namespace orvane {

struct AppStart::Parser {
    Parser(const std::string& description, const std::string& program)
        : app(description, program) {}
    CLI::App app;
};

AppStart::AppStart(std::string program, std::string version, const std::string& description)
    : m_program(std::move(program)),
      m_version(std::move(version)),
      m_parser(std::make_unique<Parser>(description, m_program)) {
    m_parser->app.set_version_flag("--version", m_program + " " + m_version);
    m_parser->app.footer(
        "Qt's own options, such as -platform NAME, are taken as well.\n"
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

bool AppStart::Begin(int& argc, char** argv) {
    // Answered before Qt looks for a display: a terminal without one gets them too.
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "-h" || argument == "--help") {
            std::fputs(m_parser->app.help().c_str(), stdout);
            m_exitCode = 0;
            return false;
        }
        if (argument == "--version") {
            std::printf("%s %s\n", m_program.c_str(), m_version.c_str());
            m_exitCode = 0;
            return false;
        }
    }
    // Read before any thread starts; the QApplication may start some.
    const char* traceFile = std::getenv("ORVANE12_TRACE");  // NOLINT(concurrency-mt-unsafe)
    const std::string trace = traceFile != nullptr ? traceFile : "";

    // Takes its own arguments out of argv: what is left is the program's.
    m_application = std::make_unique<QApplication>(argc, argv);
    try {
        m_parser->app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        std::fprintf(stderr, "%s: %s (see --help)\n", m_program.c_str(), e.what());
        m_exitCode = 2;
        return false;
    }

    // Declared before anything that opens a device, so that it closes after every one.
    m_trace = std::make_unique<ScopedReportTrace>(trace, m_program, m_version);
    if (!m_trace->Ok()) {
        std::fprintf(stderr, "%s: cannot record the trace: %s.\n", m_program.c_str(),
                     m_trace->Error().c_str());
        m_exitCode = 2;
        return false;
    }
    return true;
}

}  // namespace orvane
