// A queue whose posts wake a thread that waits on other descriptors or handles too.
#include <gtest/gtest.h>

#include <thread>

#include "platform/MessageQueue.h"
#include "platform/WaitHandle.h"
#include "platform/WakeSignal.h"

using namespace orvane;

namespace {

bool Readable(const WakeSignal& wake, int timeoutMs) {
    const WaitHandle waitables[] = {wake.Handle()};
    return WaitReady(waitables, timeoutMs) == 1;
}

TEST(WakeSignal, SignalMakesItReadableUntilDrained) {
    WakeSignal wake;
    ASSERT_TRUE(wake.Valid());
    EXPECT_FALSE(Readable(wake, 0));
    wake.Signal();
    wake.Signal();
    EXPECT_TRUE(Readable(wake, 0));
    wake.Drain();
    EXPECT_FALSE(Readable(wake, 0));
    wake.Drain();  // nothing to take: does not block
    EXPECT_FALSE(Readable(wake, 0));
}

TEST(MessageQueueWake, EveryPostWhileAttachedWakesThePoll) {
    MessageQueue queue;
    WakeSignal wake;
    queue.Post(1, 0, 0);
    EXPECT_FALSE(Readable(wake, 0)) << "a post before the attachment signals nothing";

    queue.AttachWake(&wake);
    std::thread poster([&queue] { queue.Post(WM_QUIT, 7, 0); });
    EXPECT_TRUE(Readable(wake, 5000));
    poster.join();
    wake.Drain();
    Message m;
    ASSERT_TRUE(queue.Peek(m));
    EXPECT_EQ(m.message, 1u);
    ASSERT_TRUE(queue.Peek(m));
    EXPECT_EQ(m.message, WM_QUIT);
    EXPECT_EQ(m.wparam, 7);

    queue.AttachWake(nullptr);
    queue.Post(2, 0, 0);
    EXPECT_FALSE(Readable(wake, 0));
    EXPECT_TRUE(queue.Peek(m));
}

}  // namespace

namespace {

// The watcher waits on its wake-up and a monitor at once and must know which one woke it.
TEST(WaitReady, TellsWhichOfSeveralAreReady) {
    WakeSignal first;
    WakeSignal second;
    const WaitHandle both[] = {first.Handle(), second.Handle()};
    EXPECT_EQ(WaitReady(both, 0), 0) << "nothing ready: the time runs out";
    second.Signal();
    EXPECT_EQ(WaitReady(both, 5000), 2);
    first.Signal();
    EXPECT_EQ(WaitReady(both, 5000), 3);
    second.Drain();
    EXPECT_EQ(WaitReady(both, 5000), 1);

    const WaitHandle gap[] = {NO_WAIT_HANDLE, first.Handle()};
    EXPECT_EQ(WaitReady(gap, 5000), 2) << "a missing one keeps its place";
    const WaitHandle none[] = {NO_WAIT_HANDLE};
    EXPECT_EQ(WaitReady(none, 1), 0) << "with nothing to wait on, only the time passes";
}

}  // namespace
