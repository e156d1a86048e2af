// The progress an update reports and the time-left estimate, fed scripted samples.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "workers/UpdateProgress.h"

using namespace orvane;

namespace {

// This build's image: a UAMC component, then an FWUP component.
constexpr std::array<uint32_t, 2> IMAGE_SIZES = {2738684, 290380};
constexpr uint64_t IMAGE_BYTES = 2738684 + 290380;

TEST(BytesWritten, FollowsTheProgressValuesOfEachComponent) {
    struct Case {
        const char* name;
        uint32_t index;
        int32_t value;
        uint64_t bytes;
    };
    const Case cases[] = {
        {"begun", 0, 21, 0},
        {"settling values count as none", 0, 5, 0},
        {"one value in", 0, 22, 35567},  // 2738684 / 77, rounded down
        {"last transfer value", 0, 98, 2738684},
        {"first done", 0, 100, 2738684},
        {"second begun", 1, 21, 2738684},
        {"second half way", 1, 59, 2738684 + 143304},  // 290380 * 38 / 77
        {"all done", 1, 100, IMAGE_BYTES},
        {"past the last component", 2, 21, IMAGE_BYTES},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(BytesWritten(IMAGE_SIZES, c.index, c.value), c.bytes);
    }
}

// What the estimator showed after one sample, against the truth at that moment.
struct Reading {
    uint32_t ms;
    int32_t shown;
    double truth;  // seconds left at the scripted rate
};

// Feeds an estimator samples at milliseconds from a start tick, as an update would.
class Script {
public:
    explicit Script(uint64_t total, uint32_t startTick = 0) : m_total(total), m_start(startTick) {
        Sample(0, 0, 1.0);
    }

    void Sample(uint32_t ms, uint64_t bytes, double bytesPerMs) {
        m_estimator.Sample(bytes, m_total, m_start + ms);
        m_ms = ms;
        m_bytes = bytes;
        m_readings.push_back({ms, m_estimator.SecondsLeft(m_start + ms),
                              static_cast<double>(m_total - bytes) / bytesPerMs / 1000.0});
    }
    // Nothing written until ms.
    void Stall(uint32_t ms) { m_ms = ms; }
    // A sample every stepMs after the last one until untilMs, at a steady rate.
    void Steady(uint32_t untilMs, uint32_t stepMs, double bytesPerMs) {
        while (m_ms + stepMs <= untilMs && m_bytes < m_total) {
            const auto bytes =
                std::min<uint64_t>(m_total, m_bytes + static_cast<uint64_t>(stepMs * bytesPerMs));
            Sample(m_ms + stepMs, bytes, bytesPerMs);
        }
    }
    int32_t At(uint32_t ms) const { return m_estimator.SecondsLeft(m_start + ms); }
    const std::vector<Reading>& Readings() const { return m_readings; }
    TimeLeftEstimator& Estimator() { return m_estimator; }

private:
    TimeLeftEstimator m_estimator;
    uint64_t m_total;
    uint32_t m_start;
    uint32_t m_ms = 0;
    uint64_t m_bytes = 0;
    std::vector<Reading> m_readings;
};

// Shown values never rise; on show, they stay within `within` seconds of the truth.
void ExpectSteadyReadings(const std::vector<Reading>& readings, double within) {
    int32_t last = -1;
    for (const Reading& r : readings) {
        SCOPED_TRACE(testing::Message() << "at " << r.ms << " ms");
        if (r.shown < 0) {
            last = -1;
            continue;
        }
        EXPECT_LE(std::fabs(r.shown - r.truth), within);
        if (last >= 0) {
            EXPECT_LE(r.shown, last);
        }
        last = r.shown;
    }
}

TEST(TimeLeftEstimator, SteadyRateShowsAfterAFewSecondsAndCountsDown) {
    Script script(3000000);  // 100 bytes/ms: 30 s
    script.Steady(30000, 250, 100.0);
    ASSERT_EQ(script.Readings().back().ms, 30000u);
    for (const Reading& r : script.Readings()) {
        SCOPED_TRACE(testing::Message() << "at " << r.ms << " ms");
        if (r.ms < 3000) {
            EXPECT_EQ(r.shown, -1);  // too early to tell
        } else {
            EXPECT_GE(r.shown, 0);  // once shown, it stays
        }
    }
    ExpectSteadyReadings(script.Readings(), 1.0);

    // At 10 s, 20 s are left; between samples it counts down by the clock.
    Script part(3000000);
    part.Steady(10000, 250, 100.0);
    EXPECT_EQ(part.At(10000), 20);
    EXPECT_EQ(part.At(10900), 20);  // 19.1 s, in whole seconds up
    EXPECT_EQ(part.At(11000), 19);
    EXPECT_EQ(part.At(11999), 19);  // not yet a stall
}

// This build's image written at a full-speed link's pace, sampled where the transfer
// reports its progress values: the byte counts come in block-sized steps, and the
// second component's steps are a tenth of the first's.
TEST(TimeLeftEstimator, ProgressValuesOfARealImageGiveASteadyEstimate) {
    constexpr double BYTES_PER_MS = 75.0;
    Script script(IMAGE_BYTES);
    for (uint32_t index = 0; index < IMAGE_SIZES.size(); ++index) {
        for (int32_t value = PROGRESS_WRITE_FIRST + 1; value <= PROGRESS_COMPONENT_DONE; ++value) {
            if (value > PROGRESS_WRITE_LAST && value < PROGRESS_COMPONENT_DONE) continue;
            const uint64_t bytes = BytesWritten(IMAGE_SIZES, index, value);
            // Reported once the block that crosses the value's share is through.
            const uint64_t blockEnd = std::min<uint64_t>((bytes / 4096 + 1) * 4096, IMAGE_BYTES);
            script.Sample(static_cast<uint32_t>(blockEnd / BYTES_PER_MS), bytes, BYTES_PER_MS);
        }
    }
    ASSERT_GT(script.Readings().back().ms, 40000u);
    ExpectSteadyReadings(script.Readings(), 1.5);
    for (const Reading& r : script.Readings()) {
        if (r.ms >= 5000) {
            EXPECT_GE(r.shown, 0) << "at " << r.ms << " ms";  // without a gap
        }
    }
}

TEST(TimeLeftEstimator, StallHidesTheEstimateUntilItFallsSteadilyAgain) {
    Script script(3000000);
    script.Steady(10000, 250, 100.0);
    EXPECT_EQ(script.Readings().back().shown, 20);
    EXPECT_EQ(script.At(11000), 19);  // a quiet second is no stall yet
    EXPECT_EQ(script.At(12001), -1);  // two seconds without a byte are
    EXPECT_EQ(script.At(14000), -1);

    // Five seconds lost; then the same rate again.
    script.Stall(15000);
    const size_t resumed = script.Readings().size();
    script.Steady(60000, 250, 100.0);
    const std::vector<Reading>& readings = script.Readings();
    EXPECT_EQ(readings[resumed].shown, -1);  // the slower average is no steady fall
    // Back on show within ten seconds, and from then on falling steadily to the end.
    const auto back = std::find_if(readings.begin() + static_cast<long>(resumed), readings.end(),
                                   [](const Reading& r) { return r.shown >= 0; });
    ASSERT_NE(back, readings.end());
    EXPECT_LE(back->ms, 25000u);
    EXPECT_TRUE(std::all_of(back, readings.end(), [](const Reading& r) { return r.shown >= 0; }));
    ExpectSteadyReadings(std::vector<Reading>(back, readings.end()), 1.0);
}

TEST(TimeLeftEstimator, BurstHidesTheEstimateUntilItHasPassed) {
    Script script(2000000);  // 50 bytes/ms: 40 s
    script.Steady(8000, 250, 50.0);
    EXPECT_EQ(script.Readings().back().shown, 32);
    // Eight seconds' worth arrive at once, then the old pace again.
    const size_t burst = script.Readings().size();
    script.Sample(8250, 400000 + 400000 + 12500, 50.0);
    script.Steady(60000, 250, 50.0);

    const std::vector<Reading>& readings = script.Readings();
    for (size_t i = 1; i < readings.size(); ++i) {
        const Reading& before = readings[i - 1];
        const Reading& now = readings[i];
        if (before.shown < 0 || now.shown < 0) continue;
        SCOPED_TRACE(testing::Message() << "at " << now.ms << " ms");
        EXPECT_LE(now.shown, before.shown);  // never up
        // Never down by more than the time passed and the steadiness slack.
        EXPECT_LE(before.shown - now.shown, (now.ms - before.ms) / 1000.0 + 2.0);
    }
    // Hidden at the next check, about a second on, while the burst bends the rate;
    // back once it has passed, and right.
    const auto hidden = std::find_if(readings.begin() + static_cast<long>(burst), readings.end(),
                                     [](const Reading& r) { return r.shown < 0; });
    ASSERT_NE(hidden, readings.end());
    EXPECT_LE(hidden->ms, 8250u + 1000u);
    const auto back =
        std::find_if(hidden, readings.end(), [](const Reading& r) { return r.shown >= 0; });
    ASSERT_NE(back, readings.end());
    EXPECT_GT(back->ms, 8250u + 5000u);
    EXPECT_LE(back->ms, 8250u + 10000u);
    EXPECT_TRUE(std::all_of(back, readings.end(), [](const Reading& r) { return r.shown >= 0; }));
    ExpectSteadyReadings(std::vector<Reading>(back, readings.end()), 1.0);
}

TEST(TimeLeftEstimator, SlowerLinkShowsTheLongerEstimateOnlyAfterAPause) {
    Script script(3000000);
    script.Steady(8000, 250, 100.0);
    EXPECT_EQ(script.Readings().back().shown, 22);
    const size_t slower = script.Readings().size();
    script.Steady(80000, 250, 40.0);  // the rest at 40 % of the pace
    const std::vector<Reading>& readings = script.Readings();
    const auto hidden = std::find_if(readings.begin() + static_cast<long>(slower), readings.end(),
                                     [](const Reading& r) { return r.shown < 0; });
    ASSERT_NE(hidden, readings.end());
    EXPECT_LE(hidden->ms, 10000u);
    // It comes back near the truth at the new rate, and only counts down from there.
    const auto back =
        std::find_if(hidden, readings.end(), [](const Reading& r) { return r.shown >= 0; });
    ASSERT_NE(back, readings.end());
    EXPECT_GT(back->shown, 22);
    EXPECT_LE(back->ms, 8000u + 10000u);
    EXPECT_TRUE(std::all_of(back, readings.end(), [](const Reading& r) { return r.shown >= 0; }));
    ExpectSteadyReadings(std::vector<Reading>(back, readings.end()), 1.0);
}

TEST(TimeLeftEstimator, TickWrapAroundChangesNothing) {
    Script plain(3000000);
    plain.Steady(10000, 250, 100.0);
    for (uint32_t start : {0xFFFFFFFFu - 5000u, 0xFFFFFFFFu - 2000u, 0xFFFFFFFFu}) {
        SCOPED_TRACE(start);
        Script wrapped(3000000, start);
        wrapped.Steady(10000, 250, 100.0);
        ASSERT_EQ(wrapped.Readings().size(), plain.Readings().size());
        for (size_t i = 0; i < plain.Readings().size(); ++i) {
            EXPECT_EQ(wrapped.Readings()[i].shown, plain.Readings()[i].shown) << "sample " << i;
        }
        EXPECT_EQ(wrapped.At(10900), 20);
        EXPECT_EQ(wrapped.At(11000), 19);
        EXPECT_EQ(wrapped.At(12500), -1);
    }
}

TEST(TimeLeftEstimator, SamplesWithoutNewBytesAreNoNews) {
    Script script(3000000);
    script.Steady(10000, 250, 100.0);
    ASSERT_EQ(script.At(10000), 20);
    // The same count again, and one beyond the total: neither counts as progress.
    script.Sample(10500, 1000000, 100.0);
    script.Sample(11000, 3000001, 100.0);
    EXPECT_EQ(script.At(11500), 19);  // 18.5 s
    EXPECT_EQ(script.At(12001), -1);  // no byte since 10 s: stalled all the same
}

TEST(TimeLeftEstimator, ResetForgetsEverything) {
    Script script(3000000);
    script.Steady(10000, 250, 100.0);
    ASSERT_EQ(script.At(10000), 20);
    script.Estimator().Reset();
    EXPECT_EQ(script.At(10000), -1);
    script.Estimator().Sample(0, 3000000, 20000);
    script.Estimator().Sample(100000, 3000000, 21000);
    EXPECT_EQ(script.Estimator().SecondsLeft(21000), -1);  // a new start, too early
}

}  // namespace
