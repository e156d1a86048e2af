/*
 * Turns the --trace and --verbose options into a running trace and a timed log on standard error
 * for as long as a Diagnostics object lives. The constructor sets a global flag and installs
 * LogCommand as the command observer; VerboseLine tests that flag on each call. VerboseListener
 * logs an update's events the same way and passes each on to the next listener.
 */
#include "cli/Diagnostics.h"

#include <atomic>
#include <chrono>
#include <cstdio>

#include "cli/CliOutput.h"
#include "cli/ProgressBar.h"
#include "protocol/ResultCodes.h"
#include "workers/CDeviceCommApp.h"
#include "workers/CDeviceWatcher.h"

namespace orvane::cli {

namespace {

using Clock = std::chrono::steady_clock;

std::atomic<bool> g_verbose{false};
const Clock::time_point g_start = Clock::now();

double SecondsSinceStart() { return std::chrono::duration<double>(Clock::now() - g_start).count(); }

std::string Fixed(double value, int decimals) {
    char text[32];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

std::string ResultText(int32_t result) {
    return std::string(ResultCodeName(result)) + " (" + std::to_string(result) + ")";
}

// The observer gets microseconds and the log shows milliseconds with one decimal: 12360 becomes
// 12.4 ms.
void LogCommand(int32_t number, int32_t result, uint32_t microseconds) {
    VerboseLine("command " + std::to_string(number) + ": " + ResultText(result) + " in " +
                Fixed(microseconds / 1000.0, 1) + " ms");
}

const char* ModeText(int32_t mode) {
    switch (mode) {
        case DEVICE_MODE_NORMAL:
            return "normal mode";
        case DEVICE_MODE_UPDATE:
            return "update mode";
        default:
            return "absent";
    }
}

}  // namespace

Diagnostics::Diagnostics(const std::string& traceFile, bool verbose, const std::string& version)
    : m_trace(traceFile, "orvane12-cli", version), m_traceFile(traceFile), m_verbose(verbose) {
    if (!m_verbose) return;
    // Set before the observer is installed, since VerboseLine drops what comes while the flag is
    // off.
    g_verbose.store(true);
    CDeviceCommApp::SetCommandObserver(&LogCommand);
    if (m_trace.Running()) VerboseLine("recording the trace into " + m_traceFile);
}

Diagnostics::~Diagnostics() {
    if (m_verbose) {
        CDeviceCommApp::SetCommandObserver(nullptr);
        g_verbose.store(false);
    }
    // Stopped whether or not --verbose is on, and a loss is told through Note, which does not
    // depend on the flag.
    const std::string error = m_trace.Stop();
    if (!error.empty()) Output::Note("The trace " + m_traceFile + " is incomplete: " + error + ".");
}

void VerboseLine(const std::string& text) {
    if (!g_verbose.load()) return;
    // One call per line, so that lines from two threads never mix.
    std::fprintf(stderr, "[%9.3f s] %s\n", SecondsSinceStart(), text.c_str());
}

std::string VerboseListener::PhaseEnded() {
    const double now = SecondsSinceStart();
    std::string text;
    if (!m_phase.empty()) {
        text = "; " + m_phase + " took " + Fixed((now - m_phaseStart) * 1000.0, 0) + " ms";
    }
    // Restarted even when no phase was open, so the first phase is timed from its own start.
    m_phaseStart = now;
    return text;
}

void VerboseListener::OnDeviceMode(int32_t mode) {
    VerboseLine(std::string("device: ") + ModeText(mode));
    if (m_next) m_next->OnDeviceMode(mode);
}

void VerboseListener::OnPhase(const UpdateProgress& progress) {
    const std::string phase = PhaseText(progress);
    // PhaseEnded must run while m_phase still names the old phase. One that began at 1.00 s and
    // ends at 1.25 s adds "took 250 ms" to the new phase's line.
    VerboseLine("phase: " + phase + PhaseEnded());
    m_phase = phase;
    if (m_next) m_next->OnPhase(progress);
}

void VerboseListener::OnProgress(const UpdateProgress& progress) {
    if (m_next) m_next->OnProgress(progress);
}

void VerboseListener::OnResult(int32_t result) {
    VerboseLine("update result: " + ResultText(result) + PhaseEnded());
    // Without this, the first phase of a following update would report the last one again, with
    // the idle time between them.
    m_phase.clear();
    if (m_next) m_next->OnResult(result);
}

}  // namespace orvane::cli
