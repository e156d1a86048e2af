#pragma once
#include <string>

#include "hid/ReportTrace.h"
#include "workers/UpdateSession.h"

namespace orvane::cli {

// What a bug report asks for, for the whole run of the tool: --trace FILE records every
// report to and from the device; --verbose logs each phase and each command with its
// result and duration on standard error.
class Diagnostics {
public:
    Diagnostics(const std::string& traceFile, bool verbose, const std::string& version);
    // Stops both; says so on standard error when part of the trace was lost.
    ~Diagnostics();
    Diagnostics(const Diagnostics&) = delete;
    Diagnostics& operator=(const Diagnostics&) = delete;

    // False when the trace file cannot be written.
    bool Ok() const { return m_trace.Ok(); }
    const std::string& Error() const { return m_trace.Error(); }

private:
    ScopedReportTrace m_trace;
    std::string m_traceFile;
    bool m_verbose;
};

// One line of the --verbose log: the seconds since the tool started, then the text.
// Nothing unless --verbose is on. Safe from any thread.
void VerboseLine(const std::string& text);

// An update's device modes, phases (each with how long the one before took) and result,
// into the --verbose log; every call also goes on to the listener behind, if any.
class VerboseListener : public UpdateListener {
public:
    void SetNext(UpdateListener* next) { m_next = next; }
    void OnDeviceMode(int32_t mode) override;
    void OnPhase(const UpdateProgress& progress) override;
    void OnProgress(const UpdateProgress& progress) override;
    void OnResult(int32_t result) override;

private:
    // How long the phase now ending took, as "; ... took N ms"; empty before the first.
    std::string PhaseEnded();

    UpdateListener* m_next = nullptr;
    std::string m_phase;
    double m_phaseStart = 0;
};

}  // namespace orvane::cli
