#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "firmware/FirmwareTransfer.h"

namespace orvane {

// Where an update is, as every front end names it.
enum class UpdatePhase : int32_t {
    Idle,
    SwitchingToUpdateMode,  // the device is told to restart in update mode
    WaitingForDevice,       // for it to come back under the update-mode product ID
    Preparing,              // the device settles; then the connection must be ready again
    Writing,                // one component; see componentIndex
    SwitchingBack,          // the device is told to return to normal mode
    Finished,               // the result has arrived
};

// The progress bar's position for a component's progress value: each component fills
// an equal share, and the settling fills the first component's.
inline uint32_t ProgressPosition(uint32_t currentIndex, uint32_t totalCount, int32_t value) {
    if (totalCount == 0) return 0;
    return (currentIndex * 100u + static_cast<uint32_t>(value)) / totalCount;
}

// Bytes of the whole image written once the component at index has reported value.
uint64_t BytesWritten(std::span<const uint32_t> componentSizes, uint32_t index, int32_t value);

// What a front end shows of a running update.
struct UpdateProgress {
    UpdatePhase phase = UpdatePhase::Idle;
    uint32_t position = 0;        // the progress bar, 0 to 100
    uint32_t componentIndex = 0;  // in writing order, of componentCount
    uint32_t componentCount = 0;
    int componentKind = -1;  // FIRM_KIND_*, of the component at componentIndex
    int32_t value = 0;       // the last progress value, 1 to 100
    uint64_t bytesDone = 0;
    uint64_t bytesTotal = 0;
    int32_t secondsLeft = -1;  // -1 while there is no estimate worth showing
};

// The time left, from the bytes written against the time they took.
//
// The rate is that of the last few seconds, so that the block-sized steps of the
// progress values do not show and a change of pace is forgotten once it has passed. An
// estimate is shown only while it falls steadily, about a second per second: not
// before writing has run a few seconds, not while it strays from the count-down of the
// one before or the last second's pace strays from the window's (a stall, a slow-down,
// a burst), and not once no bytes have come for a good while. Once shown it counts down between
// samples and never goes up; a later, larger estimate shows only after it has been hidden.
class TimeLeftEstimator {
public:
    void Reset();
    // A sample: bytes written of the total at tickMs (a 32-bit millisecond tick, taken
    // when the bytes were written). Samples that add no bytes are not news.
    void Sample(uint64_t bytesDone, uint64_t bytesTotal, uint32_t tickMs);
    // Whole seconds left as of tickMs (not before the last sample's), or -1 while there
    // is none to show.
    int32_t SecondsLeft(uint32_t tickMs) const;

private:
    struct Point {
        uint32_t tick = 0;
        uint64_t bytes = 0;
    };
    static constexpr size_t HISTORY = 32;

    void Remember(const Point& point);
    // Where the rate is measured from: the newest point at least a window old, or the
    // oldest there is.
    const Point& WindowStart(uint32_t tickMs) const;
    double CountdownAt(uint32_t tickMs) const;

    bool m_started = false;
    uint32_t m_startTick = 0;
    // The last sample that added bytes, and how many did.
    Point m_last;
    uint32_t m_samples = 0;
    // Samples a fifth of a second or more apart, oldest first from m_historyFirst.
    std::array<Point, HISTORY> m_history{};
    size_t m_historyFirst = 0;
    size_t m_historyCount = 0;
    // The last check of the estimate, about once a second.
    uint32_t m_checkTick = 0;
    uint64_t m_checkBytes = 0;
    bool m_checked = false;
    double m_raw = 0;  // seconds left at the last check, as the rate gave them
    uint32_t m_steadyChecks = 0;
    // The estimate on show: that many seconds at that tick, counting down.
    bool m_shown = false;
    double m_anchorSeconds = 0;
    uint32_t m_anchorTick = 0;
};

}  // namespace orvane
