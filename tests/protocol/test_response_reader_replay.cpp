// The response reader fed by hand, one report at a time, each report exactly as long as
// the payload, so that a read past it shows under AddressSanitizer.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <vector>

#include "protocol/ProtocolEngine.h"
#include "protocol/ResponseReader.h"
#include "tests/support/CallbackRecorder.h"

namespace orvane {
namespace {

using Bytes = std::vector<uint8_t>;

Bytes Concat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

Bytes Fill(size_t n, uint8_t value) { return Bytes(n, value); }

Bytes Pattern(size_t n) {
    Bytes v(n);
    for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(1 + i * 7 % 251);
    return v;
}

class ResponseReaderReplay : public ::testing::Test {
protected:
    void Open(int32_t payloadLength) {
        m_reader.reset();
        m_engine = std::make_unique<ProtocolEngine>();
        m_engine->m_inputPayloadLength = payloadLength;
        m_engine->m_notifyCallback.store(&CallbackRecorder::OnNotify);
        m_engine->m_dataCallback.store(&CallbackRecorder::OnData);
        m_reader.emplace(*m_engine);
        CallbackRecorder::Instance().Clear();
    }

    // A report of the payload's length: the marker, the message bytes, then zeros.
    Bytes Report(uint8_t marker, const Bytes& message) const {
        Bytes report = Concat({marker}, message);
        EXPECT_LE(report.size(), m_reader->PayloadLength());
        report.resize(m_reader->PayloadLength(), 0);
        return report;
    }

    void Feed(const Bytes& report) {
        ASSERT_EQ(report.size(), m_reader->PayloadLength());
        // Its own heap block, so that nothing lies behind it to read.
        const auto copy = std::make_unique<uint8_t[]>(report.size());
        std::copy(report.begin(), report.end(), copy.get());
        m_reader->HandleReport(copy.get());
    }

    void Feed(uint8_t marker, const Bytes& message, size_t times = 1) {
        const Bytes report = Report(marker, message);
        for (size_t i = 0; i < times; ++i) Feed(report);
    }

    std::unique_ptr<ProtocolEngine> m_engine;
    std::optional<ResponseReader> m_reader;
};

// Found by fuzzing: with a 2-byte payload, a notice of kind 1 read its value from the
// byte behind the report.
TEST_F(ResponseReaderReplay, NoticeValueIsReadOnlyFromWithinTheReport) {
    struct Case {
        const char* name;
        int32_t payloadLength;
        Bytes report;
        std::vector<RecordedNotification> calls;
    };
    const Case cases[] = {
        {"kind 1 in 2 bytes: no value", 2, {0x91, 0x01}, {}},
        {"kind 3 in 3 bytes: half a value", 3, {0x93, 0x03, 0x01}, {}},
        {"kind 1 in 3 bytes", 3, {0x91, 0x01, 0x07}, {{1, 7}}},
        {"kind 3 in 4 bytes", 4, {0x93, 0x03, 0x01, 0x02}, {{3, 258}}},
        {"kind 2 in 64 bytes", 64, Concat({0x90, 0x02, 0x7F}, Fill(61, 0)), {{2, 127}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Open(c.payloadLength);
        Feed(c.report);
        EXPECT_EQ(CallbackRecorder::Instance().Notifications(), c.calls);
    }
}

// Found by fuzzing: a data message that its last report ended before its length was
// handed over with the bytes of an earlier message behind what it brought.
TEST_F(ResponseReaderReplay, DataMessageEndedEarlyReadsZerosNotAnEarlierMessage) {
    struct Step {
        uint8_t marker;
        Bytes message;
        size_t times;
    };
    struct Case {
        const char* name;
        int32_t payloadLength;
        std::vector<Step> steps;
        std::vector<RecordedData> calls;
    };
    const Case cases[] = {
        {"as the fuzzer found it: 3-byte reports, 1,341 bytes announced, 4 brought",
         3,
         {{0xA0, {0x3D, 0x00}, 1},
          {0xA1, {0xFF, 0xA2}, 6},
          {0xA0, {0x3D, 0x05}, 1},
          {0xA2, {0x00, 0x00}, 11}},
         // The first announces 61 bytes, which one report completes; the second 1,341.
         {{0x00, 61, Fill(61, 0)}, {0x00, 1341, Fill(1341, 0)}}},
        {"64-byte reports: 200 bytes announced, 124 brought",
         64,
         {{0xA0, Concat({0xC8, 0x00, 0x41}, Fill(60, 0x55)), 1},
          {0xA1, Fill(63, 0x55), 2},
          {0xA2, Fill(63, 0x55), 1},
          {0xA0, Concat({0xC8, 0x00, 0x43}, Fill(60, 0x11)), 1},
          {0xA2, Fill(63, 0x22), 1}},
         {{0x41, 200, Concat(Fill(199, 0x55), {0})},
          {0x43, 200, Concat(Concat(Fill(60, 0x11), Fill(63, 0x22)), Fill(77, 0))}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Open(c.payloadLength);
        for (const Step& s : c.steps) Feed(s.marker, s.message, s.times);
        const std::vector<RecordedData> calls = CallbackRecorder::Instance().Data();
        ASSERT_EQ(calls.size(), c.calls.size());
        for (size_t i = 0; i < calls.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(calls[i].code, c.calls[i].code);
            EXPECT_EQ(calls[i].length, c.calls[i].length);
            EXPECT_EQ(calls[i].bytes, c.calls[i].bytes);
        }
    }
}

// A first report completes an answer of at most 55 data bytes, whatever the report's
// length; what a shorter report did not bring reads as zeros, never as an earlier answer.
TEST_F(ResponseReaderReplay, FirstReportCompletesAnAnswerOfUpTo55DataBytes) {
    const Bytes header40 = {0x03, 0x06, 0x00, 0x00, 0x00, 0x00, 0x28, 0x00};
    const Bytes header23 = {0x03, 0x06, 0x00, 0x00, 0x00, 0x00, 0x17, 0x00};
    const Bytes header55 = {0x03, 0x06, 0x00, 0x00, 0x00, 0x00, 0x37, 0x00};
    const Bytes header56 = {0x03, 0x06, 0x00, 0x00, 0x00, 0x00, 0x38, 0x00};
    const Bytes answer40 = Concat(header40, Pattern(40));
    struct Case {
        const char* name;
        int32_t payloadLength;
        std::vector<Bytes> reports;
        size_t deliveredBy;  // 1-based report that completes the answer
        Bytes answer;        // the start of m_responseBuffer then
    };
    const Case cases[] = {
        {"64 bytes, 55 data bytes: one report",
         64,
         {Concat({0x83}, Concat(header55, Pattern(55)))},
         1,
         Concat(header55, Pattern(55))},
        {"64 bytes, 56 data bytes: first and last",
         64,
         {Concat({0x83}, Concat(header56, Pattern(55))), Concat({0x85, 0x77}, Fill(62, 0))},
         2,
         Concat(Concat(header56, Pattern(55)), {0x77})},
        {"32 bytes, 23 data bytes: one report",
         32,
         {Concat({0x83}, Concat(header23, Pattern(23)))},
         1,
         Concat(header23, Pattern(23))},
        {"32 bytes, 40 data bytes: the first report, the rest zeros",
         32,
         {Concat({0x83}, Bytes(answer40.begin(), answer40.begin() + 31))},
         1,
         Concat(Bytes(answer40.begin(), answer40.begin() + 31), Fill(17, 0))},
        {"5 bytes, the length not in the report: zeros behind it",
         5,
         {{0x83, 0x03, 0x06, 0x00, 0x00}},
         1,
         {0x03, 0x06, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Open(c.payloadLength);
        m_engine->ExpectAnswerForTesting();
        for (size_t i = 0; i < c.reports.size(); ++i) {
            Feed(c.reports[i]);
            EXPECT_EQ(m_engine->m_responseEvent.IsSet(), i + 1 >= c.deliveredBy)
                << "report " << i + 1;
        }
        EXPECT_TRUE(
            std::equal(c.answer.begin(), c.answer.end(), m_engine->m_responseBuffer.begin()));
    }
}

// One report completes a data message of length up to 61, whatever the report's length.
TEST_F(ResponseReaderReplay, DataMessageInOneReportUpToLength61) {
    struct Case {
        const char* name;
        int32_t payloadLength;
        Bytes message;
        bool delivered;
    };
    const Case cases[] = {
        {"64 bytes, length 61", 64, Concat({0x3D, 0x00, 0x42}, Pattern(60)), true},
        {"64 bytes, length 62", 64, Concat({0x3E, 0x00, 0x42}, Pattern(60)), false},
        {"32 bytes, length 29", 32, Concat({0x1D, 0x00, 0x42}, Pattern(28)), true},
        {"32 bytes, length 61", 32, Concat({0x3D, 0x00, 0x42}, Pattern(28)), true},
        {"32 bytes, length 62", 32, Concat({0x3E, 0x00, 0x42}, Pattern(28)), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Open(c.payloadLength);
        Feed(0xA0, c.message);
        EXPECT_EQ(CallbackRecorder::Instance().Data().size(), c.delivered ? 1u : 0u);
    }
}

}  // namespace
}  // namespace orvane
