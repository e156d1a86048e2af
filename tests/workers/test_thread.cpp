/*
 * Tests how a Thread starts, stops and is destroyed, through small subclasses whose atomics record
 * across threads which overrides ran. Start returns after OnThreadStart has run on the new thread;
 * a zero result leads on to Run, any other skips it. Stop asks through RequestStop and waits up to
 * its time-out, then lets go of a thread that may still be running. That is why each subclass
 * calls WaitUntilEnded in its own destructor, while the members and overrides the thread uses
 * still exist.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>

#include "platform/Event.h"
#include "platform/ThreadLaunch.h"
#include "platform/Tick.h"
#include "workers/Thread.h"

using namespace orvane;

namespace {

class ProbeThread : public Thread {
public:
    ~ProbeThread() override {
        Stop(THREAD_STOP_TIMEOUT_MS);
        WaitUntilEnded();
    }
    int32_t OnThreadStart() override {
        // Slow start: Start must still wait for it.
        SleepMs(50);
        startedOnThread.store(true);
        return Thread::OnThreadStart();
    }
    int32_t Run() override {
        ++runs;
        while (m_running.load() != 0 && !release.IsSet()) release.Wait(5);
        return 0;
    }
    void RequestStop() override {
        ++stopRequests;
        Thread::RequestStop();
    }
    std::atomic<bool> startedOnThread{false};
    std::atomic<int> runs{0};
    std::atomic<int> stopRequests{0};
    Event release;
};

// Ignores stop requests until released.
class StubbornThread : public Thread {
public:
    ~StubbornThread() override { WaitUntilEnded(); }
    // Never looks at m_running, so a stop request alone cannot end it. Somebody has to set
    // release, or the destructor waits forever.
    int32_t Run() override {
        release.Wait(-1);
        SleepMs(20);
        ended.store(true);
        if (endedOutside) endedOutside->store(true);
        return 0;
    }
    Event release;
    std::atomic<bool> ended{false};
    // Points to a flag that outlives the object, as ended cannot be read once the object is
    // destroyed; may stay null.
    std::atomic<bool>* endedOutside = nullptr;
};

}  // namespace

TEST(ThreadTest, StopOnNeverStartedObjectReturnsAtOnceWithoutRequestStop) {
    ProbeThread t;
    EXPECT_TRUE(t.Stop(THREAD_STOP_TIMEOUT_MS));
    EXPECT_EQ(t.stopRequests.load(), 0);
}

TEST(ThreadTest, NameIsCutTo63CharactersAndNullGivesEmpty) {
    ProbeThread t;
    const std::string seventy(70, 'n');
    ASSERT_TRUE(t.Start(seventy.c_str(), 0));
    EXPECT_EQ(t.Name(), std::string(63, 'n'));
    t.Stop(THREAD_STOP_TIMEOUT_MS);
    ASSERT_TRUE(t.Start(nullptr, 0));
    EXPECT_EQ(t.Name(), "");
}

TEST(ThreadTest, StartReturnsOnlyAfterOnThreadStartRan) {
    ProbeThread t;
    ASSERT_TRUE(t.Start("probe", 0));
    EXPECT_TRUE(t.startedOnThread.load());
    EXPECT_TRUE(t.IsStarted());
    // The queue exists before Start returns: a message posted now is kept.
    EXPECT_TRUE(t.PostToThread(WM_QUIT, 0, 0));
}

TEST(ThreadTest, StopRequestsAndWaitsAndObjectCanStartAgain) {
    ProbeThread t;
    ASSERT_TRUE(t.Start("probe", 0));
    EXPECT_TRUE(t.Stop(THREAD_STOP_TIMEOUT_MS));
    EXPECT_EQ(t.stopRequests.load(), 1);
    EXPECT_FALSE(t.IsStarted());
    ASSERT_TRUE(t.Start("probe", 0));
    EXPECT_TRUE(t.Stop(THREAD_STOP_TIMEOUT_MS));
    EXPECT_EQ(t.runs.load(), 2);
}

TEST(ThreadTest, TimedOutStopLetsGoButDestructionWaitsForTheThread) {
    std::atomic<bool> endedOutside{false};
    auto t = std::make_unique<StubbornThread>();
    t->endedOutside = &endedOutside;
    ASSERT_TRUE(t->Start("stubborn", 0));
    // True although the thread still runs: Stop gives up after 30 ms, and IsStarted turns false
    // while Run is still waiting.
    EXPECT_TRUE(t->Stop(30));
    EXPECT_FALSE(t->IsStarted());
    EXPECT_FALSE(t->ended.load());
    // The releaser needs a plain pointer, since reset() empties t before it runs the destructor.
    // It must also be started first, because reset() blocks until release is set.
    StubbornThread* raw = t.get();
    std::thread releaser([raw] {
        SleepMs(50);
        raw->release.Set();
    });
    t.reset();  // must not return before the thread has ended
    EXPECT_TRUE(endedOutside.load());
    releaser.join();
}

TEST(ThreadTest, StartTickJustBeforeTheWrapStillWaitsTheFullTimeout) {
    const uint32_t now = GetTickCount32();
    // With now = 1000 the offset is 4294966290, so the tick count reads 4294967290, six ticks
    // before it returns to 0. A plain comparison with start + 200 would go wrong there.
    SetTickOffsetForTesting(0xFFFFFFFFu - now - 5);  // wraps ~5 ms into the wait
    StubbornThread t;
    ASSERT_TRUE(t.Start("wrap", 0));
    const auto before = std::chrono::steady_clock::now();
    t.Stop(200);
    const auto waited = std::chrono::steady_clock::now() - before;
    SetTickOffsetForTesting(0);
    t.release.Set();
    // Neither cut short by the wrap nor endless.
    EXPECT_GE(waited, std::chrono::milliseconds(200));
    EXPECT_LT(waited, std::chrono::seconds(10));
}

TEST(ThreadTest, NonZeroOnThreadStartSkipsRun) {
    class Refusing : public Thread {
    public:
        ~Refusing() override { WaitUntilEnded(); }
        int32_t OnThreadStart() override { return 7; }
        int32_t Run() override {
            ran.store(true);
            return 0;
        }
        std::atomic<bool> ran{false};
    } t;
    // Start still succeeds, since the thread was launched; the 7 only keeps Run from being called.
    EXPECT_TRUE(t.Start("refusing", 0));
    EXPECT_TRUE(t.Stop(THREAD_STOP_TIMEOUT_MS));
    EXPECT_FALSE(t.ran.load());
}

TEST(ThreadTest, RefusedStartLeavesNoThreadAndOnlyHitsThatName) {
    RefuseThreadStartsForTesting("refused");
    ProbeThread refused;
    EXPECT_FALSE(refused.Start("refused", 0));
    EXPECT_FALSE(refused.IsStarted());
    EXPECT_FALSE(refused.startedOnThread.load());
    EXPECT_EQ(refused.runs.load(), 0);
    ProbeThread other;
    EXPECT_TRUE(other.Start("other", 0));
    EXPECT_TRUE(other.Stop(THREAD_STOP_TIMEOUT_MS));

    RefuseThreadStartsForTesting("");
    // A refused object can still be started later; runs ending at 1 shows that the refused attempt
    // never reached Run.
    EXPECT_TRUE(refused.Start("refused", 0));
    EXPECT_TRUE(refused.Stop(THREAD_STOP_TIMEOUT_MS));
    EXPECT_EQ(refused.runs.load(), 1);
}
