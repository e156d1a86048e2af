#include "workers/UpdateProgress.h"

#include <algorithm>
#include <cmath>

#include "platform/Tick.h"

namespace orvane {

namespace {
// Writing must have run this long before an estimate means anything.
constexpr uint32_t ESTIMATE_AFTER_MS = 3000;
// The rate is that of the last five seconds: long enough that a progress step (a few
// blocks) is a small part of it, short enough that a change of pace soon passes.
constexpr uint32_t RATE_WINDOW_MS = 5000;
constexpr uint32_t HISTORY_STEP_MS = 200;
// The estimate is checked about once a second...
constexpr uint32_t CHECK_EVERY_MS = 1000;
// ...and is steady while it keeps within a second, or a twentieth of the time left when
// that is more, of where the last check's estimate would have counted down to.
constexpr double STEADY_SLACK_SECONDS = 1.0;
constexpr double STEADY_SLACK_SHARE = 0.05;
// ...and while the pace of the last second keeps within a quarter of the window's: a
// burst or a stall inside the window would bend the estimate for as long as it stays in.
constexpr double STEADY_PACE_SHARE = 0.25;
// Checks in a row that must be steady before an estimate shows.
constexpr uint32_t STEADY_CHECKS = 2;
// No bytes for this long, or for this many usual gaps between samples if that is
// longer: stalled, and nothing is shown.
constexpr uint32_t STALL_MIN_MS = 2000;
constexpr uint32_t STALL_GAPS = 4;

// Milliseconds from `from` to `to`; none when `to` is the earlier.
uint32_t ElapsedMs(uint32_t from, uint32_t to) {
    const auto difference = static_cast<int32_t>(TicksSince(from, to));
    return difference > 0 ? static_cast<uint32_t>(difference) : 0;
}
}  // namespace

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

void TimeLeftEstimator::Remember(const Point& point) {
    if (m_historyCount > 0) {
        const Point& newest = m_history[(m_historyFirst + m_historyCount - 1) % HISTORY];
        if (ElapsedMs(newest.tick, point.tick) < HISTORY_STEP_MS) return;
    }
    if (m_historyCount == HISTORY) {
        m_historyFirst = (m_historyFirst + 1) % HISTORY;
        --m_historyCount;
    }
    m_history[(m_historyFirst + m_historyCount) % HISTORY] = point;
    ++m_historyCount;
}

const TimeLeftEstimator::Point& TimeLeftEstimator::WindowStart(uint32_t tickMs) const {
    const Point* start = &m_history[m_historyFirst];
    for (size_t i = 1; i < m_historyCount; ++i) {
        const Point& point = m_history[(m_historyFirst + i) % HISTORY];
        if (ElapsedMs(point.tick, tickMs) < RATE_WINDOW_MS) break;
        start = &point;
    }
    return *start;
}

double TimeLeftEstimator::CountdownAt(uint32_t tickMs) const {
    return m_anchorSeconds - ElapsedMs(m_anchorTick, tickMs) / 1000.0;
}

void TimeLeftEstimator::Sample(uint64_t bytesDone, uint64_t bytesTotal, uint32_t tickMs) {
    if (!m_started) {
        m_started = true;
        m_startTick = m_checkTick = tickMs;
        m_checkBytes = bytesDone;
        m_last = {tickMs, bytesDone};
        Remember(m_last);
        return;
    }
    if (bytesDone <= m_last.bytes || bytesDone > bytesTotal) return;
    const Point start = WindowStart(tickMs);
    m_last = {tickMs, bytesDone};
    ++m_samples;
    Remember(m_last);

    const uint32_t sinceCheck = ElapsedMs(m_checkTick, tickMs);
    const uint32_t span = ElapsedMs(start.tick, tickMs);
    if (sinceCheck < CHECK_EVERY_MS || span == 0) return;
    const double rate = static_cast<double>(bytesDone - start.bytes) / span;
    const double pace = static_cast<double>(bytesDone - m_checkBytes) / sinceCheck;
    const double raw = static_cast<double>(bytesTotal - bytesDone) / rate / 1000.0;

    // Where the estimate would be now had it fallen a second per second since the last.
    const double expected = m_shown ? CountdownAt(tickMs) : m_raw - sinceCheck / 1000.0;
    const double slack =
        std::max(STEADY_SLACK_SECONDS, STEADY_SLACK_SHARE * std::max(expected, 0.0));
    const bool steady = m_checked && std::fabs(raw - expected) <= slack &&
                        std::fabs(pace - rate) <= STEADY_PACE_SHARE * rate;
    m_steadyChecks = steady ? m_steadyChecks + 1 : 0;
    m_checked = true;
    m_checkTick = tickMs;
    m_checkBytes = bytesDone;
    m_raw = raw;

    if (m_steadyChecks >= STEADY_CHECKS && ElapsedMs(m_startTick, tickMs) >= ESTIMATE_AFTER_MS) {
        // Never up while on show: a little slower than the count-down is let pass.
        m_anchorSeconds = m_shown ? std::min(expected, raw) : raw;
        m_anchorTick = tickMs;
        m_shown = true;
    } else {
        m_shown = false;
    }
}

int32_t TimeLeftEstimator::SecondsLeft(uint32_t tickMs) const {
    if (!m_shown) return -1;
    const uint32_t usualGap = m_samples > 0 ? ElapsedMs(m_startTick, m_last.tick) / m_samples : 0;
    if (ElapsedMs(m_last.tick, tickMs) > std::max(STALL_MIN_MS, STALL_GAPS * usualGap)) return -1;
    const double left = std::max(CountdownAt(tickMs), 0.0);
    return static_cast<int32_t>(std::ceil(left));
}

}  // namespace orvane
