#pragma once
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "sim/SimLink.h"
#include "sim/SimTrace.h"

namespace orvane {

// Where the program's reports first departed from a recording.
struct SimReplayDifference {
    size_t report = 0;   // the program's report, counted from 1
    uint32_t frame = 0;  // the recorded report's frame; 0 when the recording had no more
    size_t byte = 0;     // offset in the report, the report ID byte being 0
    int recorded = -1;   // the recorded byte there; -1 when the recording has none
    int sent = -1;       // the byte the program sent there; -1 when it sent none

    std::string Describe() const;
};

// The simulated speakerphone answering from a recorded trace. Every report the program
// writes must equal the next recorded output report, byte for byte; the device then
// sends the input reports recorded after it, as recorded. It shows up under the product
// ID of each recorded interface in turn, restarting when the recording moves to an
// interface of another product ID. A recorded write that failed fails again; when
// nothing went through on that interface afterwards, the device had left: it leaves the
// bus there, and the program's later writes, which the recording shows failing too,
// fail at the bus without reaching it. At the first difference it records where it was
// and leaves the bus, so that the program fails at once instead of waiting out its
// time-outs. Timing plays no part: nothing waits for the recorded timestamps.
class SimReplay {
public:
    struct Options {
        // How long the device is gone when it changes its product ID.
        uint32_t restartMs = 100;
    };
    using PlugFn = std::function<void(uint16_t productId)>;
    using UnplugFn = std::function<void()>;

    // Takes the link's reports from now on, in the command handler's place.
    SimReplay(std::shared_ptr<SimLink> link, PlugFn plug, UnplugFn unplug, SimTrace trace,
              Options options);
    ~SimReplay();
    SimReplay(const SimReplay&) = delete;
    SimReplay& operator=(const SimReplay&) = delete;

    // Plugs the device in under the product ID of the recording's first interface.
    void PowerOn();

    const SimTrace& Trace() const { return m_trace; }
    std::optional<SimReplayDifference> FirstDifference() const;
    // Every recorded report has been matched or sent, and nothing differed.
    bool Complete() const;
    size_t ReportsMatched() const;
    // One line on how the replay went.
    std::string Summary() const;
    // Waits until no restart is under way; false on time-out.
    bool WaitUntilSettled(uint32_t timeoutMs);

private:
    class Responder;

    bool OnReport(SimLink& link, const uint8_t* payload);
    void SendDueReports(SimLink& link);
    bool DeviceLeftHere() const;
    void FollowInterface();
    void Diverge(const SimReplayDifference& difference);
    uint16_t ProductIdOf(uint32_t interfaceIndex) const;
    void Restart(bool unplugFirst, uint16_t productId);
    void JoinRestart();

    const std::shared_ptr<SimLink> m_link;
    const PlugFn m_plug;
    const UnplugFn m_unplug;
    const SimTrace m_trace;
    const Options m_options;
    size_t m_outboundCount = 0;

    mutable std::mutex m_mutex;
    size_t m_cursor = 0;       // next recorded packet; guarded by m_mutex
    size_t m_reportsSeen = 0;  // guarded by m_mutex
    size_t m_matched = 0;      // guarded by m_mutex
    uint32_t m_interface = 0;  // the recorded interface being played; guarded
    uint16_t m_productId = 0;  // guarded by m_mutex
    bool m_plugged = false;    // as the replay has arranged it; guarded
    std::optional<SimReplayDifference> m_difference;  // guarded by m_mutex

    std::mutex m_restartMutex;
    std::condition_variable m_restartCv;
    std::thread m_restartThread;
    bool m_restarting = false;    // guarded by m_restartMutex
    bool m_shuttingDown = false;  // guarded by m_restartMutex
};

}  // namespace orvane
