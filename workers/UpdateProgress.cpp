/*
 * Turns a component's progress value into bytes of the whole image, and successive byte counts
 * into the time left. The first sample after a reset only sets the starting point from which later
 * ones measure the average rate.
 */
#include "workers/UpdateProgress.h"

#include <algorithm>
#include <cmath>

#include "platform/Tick.h"

namespace orvane {

namespace {
// Too early for a rate that means anything.
constexpr uint32_t ESTIMATE_AFTER_MS = 500;
}  // namespace

// Components before index count in full, and an index past the end gives the sum of them all. With
// sizes 1000 and 400, index 1 and a value halfway through the writing range, the result is 1000 +
// 200 = 1200.
uint64_t BytesWritten(std::span<const uint32_t> componentSizes, uint32_t index, int32_t value) {
    uint64_t done = 0;
    for (uint32_t i = 0; i < index && i < componentSizes.size(); ++i) done += componentSizes[i];
    if (index >= componentSizes.size()) return done;
    if (value >= PROGRESS_COMPONENT_DONE) return done + componentSizes[index];
    // The transfer's values stand for the share of the component written so far.
    const int32_t within =
        std::clamp(value, PROGRESS_WRITE_FIRST, PROGRESS_WRITE_LAST) - PROGRESS_WRITE_FIRST;
    return done + uint64_t{componentSizes[index]} * static_cast<uint64_t>(within) /
                      (PROGRESS_WRITE_LAST - PROGRESS_WRITE_FIRST);
}

void TimeLeftEstimator::Reset() { *this = TimeLeftEstimator{}; }

void TimeLeftEstimator::Sample(uint64_t bytesDone, uint64_t bytesTotal, uint32_t tickMs) {
    if (!m_started) {
        m_started = true;
        m_startTick = tickMs;
        m_startBytes = bytesDone;
        return;
    }
    const uint32_t elapsedMs = TicksSince(m_startTick, tickMs);
    // These conditions also keep the arithmetic below sound: the rate is above zero and the
    // unsigned bytesTotal - bytesDone cannot wrap.
    if (bytesDone <= m_startBytes || elapsedMs < ESTIMATE_AFTER_MS || bytesDone > bytesTotal) {
        return;
    }
    const double rate = static_cast<double>(bytesDone - m_startBytes) / elapsedMs;
    m_secondsLeft = static_cast<int32_t>(std::lround((bytesTotal - bytesDone) / rate / 1000.0));
}

}  // namespace orvane
