// Overlapped report I/O with time-outs, over a named pipe that stands in for the device's
// handle: Wine's pipes really complete, stay pending, cancel and break.
#include <gtest/gtest.h>

#include <functional>
#include <thread>
#include <vector>

#include "hid/hidclass/OverlappedChannel.h"
#include "tests/hid/hidclass/PipePair.h"

using namespace orvane;
using orvane::test::PipePair;

namespace {

constexpr size_t REPORT_BYTES = 65;

// A report of 65 bytes: the report ID, then first, first + 1, ...
std::vector<uint8_t> Report(uint8_t id, uint8_t first) {
    std::vector<uint8_t> report(REPORT_BYTES);
    report[0] = id;
    for (size_t i = 1; i < report.size(); ++i) report[i] = static_cast<uint8_t>(first + i - 1);
    return report;
}

TEST(OverlappedChannel, EachWriteGoesOutAsOneWholeReport) {
    PipePair pipe;
    ASSERT_TRUE(pipe.Ok());
    OverlappedChannel channel(pipe.TakeProgramEnd());
    ASSERT_TRUE(channel.Valid());
    ASSERT_TRUE(channel.Write(Report(0x00, 0x10).data(), REPORT_BYTES, 500));
    ASSERT_TRUE(channel.Write(Report(0x07, 0x80).data(), REPORT_BYTES, -1));
    const std::vector<uint8_t> first = pipe.Receive();
    ASSERT_EQ(first.size(), 65u);
    EXPECT_EQ(first[0], 0x00);
    EXPECT_EQ(first[1], 0x10);
    EXPECT_EQ(first[64], 0x4F);
    const std::vector<uint8_t> second = pipe.Receive();
    ASSERT_EQ(second.size(), 65u);
    EXPECT_EQ(second[0], 0x07);
    EXPECT_EQ(second[1], 0x80);
    EXPECT_EQ(second[64], 0xBF);
}

TEST(OverlappedChannel, ReadsTakeTheReportsInTheirOrder) {
    PipePair pipe;
    ASSERT_TRUE(pipe.Ok());
    OverlappedChannel channel(pipe.TakeProgramEnd());
    ASSERT_TRUE(pipe.Send(Report(0x00, 0x01)));
    ASSERT_TRUE(pipe.Send(Report(0x00, 0x41)));
    std::vector<uint8_t> buf(REPORT_BYTES);
    ASSERT_EQ(channel.Read(buf.data(), buf.size(), 1000), HidReadStatus::Ok);
    EXPECT_EQ(buf, Report(0x00, 0x01));
    ASSERT_EQ(channel.Read(buf.data(), buf.size(), -1), HidReadStatus::Ok);
    EXPECT_EQ(buf, Report(0x00, 0x41));
}

// A read that runs out of time stays pending: the report that comes later is the next
// read's, not lost, and never written into the caller's buffer in between.
TEST(OverlappedChannel, AReportAfterATimedOutReadGoesToTheNextRead) {
    PipePair pipe;
    ASSERT_TRUE(pipe.Ok());
    OverlappedChannel channel(pipe.TakeProgramEnd());
    std::vector<uint8_t> buf(REPORT_BYTES, 0xEE);
    EXPECT_EQ(channel.Read(buf.data(), buf.size(), 20), HidReadStatus::Timeout);
    ASSERT_TRUE(pipe.Send(Report(0x00, 0x20)));
    // The report has arrived into the pending read; the caller's buffer is untouched.
    EXPECT_EQ(buf, std::vector<uint8_t>(REPORT_BYTES, 0xEE));
    ASSERT_EQ(channel.Read(buf.data(), buf.size(), -1), HidReadStatus::Ok);
    EXPECT_EQ(buf, Report(0x00, 0x20));
    ASSERT_TRUE(pipe.Send(Report(0x00, 0x60)));
    ASSERT_EQ(channel.Read(buf.data(), buf.size(), 1000), HidReadStatus::Ok);
    EXPECT_EQ(buf, Report(0x00, 0x60));
}

// What a read that waits without limit on another thread ends with, once event happened.
HidReadStatus ReadWithoutLimitWhile(OverlappedChannel& channel,
                                    const std::function<void()>& event) {
    HidReadStatus status = HidReadStatus::Ok;
    std::thread reader([&] {
        std::vector<uint8_t> buf(REPORT_BYTES);
        status = channel.Read(buf.data(), buf.size(), -1);
    });
    event();
    reader.join();
    return status;
}

TEST(OverlappedChannel, AbortWakesAReaderThatWaitsWithoutLimitAndLaterReadsFail) {
    PipePair pipe;
    ASSERT_TRUE(pipe.Ok());
    OverlappedChannel channel(pipe.TakeProgramEnd());
    EXPECT_EQ(ReadWithoutLimitWhile(channel, [&] { channel.Abort(); }), HidReadStatus::Failed);
    // A report that arrives afterwards is not read.
    ASSERT_TRUE(pipe.Send(Report(0x00, 0x30)));
    std::vector<uint8_t> buf(REPORT_BYTES);
    EXPECT_EQ(channel.Read(buf.data(), buf.size(), 1000), HidReadStatus::Failed);
    EXPECT_FALSE(channel.Gone());
}

// The device stops taking reports: the write that cannot go out is cancelled at its
// time-out and never arrives; once the device reads again, writing goes on.
TEST(OverlappedChannel, AWriteThatStaysPendingIsCancelledAtItsTimeOut) {
    PipePair pipe(REPORT_BYTES);  // room for one report only
    ASSERT_TRUE(pipe.Ok());
    OverlappedChannel channel(pipe.TakeProgramEnd());
    int written = 0;
    while (written < 100 &&
           channel.Write(Report(0x00, static_cast<uint8_t>(written)).data(), REPORT_BYTES, 100)) {
        ++written;
    }
    ASSERT_LT(written, 100) << "the pipe never filled up";
    EXPECT_FALSE(channel.Gone()) << "a cancelled write does not mean the device left";
    for (int i = 0; i < written; ++i) {
        const std::vector<uint8_t> report = pipe.Receive();
        ASSERT_EQ(report.size(), REPORT_BYTES);
        EXPECT_EQ(report[1], i);
    }
    EXPECT_TRUE(pipe.Receive(100).empty()) << "the cancelled report arrived after all";
    ASSERT_TRUE(channel.Write(Report(0x00, 0x99).data(), REPORT_BYTES, 1000));
    EXPECT_EQ(pipe.Receive(), Report(0x00, 0x99));
}

TEST(OverlappedChannel, TransfersFailAndTellTheDeviceGoneWhenItLeaves) {
    PipePair pipe;
    ASSERT_TRUE(pipe.Ok());
    OverlappedChannel channel(pipe.TakeProgramEnd());
    EXPECT_EQ(ReadWithoutLimitWhile(channel, [&] { pipe.CloseDevice(); }), HidReadStatus::Failed);
    EXPECT_TRUE(channel.Gone());
    EXPECT_FALSE(channel.Write(Report(0x00, 0x01).data(), REPORT_BYTES, 500));
}

// Closing with a read pending cancels it first: the device then finds the handle closed.
TEST(OverlappedChannel, ClosingWithAReadPendingEndsIt) {
    PipePair pipe;
    ASSERT_TRUE(pipe.Ok());
    {
        OverlappedChannel channel(pipe.TakeProgramEnd());
        std::vector<uint8_t> buf(REPORT_BYTES);
        ASSERT_EQ(channel.Read(buf.data(), buf.size(), 10), HidReadStatus::Timeout);
    }
    EXPECT_FALSE(pipe.Send(Report(0x00, 0x01)));
}

TEST(OverlappedChannel, WithoutAHandleEveryTransferFails) {
    OverlappedChannel channel(INVALID_HANDLE_VALUE);
    EXPECT_FALSE(channel.Valid());
    std::vector<uint8_t> buf(REPORT_BYTES);
    EXPECT_EQ(channel.Read(buf.data(), buf.size(), 0), HidReadStatus::Failed);
    EXPECT_FALSE(channel.Write(buf.data(), buf.size(), 0));
}

}  // namespace
