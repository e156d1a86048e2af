/*
 * Answers or refuses a desktop program's command line and starts the optional report trace.
 * Options are added first, then Parse runs and remembers the trace file, and StartTrace opens it
 * later. Each failure goes through Refusal, so all of them share one form and exit code.
 */
#include "app/core/AppArguments.h"

#include <CLI/CLI.hpp>
#include <cstdlib>
#include <utility>

#include "hid/ReportTrace.h"
#include "platform/Files.h"

#ifndef ORVANE12_VERSION_TEXT
#define ORVANE12_VERSION_TEXT "0.0.0.0"
#endif

namespace orvane {

// Defined here so that the header needs no CLI11; the destructor is defaulted further down because
// unique_ptr needs this type complete to delete it.
struct AppArguments::Parser {
    Parser(const std::string& description, const std::string& program)
        : app(description, program) {}
    CLI::App app;
};

namespace {

constexpr const char* VERSION_TEXT = ORVANE12_VERSION_TEXT;
constexpr int EXIT_REFUSED = 2;

}  // namespace

AppArguments::AppArguments(const DesktopProgram& program, const std::string& toolkitNote)
    : m_program(program.name), m_parser(std::make_unique<Parser>(program.description, m_program)) {
    m_parser->app.set_version_flag("--version", m_program + " " + VERSION_TEXT);
    m_parser->app.footer(
        (toolkitNote.empty() ? "" : toolkitNote + "\n") +
        "ORVANE12_TRACE=FILE records every report to and from the speakerphone into FILE, a "
        "pcapng file for a bug report.");
}

AppArguments::~AppArguments() = default;

void AppArguments::AddSimFaultOption(const std::string& help,
                                     std::function<std::string(const std::string&)> check) {
    // Parsing fills m_simFaults through a reference kept by the option. A non-empty string from
    // check is an error in CLI11, which Parse turns into a refusal.
    m_parser->app
        .add_option("--sim-fault", m_simFaults,
                    "Start the simulated speakerphone with a fault (NAME or NAME=VALUE; may be "
                    "given more than once):\n" +
                        help)
        ->type_name("FAULT")
        ->check(std::move(check));
}

std::optional<AppAnswer> AppArguments::Parse(
    int& argc, char** argv, const std::function<void(int&, char**)>& takeToolkitArguments) {
    // The help text is rendered here, so an option added after this point would be absent from it.
    const AppAnswer help{0, m_parser->app.help(), false};
    const AppAnswer version{0, m_program + " " + VERSION_TEXT + "\n", false};
    // Answered before the toolkit looks for a display: a terminal without one gets them too.
    for (int i = 1; i < argc; ++i) {
        // The whole line is searched before anything is validated, so "--bogus --help" prints the
        // help and exits with 0.
        const std::string argument = argv[i];
        if (argument == "-h" || argument == "--help") {
            return help;
        }
        if (argument == "--version") {
            return version;
        }
    }
    // Read before any thread starts; the toolkit may start some.
    const char* traceFile = std::getenv("ORVANE12_TRACE");  // NOLINT(concurrency-mt-unsafe)
    const std::string trace = traceFile != nullptr ? traceFile : "";

    if (takeToolkitArguments) {
        // The toolkit removes its own arguments and lowers argc, otherwise the parser below would
        // refuse them as unknown.
        takeToolkitArguments(argc, argv);
    }
    try {
        m_parser->app.parse(argc, argv);
    } catch (const CLI::CallForHelp&) {
        return help;
    } catch (const CLI::CallForVersion&) {
        return version;
    } catch (const CLI::ParseError& e) {
        return Refusal(std::string(e.what()) + " (see --help)");
    }

    // Only looked at: it is opened once this copy is known to be the only one.
    std::string why;
    if (!trace.empty() && !MayOpenFileOfOwnForWriting(trace, why)) {
        return Refusal("cannot record the trace: " + why + ".");
    }
    m_traceFile = trace;
    return std::nullopt;
}

std::optional<AppAnswer> AppArguments::StartTrace() {
    // Nothing to do when no trace was asked for or one has already been made; making it again
    // could reopen the file being recorded.
    if (m_traceFile.empty() || m_trace) {
        return std::nullopt;
    }
    // Made before anything that opens a device, so that it closes after every one.
    m_trace = std::make_unique<ScopedReportTrace>(m_traceFile, m_program, VERSION_TEXT);
    if (!m_trace->Ok()) {
        return Refusal("cannot record the trace: " + m_trace->Error() + ".");
    }
    return std::nullopt;
}

AppAnswer AppArguments::Refusal(const std::string& what) const {
    // The final true sends the line to standard error, prefixed with the program's name.
    return {EXIT_REFUSED, m_program + ": " + what + "\n", true};
}

}  // namespace orvane
