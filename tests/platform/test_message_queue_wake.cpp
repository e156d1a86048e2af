// A queue whose posts wake a thread that waits in poll() on other descriptors too.
#include <gtest/gtest.h>
#include <poll.h>

#include <thread>

#include "platform/MessageQueue.h"
#include "platform/WakeFd.h"

using namespace orvane;

namespace {

bool Readable(const WakeFd& wake, int timeoutMs) {
    pollfd fd{wake.Fd(), POLLIN, 0};
    return poll(&fd, 1, timeoutMs) == 1 && (fd.revents & POLLIN) != 0;
}

TEST(WakeFd, SignalMakesItReadableUntilDrained) {
    WakeFd wake;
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
    WakeFd wake;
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
