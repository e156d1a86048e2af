// SIGTERM, SIGINT and SIGHUP reach the event loop through a pipe; the handlers found
// before are back afterwards.
#include <gtest/gtest.h>
#include <poll.h>

#include <atomic>
#include <csignal>
#include <iterator>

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
        for (size_t i = 0; i < std::size(CAUGHT); ++i) sigaction(CAUGHT[i], &count, &m_old[i]);
    }
    void TearDown() override {
        for (size_t i = 0; i < std::size(CAUGHT); ++i) sigaction(CAUGHT[i], &m_old[i], nullptr);
    }

    static constexpr int CAUGHT[] = {SIGTERM, SIGINT, SIGHUP};

private:
    struct sigaction m_old[std::size(CAUGHT)]{};
};

TEST_F(TerminationSignalsTest, SignalsArriveInOrderOnThePipe) {
    TerminationSignals signals;
    ASSERT_TRUE(signals.Install());
    ASSERT_GE(signals.ReadFd(), 0);
    EXPECT_FALSE(Readable(signals.ReadFd()));
    EXPECT_TRUE(signals.Take().empty());

    raise(SIGTERM);
    raise(SIGINT);
    raise(SIGHUP);
    raise(SIGTERM);
    EXPECT_TRUE(Readable(signals.ReadFd()));
    EXPECT_EQ(signals.Take(), (std::vector<int>{SIGTERM, SIGINT, SIGHUP, SIGTERM}));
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
    raise(SIGHUP);
    EXPECT_EQ(g_caughtBefore.load(), 3);

    // And again after an explicit Uninstall; a second Install works as the first.
    TerminationSignals signals;
    ASSERT_TRUE(signals.Install());
    signals.Uninstall();
    EXPECT_EQ(signals.ReadFd(), -1);
    raise(SIGHUP);
    EXPECT_EQ(g_caughtBefore.load(), 4);
    ASSERT_TRUE(signals.Install());
    raise(SIGHUP);
    EXPECT_EQ(signals.Take(), std::vector<int>{SIGHUP});
    EXPECT_EQ(g_caughtBefore.load(), 4);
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
