/*
 * Feeds a protocol engine with reports from a simulated device and checks what its reader makes of
 * them: answers, notifications and data messages. The helpers build reports of one marker byte and
 * 63 message bytes. A test either installs reports as the reply to a request and calls Get, which
 * leaves the answer in m_responseBuffer, or sends them unasked and calls Barrier before it looks
 * at what the callbacks recorded. The recorder is shared between tests, so it is cleared whenever
 * callbacks are installed on an engine.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <iterator>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "protocol/ProtocolEngine.h"
#include "protocol/ResultCodes.h"
#include "tests/support/CallbackRecorder.h"
#include "tests/support/SimFixture.h"
#include "tests/support/WaitUntil.h"

namespace orvane {
namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<uint8_t>;

// The remainder is taken before the seed is added, so with seed 1 the values run from 1 to 251 and
// are never 0. Tests that look for zeros rely on that: a leftover pattern byte cannot pass for
// padding.
Bytes Pattern(size_t n, uint8_t seed = 1) {
    Bytes v(n);
    for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(seed + i * 7 % 251);
    return v;
}

Bytes Concat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

Bytes Repeat(uint8_t marker, size_t times) { return Bytes(times, marker); }

// A report payload: the marker, then the message bytes, then zeros.
SimReport Rep(uint8_t marker, const Bytes& message) {
    // Value-initialised, so a message shorter than 63 bytes is followed by zeros; a longer one is
    // cut at 63 without complaint.
    SimReport r{};
    r[0] = marker;
    std::copy_n(message.begin(), std::min<size_t>(message.size(), 63), r.begin() + 1);
    return r;
}

std::vector<SimReport> Then(std::vector<SimReport> a, const std::vector<SimReport>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// A message cut into 63-byte reports with the given markers, one per report.
std::vector<SimReport> Cut(const Bytes& message, const Bytes& markers) {
    std::vector<SimReport> reports;
    size_t offset = 0;
    for (uint8_t marker : markers) {
        // The inner min keeps the subtraction from wrapping once the message is used up, so
        // surplus markers give reports of zeros. With too few markers the rest of the message is
        // left out, which is how the tests build unfinished answers.
        const size_t n = std::min<size_t>(63, message.size() - std::min(offset, message.size()));
        reports.push_back(
            Rep(marker, Bytes(message.begin() + offset, message.begin() + offset + n)));
        offset += n;
    }
    return reports;
}

// Strips the markers but keeps the zero padding of a short report, so the result is always 63
// bytes per report.
Bytes Joined(const std::vector<SimReport>& reports) {
    Bytes all;
    for (const SimReport& r : reports) all.insert(all.end(), r.begin() + 1, r.end());
    return all;
}

class ResponseReaderTest : public SimFixture {
protected:
    void SetUp() override {
        SimFixture::SetUp();
        // A fatal failure in the base SetUp returns only from that function; without this check
        // the next call would use an engine that may not exist.
        if (HasFatalFailure()) return;
        InstallCallbacks();
    }

    void InstallCallbacks() {
        CallbackRecorder::Instance().Clear();
        m_engine->m_notifyCallback.store(&CallbackRecorder::OnNotify);
        m_engine->m_dataCallback.store(&CallbackRecorder::OnData);
    }

    // A fresh engine, so that no reader state carries over between cases.
    void Reopen() {
        ASSERT_TRUE(OpenEngine());
        InstallCallbacks();
    }

    // The device answers the next request with these reports and nothing else.
    void AnswerWith(std::vector<SimReport> reports) {
        // The lambda owns a copy of the reports because it runs later, when the request arrives.
        // Returning false keeps the simulated device from adding its own answer.
        OnRequest([reports](SimLink& device, const SimRequest&, SimAnswer&) {
            for (const SimReport& r : reports) device.SendRawReport(r.data());
            return false;
        });
    }

    // Sends an 8-byte request with no data and returns the result of the transaction. The time-out
    // is an upper bound, so a generous one costs nothing when an answer comes.
    int32_t Get(int32_t timeoutMs) {
        const uint8_t request[8] = {0x02, 0x06, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
        std::copy(request, request + 8, m_engine->m_requestBuffer.begin());
        return Transact(8, timeoutMs);
    }

    void Send(const std::vector<SimReport>& reports) {
        for (const SimReport& r : reports) m_sim->SendRawReport(r.data());
    }

    // Returns once the reader has handled every report sent before.
    void Barrier() {
        // Static, so the number differs for each barrier in the process and an earlier mark cannot
        // satisfy a later wait. It is stored low byte first: round 258 gives 2, 1, 0, 0.
        static uint32_t round = 0;
        ++round;
        const Bytes mark = {'s',
                            'y',
                            'n',
                            'c',
                            static_cast<uint8_t>(round),
                            static_cast<uint8_t>(round >> 8),
                            static_cast<uint8_t>(round >> 16),
                            static_cast<uint8_t>(round >> 24)};
        m_sim->SendDataMessage(0xB7, mark.data(), mark.size());
        // The callback's bytes end with an added 0, so the expected data is the 8 mark bytes and
        // one 0.
        ASSERT_TRUE(CallbackRecorder::Instance().WaitForData(0xB7, Concat(mark, {0})));
    }

    std::vector<RecordedData> DataBeforeBarrier() {
        std::vector<RecordedData> data = CallbackRecorder::Instance().Data();
        // Code 0xB7 is kept for Barrier; a test case that used it for its own message would lose
        // that message here.
        std::erase_if(data, [](const RecordedData& d) { return d.code == 0xB7; });
        return data;
    }

    bool WaitForReaderEnd() {
        return test::WaitUntil([this] { return m_engine->m_stop.load() == 1; });
    }
};

struct AnswerCase {
    const char* name;
    std::vector<SimReport> reports;
    int32_t result;
    Bytes answer;  // the start of m_responseBuffer after an answer
};

TEST_F(ResponseReaderTest, ReassemblesAnswersByMarker) {
    // Bytes 6 and 7 of the header hold the data length, low byte first: 0x37 is 55. With the 8
    // header bytes that makes 63, exactly one report; 56 data bytes need a second report for a
    // single byte.
    const Bytes msg55 = Concat({0x03, 0x06, 0x00, 0x00, 0x00, 0x00, 0x37, 0x00}, Pattern(55));
    const Bytes msg56 = Concat({0x03, 0x06, 0x00, 0x00, 0x00, 0x00, 0x38, 0x00}, Pattern(56));
    // 1,032 bytes in all: 16 full reports carry 1,008, and the last one brings the remaining 24.
    const Bytes msg1024 = Concat({0x03, 0x06, 0x00, 0x00, 0x00, 0x00, 0x00, 0x04}, Pattern(1024));
    const Bytes msg100 = Concat({0x03, 0x06, 0x00, 0x00, 0x00, 0x00, 0x64, 0x00}, Pattern(100, 9));
    const Bytes msg8 = {0x03, 0x06, 0x00, 0x11, 0x00, 0x00, 0x00, 0x00};
    // Differs from msg8 in byte 3 and has a nonzero status in byte 4, so a stray report taken for
    // the answer would show in both the result and the buffer.
    const Bytes junk = Concat({0x03, 0x06, 0x00, 0x22, 0x07, 0x00, 0x00, 0x00}, Pattern(55, 3));
    const Bytes notice = Concat({0x04, 0x0B, 0x0D, 0x00, 0x00, 0x00, 0x00, 0x00}, Pattern(55, 5));
    const Bytes failedNotice = {0x04, 0x0B, 0x0D, 0x00, 0x02, 0x00, 0x00, 0x00};

    const AnswerCase cases[] = {
        {"55 data bytes: one first report", Cut(msg55, {0x83}), ERR_OK, msg55},
        {"56 data bytes: first and last", Cut(msg56, {0x83, 0x85}), ERR_OK, msg56},
        {"56 data bytes: the first alone is not complete", Cut(msg56, {0x83}), ERR_TIMEOUT, {}},
        {"1,024 data bytes: 1 + 15 + 1 reports",
         Cut(msg1024, Concat(Concat({0x83}, Repeat(0x84, 15)), {0x85})), ERR_OK, msg1024},
        {"stray middle and last change nothing",
         {Rep(0x84, junk), Rep(0x85, junk), Rep(0x83, msg8)},
         ERR_OK,
         msg8},
        {"a new first report starts over",
         Then(Cut(msg100, {0x83, 0x84}), Cut(msg56, {0x83, 0x85})), ERR_OK, msg56},
        {"other markers are ignored",
         {Rep(0x80, junk), Rep(0x82, junk), Rep(0x86, junk), Rep(0xA3, junk), Rep(0x00, junk),
          Rep(0x83, msg8)},
         ERR_OK,
         msg8},
        {"type-4 notice answers with its 63 bytes", {Rep(0x9A, notice)}, ERR_OK, notice},
        {"type-4 notice with a failure status",
         {Rep(0x90, failedNotice)},
         ERR_DEVICE_STATUS,
         failedNotice},
    };
    for (const AnswerCase& c : cases) {
        SCOPED_TRACE(c.name);
        Reopen();
        AnswerWith(c.reports);
        // The time-out case has to sit out its whole wait, so it gets a short one.
        EXPECT_EQ(Get(c.result == ERR_TIMEOUT ? 100 : 5000), c.result);
        // Compares only as many bytes as the case lists; for the time-out case that is none.
        EXPECT_TRUE(
            std::equal(c.answer.begin(), c.answer.end(), m_engine->m_responseBuffer.begin()));
    }
}

// The last report completes an answer whatever its header says; what did not arrive
// must read as zeros, never as the bytes of the answer before it.
TEST_F(ResponseReaderTest, AnswerEndedEarlyLeavesNoBytesOfAnEarlierOne) {
    const Bytes long1024 = Concat({0x03, 0x06, 0x00, 0x00, 0x00, 0x00, 0x00, 0x04}, Pattern(1024));
    AnswerWith(Cut(long1024, Concat(Concat({0x83}, Repeat(0x84, 15)), {0x85})));
    ASSERT_EQ(Get(5000), ERR_OK);

    // Announces 300 data bytes, but its last report comes second: 126 bytes in all.
    const Bytes shortAnswer =
        Concat({0x03, 0x06, 0x00, 0x00, 0x00, 0x00, 0x2C, 0x01}, Pattern(118, 9));
    AnswerWith(Cut(shortAnswer, {0x83, 0x85}));
    ASSERT_EQ(Get(5000), ERR_OK);
    const uint8_t* answer = m_engine->m_responseBuffer.data();
    EXPECT_TRUE(std::equal(shortAnswer.begin(), shortAnswer.end(), answer));
    // 126 is two reports of 63 bytes, and 308 is the 8 header bytes plus the 300 announced. The
    // earlier answer had nonzero pattern bytes throughout this range, so anything left of it would
    // be found.
    EXPECT_TRUE(std::all_of(answer + 126, answer + 308, [](uint8_t b) { return b == 0; }));
}

TEST_F(ResponseReaderTest, NotificationsGiveKindAndValue) {
    struct Case {
        Bytes report;
        std::vector<RecordedNotification> calls;
    };
    // Kind 3 takes a two-byte value, high byte first: 0x01, 0x02 is 258. Kinds 1, 2, 5 and 7 take
    // one unsigned byte, so 0x80 is 128 and the 0x33 after 0xFF is ignored. Kinds 0, 6 and 255
    // lead to no call.
    const Case cases[] = {
        {{0x93, 0x03, 0x01, 0x02}, {{3, 258}}},
        {{0x90, 0x02, 0x7F}, {{2, 127}}},
        {{0x90, 0x06}, {}},
        {{0x9F, 0x01, 0x05}, {{1, 5}}},
        {{0x95, 0x05, 0xFF, 0x33}, {{5, 255}}},
        {{0x90, 0x07, 0x80}, {{7, 128}}},
        {{0x90, 0x00, 0x01}, {}},
        {{0x90, 0xFF, 0x01}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.report));
        CallbackRecorder::Instance().Clear();
        Send({Rep(c.report[0], Bytes(c.report.begin() + 1, c.report.end()))});
        Barrier();
        EXPECT_EQ(CallbackRecorder::Instance().Notifications(), c.calls);
    }
}

TEST_F(ResponseReaderTest, DataMessagesReachTheDataCallback) {
    // The first two bytes are the length L, low byte first, which counts the code byte and the
    // data. A message therefore takes 2 + L bytes: L = 61 fills one report, while L = 62 lacks one
    // byte. The callback gets the L - 1 data bytes and a closing 0. Nonzero filler after some
    // messages shows that this 0 is written, not taken from padding.
    const Bytes first62 = Concat({0x3E, 0x00, 0x42}, Pattern(60));
    struct Case {
        const char* name;
        std::vector<SimReport> reports;
        std::vector<RecordedData> calls;
    };
    const Case cases[] = {
        {"L = 61 in one report",
         {Rep(0xA0, Concat({0x3D, 0x00, 0x42}, Pattern(60)))},
         {{0x42, 61, Concat(Pattern(60), {0})}}},
        {"L = 62 waits for more", {Rep(0xA0, first62)}, {}},
        {"L = 62 completes with its last report",
         {Rep(0xA0, first62), Rep(0xA2, Concat({Pattern(61)[60]}, Pattern(62, 0x80)))},
         {{0x42, 62, Concat(Pattern(61), {0})}}},
        {"L = 10: code, data and a 0 at position 12",
         {Rep(0xA0, Concat(Concat({0x0A, 0x00, 0x42}, Pattern(9)), Bytes(51, 0xEE)))},
         {{0x42, 10, Concat(Pattern(9), {0})}}},
        {"stray middle and last", {Rep(0xA1, first62), Rep(0xA2, first62)}, {}},
        {"a new first report starts over",
         {Rep(0xA0, Concat({0xC8, 0x00, 0x41}, Pattern(60))),
          Rep(0xA0, Concat({0x02, 0x00, 0x43}, {0x99}))},
         {{0x43, 2, {0x99, 0x00}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Reopen();
        Send(c.reports);
        Barrier();
        const std::vector<RecordedData> calls = DataBeforeBarrier();
        // Must be fatal: the loop below indexes both lists by the same i.
        ASSERT_EQ(calls.size(), c.calls.size());
        for (size_t i = 0; i < calls.size(); ++i) {
            EXPECT_EQ(calls[i].code, c.calls[i].code);
            EXPECT_EQ(calls[i].length, c.calls[i].length);
            EXPECT_EQ(calls[i].bytes, c.calls[i].bytes);
        }
    }
}

TEST_F(ResponseReaderTest, ReadFailureNotifiesOnlyAnUnplugOutsideATransfer) {
    struct Case {
        const char* name;
        int32_t transferActive;
        bool unplug;  // else Shutdown
        std::vector<RecordedNotification> calls;
    };
    const Case cases[] = {
        {"unplugged outside a transfer", 0, true, {{255, 0}}},
        {"unplugged during a transfer", 1, true, {}},
        {"shut down", 0, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // An earlier case may have unplugged the device, and it has to be back before the engine
        // is opened again.
        m_adapter->Plug();
        Reopen();
        // An answer read proves the reader is in its loop, not just starting.
        ASSERT_EQ(Get(5000), ERR_OK);
        m_engine->m_transferActive.store(c.transferActive);
        if (c.unplug) {
            m_adapter->Unplug();
            EXPECT_TRUE(WaitForReaderEnd());
        }
        // In the shutdown case this call is the event under test. The recorder outlives the
        // engine, so its notifications can still be read afterwards.
        CloseEngine();
        EXPECT_EQ(CallbackRecorder::Instance().Notifications(), c.calls);
    }
}

// Random reports, and bursts longer than a real link would deliver between two reads.
class LongStreamTest : public ResponseReaderTest {
protected:
    // The longest burst below is 1 + 1,041 + 1 = 1,043 reports; a test with longer ones must keep
    // this limit above its count.
    size_t InputQueueLimit() const override { return 2048; }
};

constexpr size_t LIMIT = 65583;  // the smallest multiple of 63 above 65536

TEST_F(LongStreamTest, AnswerGrowingPastTheReassemblyLimitIsDropped) {
    // Announces 65,535 data bytes, 65,543 with the header. 1,040 reports hold only 65,520, so the
    // answer needs 1,041.
    const Bytes header = {0x03, 0x06, 0x00, 0x00, 0x00, 0x00, 0xFF, 0xFF};
    auto answer = [&](size_t middles) {
        std::vector<SimReport> reports = {Rep(0x83, Concat(header, Pattern(55)))};
        // The seed changes from report to report, so a lost or swapped neighbour would show in the
        // comparison.
        for (size_t i = 0; i < middles; ++i)
            reports.push_back(Rep(0x84, Pattern(63, static_cast<uint8_t>(i))));
        reports.push_back(Rep(0x85, Pattern(63, 0x77)));
        return reports;
    };
    struct Case {
        const char* name;
        size_t middles;
        int32_t result;
    };
    // With the first and last report, 1,039 middles make 1,041 reports, or 65,583 bytes, exactly
    // the limit. With 1,040 middles the limit is reached before the last report, which then
    // exceeds it; with 1,041 the final middle already does.
    const Case cases[] = {
        {"reaching the limit completes", 1039, ERR_OK},
        {"one report more is dropped at its last report", 1040, ERR_TIMEOUT},
        {"dropped by a middle report, the last one is stray", 1041, ERR_TIMEOUT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Reopen();
        const std::vector<SimReport> reports = answer(c.middles);
        AnswerWith(reports);
        EXPECT_EQ(Get(c.result == ERR_OK ? 10000 : 300), c.result);
        if (c.result == ERR_OK) {
            const Bytes all = Joined(reports);
            ASSERT_EQ(all.size(), LIMIT);
            EXPECT_TRUE(std::equal(all.begin(), all.end(), m_engine->m_responseBuffer.begin()));
        }
        // Whatever was dropped, the next answer comes through whole.
        m_sim->SetCommandHandler(nullptr);
        EXPECT_EQ(Get(5000), ERR_OK);
        const Bytes reply = {0x03, 0x06, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
        EXPECT_TRUE(std::equal(reply.begin(), reply.end(), m_engine->m_responseBuffer.begin()));
    }
}

TEST_F(LongStreamTest, DataMessageGrowingPastTheReassemblyLimitIsDropped) {
    for (size_t middles : {1039u, 1040u}) {
        SCOPED_TRACE(middles);
        Reopen();
        // Length 65,535 plus its own two bytes is 65,537, which again takes 1,041 reports, so
        // 1,039 middles just fit and 1,040 are one too many.
        std::vector<SimReport> reports = {Rep(0xA0, Concat({0xFF, 0xFF, 0x42}, Pattern(60)))};
        for (size_t i = 0; i < middles; ++i) reports.push_back(Rep(0xA1, Pattern(63)));
        reports.push_back(Rep(0xA2, Pattern(63)));
        Send(reports);
        Barrier();
        const std::vector<RecordedData> calls = DataBeforeBarrier();
        if (middles == 1039) {
            ASSERT_EQ(calls.size(), 1u);
            EXPECT_EQ(calls[0].code, 0x42);
            EXPECT_EQ(calls[0].length, 65535);
            // The last report has a nonzero pattern byte at this position, so a 0 here was put
            // there by the reader.
            EXPECT_EQ(calls[0].bytes.back(), 0);
        } else {
            EXPECT_TRUE(calls.empty());
        }
    }
}

// No stream of reports crashes the reader, hangs it, makes it read out of bounds,
// or keeps the next real answer from coming through whole.
TEST_F(LongStreamTest, RandomReportsLeaveTheReaderWorking) {
    // The fixed seed, used without library distributions, gives the same reports on every run, so
    // the round number in a failure's trace is enough to reproduce it.
    std::mt19937 random(20240611);
    auto byte = [&] { return static_cast<uint8_t>(random() & 0xFF); };
    const uint8_t markers[] = {0x83, 0x84, 0x85, 0x90, 0x94, 0x9F, 0xA0,
                               0xA1, 0xA2, 0x80, 0x86, 0xA3, 0x00};
    // The engine is not reopened between rounds, so whatever state one round leaves in the reader
    // meets the next.
    for (int round = 0; round < 300; ++round) {
        SCOPED_TRACE(round);
        const size_t count = 1 + random() % 60;
        for (size_t i = 0; i < count; ++i) {
            SimReport r;
            for (uint8_t& b : r) b = byte();
            // About one report in eight keeps a fully random marker; the others draw from the
            // list, which mixes handled markers with ignored ones.
            if (random() % 8 != 0) r[0] = markers[random() % std::size(markers)];
            // Short lengths often, so that messages complete as well as run on.
            if (random() % 2 == 0) {
                // Message byte k sits at r[k + 1]. Bytes 1 and 2 are thus a data message's length,
                // here 0 to 7, and bytes 7 and 8 an answer's data length, here 0 to 79, on both
                // sides of the 55 that fit in one report.
                r[1] = static_cast<uint8_t>(random() % 8);
                r[2] = 0;
                r[7] = static_cast<uint8_t>(random() % 80);
                r[8] = 0;
            }
            m_sim->SendRawReport(r.data());
        }
        // Has to come before Get: a random answer still on its way could otherwise be taken as the
        // reply to the new request.
        Barrier();
        EXPECT_EQ(Get(5000), ERR_OK);
        const Bytes reply = {0x03, 0x06, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
        EXPECT_TRUE(std::equal(reply.begin(), reply.end(), m_engine->m_responseBuffer.begin()));
    }
}

}  // namespace
}  // namespace orvane
