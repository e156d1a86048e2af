/*
 * Exercises ReportChannel over a socket pair instead of a real hidraw node. SetUp hands one end to
 * the channel and keeps the other, through which the tests send reports, drain them or hang up.
 * The read tests cover report boundaries, cutting, the ID byte and the ways a wait can end: a
 * report, a timeout, Abort or a vanished device. The write tests first shrink and fill the
 * channel's send buffer when they need a write that has to wait. A timeout of -1 waits without
 * limit.
 */
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <csignal>
#include <future>
#include <thread>

#include "hid/hidraw/ReportChannel.h"

using namespace orvane;

namespace {

using namespace std::chrono_literals;

// A SOCK_SEQPACKET pair keeps report boundaries as hidraw does: one report per
// read() and write(). The channel owns one end; the test plays the device on the other.
class ReportChannelTest : public ::testing::Test {
protected:
    void SetUp() override {
        int fds[2];
        // The flags apply to both ends, so the test's own send() and recv() return at once as
        // well.
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, fds), 0);
        // Stored before the channel is checked: gtest runs TearDown even after a fatal failure in
        // SetUp, and this end is then still closed.
        m_device = fds[1];
        // Starts at a value other than 0, so the check below shows that Create itself wrote the 0.
        int error = -1;
        m_channel = ReportChannel::Create(fds[0], error);
        ASSERT_NE(m_channel, nullptr);
        EXPECT_EQ(error, 0);
    }
    void TearDown() override { CloseDevice(); }

    // Resets the descriptor to -1, so a test may hang up early and TearDown then does not close a
    // number that may by now belong to another file.
    void CloseDevice() {
        if (m_device >= 0) close(m_device);
        m_device = -1;
    }

    void DeviceSends(std::initializer_list<uint8_t> report) {
        const std::vector<uint8_t> bytes(report);
        ASSERT_EQ(send(m_device, bytes.data(), bytes.size(), 0),
                  static_cast<ssize_t>(bytes.size()));
    }

    // Fills the channel's send buffer until the kernel takes no more.
    void StallWrites() {
        const int small = 1;  // the kernel rounds this up to its minimum
        // Set on the channel's own end, because a Unix socket charges queued data to the sender. A
        // small buffer is full after few reports.
        ASSERT_EQ(setsockopt(m_channel->Fd(), SOL_SOCKET, SO_SNDBUF, &small, sizeof small), 0);
        const std::array<uint8_t, 65> report{};
        while (send(m_channel->Fd(), report.data(), report.size(), MSG_DONTWAIT) > 0) {
        }
        // EAGAIN tells a full buffer from other send errors, which would end the loop as well.
        ASSERT_EQ(errno, EAGAIN);
    }

    // Reading the queued reports gives the room back to the channel's send buffer, which is what
    // wakes a waiting Write.
    void DrainDevice() {
        std::array<uint8_t, 65> report{};
        while (recv(m_device, report.data(), report.size(), MSG_DONTWAIT) > 0) {
        }
    }

    int m_device = -1;
    // Destroyed with the fixture, after TearDown has closed the device end.
    std::unique_ptr<ReportChannel> m_channel;
};

TEST_F(ReportChannelTest, ReadGivesOneWholeReportPerCall) {
    DeviceSends({0x01, 0xA0, 0xA1, 0xA2});
    DeviceSends({0x02, 0xB0});
    std::array<uint8_t, 65> buf{};
    size_t n = 0;
    // Both reports are queued and would fit the buffer together, yet the first call must give 4
    // bytes, not 6.
    ASSERT_EQ(m_channel->Read(buf.data(), buf.size(), 100, n), HidReadStatus::Ok);
    EXPECT_EQ(n, 4u);
    EXPECT_EQ(buf[0], 0x01);
    EXPECT_EQ(buf[3], 0xA2);
    ASSERT_EQ(m_channel->Read(buf.data(), buf.size(), 100, n), HidReadStatus::Ok);
    EXPECT_EQ(n, 2u);
    EXPECT_EQ(buf[0], 0x02);
    EXPECT_EQ(buf[1], 0xB0);
}

TEST_F(ReportChannelTest, NumberedReportKeepsItsIdByte) {
    DeviceSends({0x05, 0xA0, 0xA1});
    std::array<uint8_t, 4> buf{};
    // The filler shows that bytes behind the report are left alone: three bytes arrive and the
    // fourth stays 0xCC.
    buf.fill(0xCC);
    ASSERT_EQ(m_channel->ReadWithReportId(buf.data(), buf.size(), 100, true), HidReadStatus::Ok);
    EXPECT_EQ(buf, (std::array<uint8_t, 4>{0x05, 0xA0, 0xA1, 0xCC}));
}

TEST_F(ReportChannelTest, UnnumberedReportGetsIdByteZeroInFront) {
    DeviceSends({0xA0, 0xA1, 0xA2, 0xA3});
    // Five bytes for the four places behind the ID byte, so 0xB4 is lost, while the report before
    // it fits exactly.
    DeviceSends({0xB0, 0xB1, 0xB2, 0xB3, 0xB4});
    std::array<uint8_t, 5> buf{};
    ASSERT_EQ(m_channel->ReadWithReportId(buf.data(), buf.size(), 100, false), HidReadStatus::Ok);
    EXPECT_EQ(buf, (std::array<uint8_t, 5>{0x00, 0xA0, 0xA1, 0xA2, 0xA3}));
    // A report longer than the room behind the ID byte is cut.
    ASSERT_EQ(m_channel->ReadWithReportId(buf.data(), buf.size(), 100, false), HidReadStatus::Ok);
    EXPECT_EQ(buf, (std::array<uint8_t, 5>{0x00, 0xB0, 0xB1, 0xB2, 0xB3}));
}

// As hidraw does: a report longer than the buffer is cut, its rest dropped.
TEST_F(ReportChannelTest, LongerReportIsCutToTheBuffer) {
    DeviceSends({0x10, 0x11, 0x12, 0x13, 0x14, 0x15});
    std::array<uint8_t, 3> buf{};
    size_t n = 0;
    ASSERT_EQ(m_channel->Read(buf.data(), buf.size(), 100, n), HidReadStatus::Ok);
    EXPECT_EQ(n, 3u);
    EXPECT_EQ(buf, (std::array<uint8_t, 3>{0x10, 0x11, 0x12}));
    // Polls again to prove that 0x13 to 0x15 did not stay behind as a second report.
    EXPECT_EQ(m_channel->Read(buf.data(), buf.size(), 0, n), HidReadStatus::Timeout);
}

TEST_F(ReportChannelTest, ReadWithoutReportTimesOut) {
    std::array<uint8_t, 65> buf{};
    // Starts at 99, so the last check shows that a read which times out sets the length to 0.
    size_t n = 99;
    EXPECT_EQ(m_channel->Read(buf.data(), buf.size(), 0, n), HidReadStatus::Timeout);
    EXPECT_EQ(m_channel->Read(buf.data(), buf.size(), 20, n), HidReadStatus::Timeout);
    EXPECT_EQ(n, 0u);
}

TEST_F(ReportChannelTest, AbortWakesReaderBlockedWithoutTimeout) {
    auto reader = std::async(std::launch::async, [&] {
        std::array<uint8_t, 65> buf{};
        size_t n = 0;
        return m_channel->Read(buf.data(), buf.size(), -1, n);
    });
    // Abort at whatever point the reader has reached; a missed wake-up would hang it.
    std::this_thread::sleep_for(20ms);
    m_channel->Abort();
    ASSERT_EQ(reader.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(reader.get(), HidReadStatus::Failed);
}

TEST_F(ReportChannelTest, EveryReadAfterAbortFailsEvenWithReportsQueued) {
    m_channel->Abort();
    // Queued after the abort and still not delivered: the abort outranks waiting data. It also
    // lasts, since three reads in a row fail, whatever their timeout.
    DeviceSends({0x01, 0x02});
    std::array<uint8_t, 65> buf{};
    size_t n = 0;
    EXPECT_EQ(m_channel->Read(buf.data(), buf.size(), 0, n), HidReadStatus::Failed);
    EXPECT_EQ(m_channel->Read(buf.data(), buf.size(), -1, n), HidReadStatus::Failed);
    EXPECT_EQ(m_channel->Read(buf.data(), buf.size(), 1000, n), HidReadStatus::Failed);
}

// Reports queued before the device went away are still read; then reads fail, even
// the unlimited one.
TEST_F(ReportChannelTest, ReadFailsOnceDeviceIsGoneAndQueueEmpty) {
    DeviceSends({0x07, 0x08});
    CloseDevice();
    std::array<uint8_t, 65> buf{};
    size_t n = 0;
    ASSERT_EQ(m_channel->Read(buf.data(), buf.size(), 100, n), HidReadStatus::Ok);
    EXPECT_EQ(buf[0], 0x07);
    EXPECT_EQ(m_channel->Read(buf.data(), buf.size(), -1, n), HidReadStatus::Failed);
}

TEST_F(ReportChannelTest, WriteSendsOneWholeReport) {
    std::array<uint8_t, 65> report{};
    for (size_t i = 0; i < report.size(); ++i) report[i] = static_cast<uint8_t>(0x80 + i);
    ASSERT_TRUE(m_channel->Write(report.data(), report.size(), 500));
    // Larger than the report, so surplus bytes would show in the received length. The last byte
    // sent is 0x80 + 64 = 0xC0.
    std::array<uint8_t, 100> received{};
    ASSERT_EQ(recv(m_device, received.data(), received.size(), MSG_DONTWAIT), 65);
    EXPECT_EQ(received[0], 0x80);
    EXPECT_EQ(received[64], 0xC0);
}

TEST_F(ReportChannelTest, WriteWithoutRoomFailsAfterTimeout) {
    StallWrites();
    const std::array<uint8_t, 65> report{};
    EXPECT_FALSE(m_channel->Write(report.data(), report.size(), 0));
    EXPECT_FALSE(m_channel->Write(report.data(), report.size(), 50));
}

TEST_F(ReportChannelTest, WriteWaitsUntilRoomIsMade) {
    StallWrites();
    std::thread device([&] {
        std::this_thread::sleep_for(30ms);
        DrainDevice();
    });
    const std::array<uint8_t, 65> report{};
    // The limit is far above the 30 ms the device sleeps, so a slow machine does not fail the
    // test.
    EXPECT_TRUE(m_channel->Write(report.data(), report.size(), 10000));
    device.join();
}

TEST_F(ReportChannelTest, WriteFailsWhenDeviceIsGone) {
    // Should a write reach the closed socket, fail it instead of ending the test.
    const auto previous = std::signal(SIGPIPE, SIG_IGN);
    CloseDevice();
    const std::array<uint8_t, 65> report{};
    EXPECT_FALSE(m_channel->Write(report.data(), report.size(), 500));
    EXPECT_FALSE(m_channel->Write(report.data(), report.size(), -1));
    // The signal disposition belongs to the whole process, so the tests that follow get the old
    // one back.
    std::signal(SIGPIPE, previous);
}

}  // namespace
