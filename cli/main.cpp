#include <CLI/CLI.hpp>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "cli/Commands.h"
#include "cli/Diagnostics.h"
#include "cli/Interruption.h"
#include "cli/Manual.h"
#include "cli/SimState.h"
#include "protocol/CommandTable.h"
#include "protocol/Timeouts.h"
#include "sim/SimBusDevice.h"
#include "sim/SimFaults.h"
#include "workers/CDeviceWatcher.h"

#ifndef ORVANE12_VERSION_TEXT
#define ORVANE12_VERSION_TEXT "0.0.0.0"
#endif

using namespace orvane;
using namespace orvane::cli;

namespace {

// How long each report takes on the simulated link, unless the test timings are asked for.
constexpr uint32_t SIM_REPORT_PACE_US = 800;

// A second simulated speakerphone on a port of its own.
const std::vector<std::string> SIM_SECOND = {"none", "normal", "update"};

// How long the tool waits at its end for a simulated restart under way (--sim-state).
constexpr uint32_t SIM_SETTLE_WAIT_MS = 10000;

// The simulated speakerphones, the first with its faults; empty with why not when a fault
// does not fit.
std::unique_ptr<SimBusDevice> StartSimulation(const std::vector<std::string>& faults,
                                              const std::string& second,
                                              const std::string& stateFile, bool testTimings,
                                              std::string& error) {
    SimSpeakerphone::Options options;
    options.restartMs = testTimings ? 100 : 2000;
    // The second one starts afresh each time; the first runs what it ran last.
    const SimSpeakerphone::Options secondOptions = options;
    if (!stateFile.empty() && !ReadSimState(stateFile, options.versions, error)) {
        error.insert(0, "--sim-state: ");
        return nullptr;
    }
    auto sim = std::make_unique<SimBusDevice>(options);
    if (!testTimings) {
        // As the demo does: close to a full-speed USB link, about a minute for the
        // built-in image, so that the run looks like one against the device.
        sim->Link().PaceReports(SIM_REPORT_PACE_US);
        sim->Link().KeepLog(false);
    }
    SimFaultTarget target{sim->Speakerphone(), sim.get()};
    for (const std::string& fault : faults) {
        error = ApplySimFault(fault, target);
        if (!error.empty()) {
            error.insert(0, "--sim-fault: ");
            return nullptr;
        }
    }
    if (target.powerOnMode != 0) sim->Speakerphone().PowerOn(target.powerOnMode);
    if (second != "none") {
        const size_t index = sim->AddSpeakerphone(secondOptions);
        if (!testTimings) {
            sim->Speakerphone(index).Link().PaceReports(SIM_REPORT_PACE_US);
            sim->Speakerphone(index).Link().KeepLog(false);
        }
        sim->Speakerphone(index).PowerOn(second == "update" ? DEVICE_MODE_UPDATE
                                                            : DEVICE_MODE_NORMAL);
    }
    return sim;
}

// --sim-state: what the first simulated speakerphone runs now, once a restart under way has
// ended, as the device would be found by the next run.
bool SaveSimulation(SimBusDevice& sim, const std::string& stateFile) {
    sim.Speakerphone().WaitUntilSettled(SIM_SETTLE_WAIT_MS);
    std::string error;
    if (WriteSimState(stateFile, sim.Speakerphone().VersionTexts(), error)) return true;
    Output::Note("--sim-state: " + error + ".");
    return false;
}

}  // namespace

int Main(int argc, char** argv) {
    CLI::App app{
        "ORVANE-12 FW-Updater command-line tool: device state, versions, image "
        "inspection, firmware update and device commands.",
        "orvane12-cli"};
    app.set_version_flag("--version", std::string("orvane12-cli ") + ORVANE12_VERSION_TEXT);
    app.require_subcommand(1);

    bool json = false;
    bool simulate = false;
    std::vector<std::string> simFaults;
    app.add_flag("--json", json, std::string(HelpLine("--json")));
    app.add_flag("--simulate", simulate, std::string(HelpLine("--simulate")));
    app.add_option("--sim-fault", simFaults,
                   std::string(HelpLine("--sim-fault")) + "\n" + SimFaultHelp(true))
        ->check([](const std::string& given) { return CheckSimFault(given, true); });
    std::string simSecond = "none";
    app.add_option("--sim-second", simSecond, std::string(HelpLine("--sim-second")))
        ->check(CLI::IsMember(SIM_SECOND));
    std::string simState;
    app.add_option("--sim-state", simState, std::string(HelpLine("--sim-state")))
        ->type_name("FILE");
    std::string device;
    app.add_option("--device", device, std::string(HelpLine("--device")))
        ->check([](const std::string& path) {
            return path.empty() ? std::string("--device takes a path that list shows")
                                : std::string();
        });

    // ---- Diagnostics for bug reports: --trace and --verbose (cli/Diagnostics).
    std::string traceFile;
    bool verbose = false;
    app.add_option("--trace", traceFile, std::string(HelpLine("--trace")))->type_name("FILE");
    app.add_flag("-v,--verbose", verbose, std::string(HelpLine("-v,--verbose")));
    // ---- end of diagnostics

    auto* list = app.add_subcommand("list", std::string(HelpLine("list")));
    auto* versions = app.add_subcommand("versions", std::string(HelpLine("versions")));
    std::string imageFile;
    auto* image = app.add_subcommand("image", std::string(HelpLine("image")));
    image->add_option("FILE", imageFile, std::string(HelpLine("image FILE")));

    UpdateOptions updateOptions;
    auto* update = app.add_subcommand("update", std::string(HelpLine("update")));
    update->add_option("--image", updateOptions.imageFile, std::string(HelpLine("--image")));
    update->add_flag("--force", updateOptions.force, std::string(HelpLine("--force")));
    update->add_flag("--all", updateOptions.all, std::string(HelpLine("--all")));
    bool noVerify = false;
    update->add_flag("--no-verify", noVerify, std::string(HelpLine("--no-verify")));

    // check: what update --all would do, for scripts; the image as update takes it.
    auto* check = app.add_subcommand("check", std::string(HelpLine("check")));
    check->add_option("--image", updateOptions.imageFile, std::string(HelpLine("--image")));

    int32_t commandNumber = -1;
    std::string paramsHex;
    std::string dataHex;
    auto* command = app.add_subcommand("command", std::string(HelpLine("command")));
    const auto lastCommand = static_cast<int32_t>(COMMAND_COUNT) - 1;
    command
        ->add_option("N", commandNumber,
                     std::string(HelpLine("command N")) + " " + std::to_string(lastCommand))
        ->required()
        ->check(CLI::Range(0, lastCommand));
    command->add_option("--params", paramsHex, std::string(HelpLine("--params")));
    command->add_option("--data", dataHex,
                        std::string(HelpLine("--data")) + " " + CommandsTakingData());

    // Where the system has no manual pages, --help carries the manual (set last: the
    // subcommands do not repeat it).
    if (!ManualText().empty()) app.footer(std::string(ManualText()));

    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForAllHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForVersion& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        app.exit(e);
        return EXIT_BAD_ARGUMENTS;
    }
    if ((!simFaults.empty() || simSecond != "none" || !simState.empty()) && !simulate) {
        Output::Note("--sim-fault, --sim-second and --sim-state go with --simulate.");
        return EXIT_BAD_ARGUMENTS;
    }
    if (updateOptions.all && !device.empty()) {
        Output::Note("update --all takes every speakerphone; --device chooses one.");
        return EXIT_BAD_ARGUMENTS;
    }

    // Signals are taken by a thread of its own: before any other thread starts.
    std::optional<Interruption> interruption;
    if (*update) interruption.emplace();

    // ---- Diagnostics: from here until the tool ends (declared before the simulated
    // device, so that the trace closes after every device).
    const Diagnostics diagnostics(traceFile, verbose, ORVANE12_VERSION_TEXT);
    if (!diagnostics.Ok()) {
        Output::Note("Cannot record the trace: " + diagnostics.Error() + ".");
        return EXIT_BAD_ARGUMENTS;
    }
    // ---- end of diagnostics

    // Nothing in the program sets the environment.
    // NOLINTNEXTLINE(concurrency-mt-unsafe)
    const char* testTimingsValue = simulate ? std::getenv("ORVANE12_TEST_TIMINGS") : nullptr;
    const bool testTimings = testTimingsValue != nullptr;
    std::unique_ptr<SimBusDevice> sim;
    if (simulate) {
        std::string why;
        sim = StartSimulation(simFaults, simSecond, simState, testTimings, why);
        if (!sim) {
            Output::Note(why + ".");
            return EXIT_BAD_ARGUMENTS;
        }
        if (testTimings) SetAnswerTimeoutCapForTesting(1000);
    }

    const Output out(json);
    updateOptions.verify = !noVerify;
    updateOptions.device = device;
    updateOptions.testTimings = testTimings;
    // "long-return": the test's signal must land while the tool waits for the return,
    // however busy the machine is.
    updateOptions.longReturnWait =
        testTimings && std::string_view(testTimingsValue) == "long-return";
    updateOptions.interruption = interruption ? &*interruption : nullptr;
    updateOptions.verbose = verbose;
    int exitCode = EXIT_OK;
    if (*list) {
        exitCode = RunList(out, device);
    } else if (*versions) {
        exitCode = RunVersions(out, device);
    } else if (*image) {
        exitCode = RunImage(out, imageFile);
    } else if (*command) {
        exitCode = RunCommand(out, device, commandNumber, paramsHex, dataHex);
    } else if (*check) {
        exitCode = RunCheck(out, updateOptions);
    } else {
        exitCode = RunUpdate(out, updateOptions);
    }
    if (sim && !simState.empty() && !SaveSimulation(*sim, simState) && exitCode == EXIT_OK) {
        exitCode = EXIT_FAILED;
    }
    return exitCode;
}

int main(int argc, char** argv) {
    // Nothing is meant to throw out of the tool; should something (no memory), it ends
    // with a sentence and the exit code of a failure rather than an abort.
    try {
        return Main(argc, argv);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "orvane12-cli: %s\n", e.what());
        return orvane::cli::EXIT_FAILED;
    }
}
