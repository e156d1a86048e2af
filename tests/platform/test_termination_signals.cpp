// SIGTERM and SIGINT reach the event loop through a pipe; the handlers found before are
// back afterwards.
#include <gtest/gtest.h>
#include <poll.h>

#include <atomic>
#include <csignal>

#include "platform/TerminationSignals.h"

namespace orvane {
namespace {

std::atomic<int> g_caughtBefore{0};
void CountBefore(int) { g_caughtBefore.fetch_add(1); }

bool Readable(int fd) {
    pollfd p{fd, POLLIN, 0};
    return poll(&p, 1, 0) == 1 && (p.revents & POLLIN) != 0;
}

// Puts the earlier handler in place for a test and takes it away after.
class TerminationSignalsTest : public testing::Test {
protected:
    void SetUp() override {
        g_caughtBefore.store(0);
        struct sigaction count {};
        count.sa_handler = &CountBefore;
        sigemptyset(&count.sa_mask);
        sigaction(SIGTERM, &count, &m_oldTerm);
        sigaction(SIGINT, &count, &m_oldInt);
    }
    void TearDown() override {
        sigaction(SIGTERM, &m_oldTerm, nullptr);
        sigaction(SIGINT, &m_oldInt, nullptr);
    }

private:
    struct sigaction m_oldTerm {};
    struct sigaction m_oldInt {};
};

TEST_F(TerminationSignalsTest, SignalsArriveInOrderOnThePipe) {
    TerminationSignals signals;
    ASSERT_TRUE(signals.Install());
    ASSERT_GE(signals.ReadFd(), 0);
    EXPECT_FALSE(Readable(signals.ReadFd()));
    EXPECT_TRUE(signals.Take().empty());

    raise(SIGTERM);
    raise(SIGINT);
    raise(SIGTERM);
    EXPECT_TRUE(Readable(signals.ReadFd()));
    EXPECT_EQ(signals.Take(), (std::vector<int>{SIGTERM, SIGINT, SIGTERM}));
    EXPECT_FALSE(Readable(signals.ReadFd()));
    EXPECT_EQ(g_caughtBefore.load(), 0);  // caught here, not by the earlier handler
}

TEST_F(TerminationSignalsTest, EarlierHandlersAreBackAfterwards) {
    {
        TerminationSignals signals;
        ASSERT_TRUE(signals.Install());
        raise(SIGINT);
    }
    EXPECT_EQ(g_caughtBefore.load(), 0);
    raise(SIGTERM);
    raise(SIGINT);
    EXPECT_EQ(g_caughtBefore.load(), 2);

    // And again after an explicit Uninstall; a second Install works as the first.
    TerminationSignals signals;
    ASSERT_TRUE(signals.Install());
    signals.Uninstall();
    EXPECT_EQ(signals.ReadFd(), -1);
    raise(SIGTERM);
    EXPECT_EQ(g_caughtBefore.load(), 3);
    ASSERT_TRUE(signals.Install());
    raise(SIGTERM);
    EXPECT_EQ(signals.Take(), std::vector<int>{SIGTERM});
    EXPECT_EQ(g_caughtBefore.load(), 3);
}

TEST_F(TerminationSignalsTest, OnlyOneObjectCatchesThemAtATime) {
    TerminationSignals first;
    ASSERT_TRUE(first.Install());
    TerminationSignals second;
    EXPECT_FALSE(second.Install());
    EXPECT_EQ(second.ReadFd(), -1);
    raise(SIGTERM);
    EXPECT_EQ(first.Take(), std::vector<int>{SIGTERM});
    first.Uninstall();
    EXPECT_TRUE(second.Install());
}

}  // namespace
}  // namespace orvane
