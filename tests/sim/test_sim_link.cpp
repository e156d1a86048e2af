/*
 * Drives a SimLink from both of its sides and compares what comes out byte for byte. Requests go
 * in as raw reports through the fixture, the link assembles them and hands them to a command
 * handler, and the reports it sends land in RecordingTransport, where the tests read them back. A
 * report is a marker byte, then message bytes, then zeros. The table-driven tests run all their
 * cases on one link, so what an earlier case left behind has to be cleared or replaced before the
 * next one runs.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "sim/SimLink.h"

namespace orvane {
namespace {

// A report payload: the given bytes, then zeros.
SimReport Report(std::initializer_list<uint8_t> bytes) {
    SimReport r{};
    std::copy(bytes.begin(), bytes.end(), r.begin());
    return r;
}

// A report payload: a marker, the given message bytes, then zeros.
SimReport Report(uint8_t marker, const std::vector<uint8_t>& message) {
    // The message may have at most one byte less than the report, since the marker takes the first
    // place; std::copy does not check this.
    SimReport r{};
    r[0] = marker;
    std::copy(message.begin(), message.end(), r.begin() + 1);
    return r;
}

// The values repeat only after 251 bytes, which no report boundary lines up with, so a report sent
// twice or out of order shows up. With the default seed they run from 1 to 251 (i = 0 gives 1, i =
// 1 gives 8, i = 36 gives 252 % 251 + 1 = 2), so a data byte is never mistaken for zero padding.
std::vector<uint8_t> Pattern(size_t n, uint8_t seed = 1) {
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(seed + i * 7 % 251);
    return v;
}

std::vector<uint8_t> Concat(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Keeps a copy of each report the link sends. The mutex is needed because delayed and paced
// reports can arrive while the test's own thread is reading the list.
class RecordingTransport : public SimTransport {
public:
    void SendReport(const uint8_t* payload) override {
        SimReport r;
        // Copied at once, so the record does not depend on how long the link keeps its buffer. The
        // payload must hold a full report.
        std::memcpy(r.data(), payload, r.size());
        std::lock_guard lock(m_mutex);
        m_sent.push_back(r);
    }
    void Disconnect() override {
        std::lock_guard lock(m_mutex);
        // A count rather than a flag, so that a test can tell one disconnect from a repeated one.
        ++m_disconnects;
    }
    // Returns a copy made under the lock; the caller can compare it while further reports arrive.
    std::vector<SimReport> Sent() {
        std::lock_guard lock(m_mutex);
        return m_sent;
    }
    void Clear() {
        std::lock_guard lock(m_mutex);
        m_sent.clear();
    }
    int Disconnects() {
        std::lock_guard lock(m_mutex);
        return m_disconnects;
    }

private:
    std::mutex m_mutex;
    std::vector<SimReport> m_sent;
    int m_disconnects = 0;
};

// Lets a test give the device's behaviour as a lambda. The function fills in the answer, and its
// result is passed on to the link unchanged.
class FunctionHandler : public SimCommandHandler {
public:
    using Function = std::function<bool(SimLink&, const SimRequest&, SimAnswer&)>;
    explicit FunctionHandler(Function f) : m_f(std::move(f)) {}
    bool Handle(SimLink& l, const SimRequest& r, SimAnswer& a) override { return m_f(l, r, a); }

private:
    Function m_f;
};

class SimLinkTest : public ::testing::Test {
protected:
    void SetUp() override { m_sim.AttachTransport(&m_transport); }

    // The result tells whether the write went through, not whether the report made sense: a report
    // with a framing error still returns true, while a failed write or a vanished device returns
    // false.
    bool Receive(const SimReport& r) { return m_sim.ReceiveReport(r.data(), r.size()); }
    // A get request for a code, in one report.
    bool Get(uint8_t code) {
        // After the marker 0x80 comes the 8-byte header: type 2, the code with its low byte first,
        // and a data length of zero in the last two bytes.
        return Receive(Report({0x80, 0x02, code, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}));
    }

    // Declared before the link because the link is given its address: members are destroyed in
    // reverse order, so the transport outlives the link.
    RecordingTransport m_transport;
    SimLink m_sim;
};

struct DecodeCase {
    const char* name;
    std::vector<SimReport> reports;
    std::optional<SimRecordedRequest> request;  // none: no request completes
    uint64_t framingErrors;
};

TEST_F(SimLinkTest, DecodesRequestsByTheLengthInTheirHeader) {
    // Type 0, code 0x1234 and, in the last two bytes, length 0x0038 = 56. Header and data make 64
    // bytes, one more than the 63 that fit behind a marker, so this is the smallest request that
    // needs a second report.
    const std::vector<uint8_t> header56 = {0x00, 0x34, 0x12, 0x05, 0x09, 0x00, 0x38, 0x00};
    const std::vector<uint8_t> data56 = Pattern(56);
    // The 8 header bytes and 55 data bytes fill the first report exactly; data56[55] is left for
    // the next one.
    const std::vector<uint8_t> first56 = Concat(header56, {data56.begin(), data56.begin() + 55});
    // Length 0x00C8 = 200, so 208 message bytes in all: one report can only be its beginning.
    const std::vector<uint8_t> header200 = {0x00, 0x34, 0x12, 0x00, 0x00, 0x00, 0xC8, 0x00};
    // Marker 0x80 opens a request, 0x81 continues it and 0x82 ends it. A fresh 0x80 drops an
    // unfinished request without counting an error. A stray byte behind a finished request is
    // counted as an error, yet the request itself is still delivered.
    const DecodeCase cases[] = {
        {"get in one first report",
         {Report({0x80, 0x02, 0x06, 0x00, 0x21, 0x07, 0x00, 0x00, 0x00})},
         SimRecordedRequest{0x02, 0x0006, 0x21, 0x07, 0x00, {}},
         0},
        {"set with three data bytes",
         {Report({0x80, 0x00, 0x34, 0x12, 0x05, 0x00, 0x00, 0x03, 0x00, 0xAA, 0xBB, 0xCC})},
         SimRecordedRequest{0x00, 0x1234, 0x05, 0x00, 0x00, {0xAA, 0xBB, 0xCC}},
         0},
        {"64 bytes: first and last",
         {Report(0x80, first56), Report(0x82, {data56[55]})},
         SimRecordedRequest{0x00, 0x1234, 0x05, 0x09, 0x00, data56},
         0},
        {"a new first report starts over",
         {Report(0x80, header200), Report({0x80, 0x02, 0x06, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00})},
         SimRecordedRequest{0x02, 0x0006, 0x00, 0x00, 0x00, {}},
         0},
        {"middle report without a first", {Report({0x81, 0x02, 0x06})}, std::nullopt, 1},
        {"last report without a first", {Report({0x82, 0x02, 0x06})}, std::nullopt, 1},
        {"request ends on a middle report",
         {Report(0x80, first56), Report(0x81, {data56[55]})},
         std::nullopt,
         1},
        {"last report before the end",
         {Report(0x80, header200), Report(0x82, {})},
         std::nullopt,
         1},
        {"non-zero byte after the end",
         {Report({0x80, 0x02, 0x06, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x55})},
         SimRecordedRequest{0x02, 0x0006, 0x00, 0x00, 0x00, {}},
         1},
    };
    for (const DecodeCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The error count is compared with each case's own number, so the errors of the case
        // before must be gone.
        m_sim.ClearLog();
        // Reports are decoded inside the call, so the log can be read right after the loop without
        // waiting.
        for (const SimReport& r : c.reports) EXPECT_TRUE(Receive(r));
        const std::vector<SimRecordedRequest> requests = m_sim.Requests();
        EXPECT_EQ(m_sim.FramingErrors(), c.framingErrors) << m_sim.LastFramingError();
        if (!c.request) {
            EXPECT_TRUE(requests.empty());
            continue;
        }
        // Stops the test here on a wrong count, because the lines below index the first request.
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_EQ(requests[0].type, c.request->type);
        EXPECT_EQ(requests[0].code, c.request->code);
        EXPECT_EQ(requests[0].value, c.request->value);
        EXPECT_EQ(requests[0].target, c.request->target);
        EXPECT_EQ(requests[0].data, c.request->data);
    }
}

TEST_F(SimLinkTest, DefaultHandlerAcknowledgesSetsAndRepliesToGets) {
    EXPECT_TRUE(Receive(Report({0x80, 0x00, 0x01, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00})));
    EXPECT_TRUE(Receive(Report({0x80, 0x02, 0x06, 0x00, 0x21, 0x00, 0x00, 0x00, 0x00})));
    // Type 7 is neither a set nor a get and gets no answer, which is why three requests lead to
    // two expected reports. The answer type is the request type plus one (0 to 1, 2 to 3), and the
    // value byte of the answer stays zero whatever the request carried.
    EXPECT_TRUE(Receive(Report({0x80, 0x07, 0x06, 0x00, 0x21, 0x00, 0x00, 0x00, 0x00})));
    const std::vector<SimReport> expected = {
        Report({0x83, 0x01, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}),
        Report({0x83, 0x03, 0x06, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}),
    };
    EXPECT_EQ(m_transport.Sent(), expected);
}

// A row of equal reports in an expected message, so that fifteen full middle reports can be
// written as one entry.
struct ReportRun {
    uint8_t marker;
    size_t bytes;  // message bytes in each report; zeros after them
    size_t times = 1;
};

// Checks that reports are the runs and that their message bytes are message.
void ExpectFraming(const std::vector<SimReport>& reports, const std::vector<ReportRun>& runs,
                   const std::vector<uint8_t>& message) {
    // index walks through the reports and offset through the message, and both move on by one run
    // at a time. The asserts keep either from running past its end; they leave only this function,
    // and the calling test goes on.
    size_t index = 0;
    size_t offset = 0;
    for (const ReportRun& run : runs) {
        for (size_t t = 0; t < run.times; ++t, ++index) {
            ASSERT_LT(index, reports.size());
            const SimReport& r = reports[index];
            EXPECT_EQ(r[0], run.marker) << "report " << index;
            ASSERT_LE(offset + run.bytes, message.size());
            EXPECT_TRUE(std::equal(message.begin() + offset, message.begin() + offset + run.bytes,
                                   r.begin() + 1))
                << "report " << index;
            EXPECT_TRUE(
                std::all_of(r.begin() + 1 + run.bytes, r.end(), [](uint8_t b) { return b == 0; }))
                << "report " << index;
            offset += run.bytes;
        }
    }
    // The two totals catch what the loop cannot see: a surplus report after the last run, and
    // message bytes that no run covered.
    EXPECT_EQ(index, reports.size());
    EXPECT_EQ(offset, message.size());
}

TEST_F(SimLinkTest, AnswersAreCutIntoFirstMiddleAndLastReports) {
    struct Case {
        size_t dataBytes;
        std::vector<uint8_t> header;
        std::vector<ReportRun> runs;
    };
    // The sizes sit around the 63-byte limit. 55 data bytes and the 8-byte header fill one report;
    // 56 leave one byte for a last report. With 1024 the message has 1032 bytes: 63 in the first
    // report, 15 times 63 = 945 in the middle ones and 24 in the last.
    const Case cases[] = {
        {0, {0x03, 0x06, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}, {{0x83, 8}}},
        {55, {0x03, 0x06, 0x00, 0x00, 0x00, 0x00, 0x37, 0x00}, {{0x83, 63}}},
        {56, {0x03, 0x06, 0x00, 0x00, 0x00, 0x00, 0x38, 0x00}, {{0x83, 63}, {0x85, 1}}},
        {1024,
         {0x03, 0x06, 0x00, 0x00, 0x00, 0x00, 0x00, 0x04},
         {{0x83, 63}, {0x84, 63, 15}, {0x85, 24}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dataBytes);
        m_transport.Clear();
        const std::vector<uint8_t> data = Pattern(c.dataBytes);
        // The handler below captures this vector by reference, so the request has to be made
        // within the same pass of the loop.
        m_sim.SetCommandHandler(
            std::make_shared<FunctionHandler>([&](SimLink&, const SimRequest&, SimAnswer& answer) {
                // The handler sets nothing but the data; the type, code and length in the expected
                // header are the link's work.
                answer.data = data;
                return true;
            }));
        EXPECT_TRUE(Get(0x06));
        ExpectFraming(m_transport.Sent(), c.runs, Concat(c.header, data));
    }
}

TEST_F(SimLinkTest, NotificationsNoticesAndDataMessagesAreLaidOutAsTheHostReadsThem) {
    const std::vector<uint8_t> data60 = Pattern(60);
    const std::vector<uint8_t> data61 = Pattern(61);
    struct Case {
        const char* name;
        std::function<void(SimLink&)> send;
        std::vector<ReportRun> runs;
        std::vector<uint8_t> message;
    };
    // Byte order differs by message. Kind 3 sends 258 = 0x0102 as 01 02, high byte first, whereas
    // the completion notice sends 0x0D0B as 0B 0D. A data message starts with a two-byte length,
    // low byte first, that counts the 0x42 byte too: 60 bytes give L = 61 = 0x3D and fill the 63
    // places exactly, and 61 bytes push one into a second report.
    const Case cases[] = {
        {"kind 3 is big-endian",
         [](SimLink& s) { s.SendNotification(3, 258); },
         {{0x90, 3}},
         {0x03, 0x01, 0x02}},
        {"kind 2 in one byte",
         [](SimLink& s) { s.SendNotification(2, 127); },
         {{0x90, 2}},
         {0x02, 0x7F}},
        {"completion notice",
         [](SimLink& s) { s.SendCompletionNotice(0x0D0B, 0, 0); },
         {{0x90, 8}},
         {0x04, 0x0B, 0x0D, 0x00, 0x00, 0x00, 0x00, 0x00}},
        {"data message of L = 61 in one report",
         [&](SimLink& s) { s.SendDataMessage(0x42, data60.data(), data60.size()); },
         {{0xA0, 63}},
         Concat({0x3D, 0x00, 0x42}, data60)},
        {"data message of L = 62 in two",
         [&](SimLink& s) { s.SendDataMessage(0x42, data61.data(), data61.size()); },
         {{0xA0, 63}, {0xA2, 1}},
         Concat({0x3E, 0x00, 0x42}, data61)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_transport.Clear();
        c.send(m_sim);
        ExpectFraming(m_transport.Sent(), c.runs, c.message);
    }
}

// The header of each answer the link carried, or nullopt where a request got none.
struct AnswerHead {
    uint8_t type;
    uint16_t code;
    uint8_t status;
    uint16_t dataLength;
    // Needed to compare whole vectors of optional heads with a single EXPECT_EQ.
    bool operator==(const AnswerHead&) const = default;
};

TEST_F(SimLinkTest, AnswerFaultsApplyToTheAnswersTheirScopeNames) {
    using Heads = std::vector<std::optional<AnswerHead>>;
    const AnswerHead reply6{0x03, 0x0006, 0x00, 0};
    const AnswerHead reply7{0x03, 0x0007, 0x00, 0};
    struct Case {
        const char* name;
        std::function<void(SimLink&)> fault;
        std::vector<uint8_t> codes;  // one get request each
        Heads answers;
    };
    // A scope counts only the answers it matches. With ForCode(7).After(2).Times(1) and the codes
    // 7, 6, 7, 7, 7, the 6 is not counted, the first two 7s pass, the third is dropped and the
    // fourth is answered again. Next(2) takes the next two answers whatever their codes. A fault
    // set without a scope stays in force for every answer.
    const Case cases[] = {
        {"drop the next answer",
         [](SimLink& s) { s.DropNextAnswer(); },
         {6, 6},
         {std::nullopt, reply6}},
        {"drop every answer",
         [](SimLink& s) { s.DropAnswers(); },
         {6, 7, 6},
         {std::nullopt, std::nullopt, std::nullopt}},
        {"drop one code's answers",
         [](SimLink& s) { s.DropAnswers(SimScope::ForCode(7)); },
         {6, 7, 6, 7},
         {reply6, std::nullopt, reply6, std::nullopt}},
        {"drop the third answer to a code",
         [](SimLink& s) { s.DropAnswers(SimScope::ForCode(7).After(2).Times(1)); },
         {7, 6, 7, 7, 7},
         {reply7, reply6, reply7, std::nullopt, reply7}},
        {"status for the next answer",
         [](SimLink& s) { s.AnswerWithStatus(1, SimScope::Next()); },
         {6, 6},
         {AnswerHead{0x03, 0x0006, 0x01, 0}, reply6}},
        {"status 0xFE",
         [](SimLink& s) { s.AnswerWithStatus(0xFE); },
         {6},
         {AnswerHead{0x03, 0x0006, 0xFE, 0}}},
        {"type", [](SimLink& s) { s.AnswerWithType(1); }, {6}, {AnswerHead{0x01, 0x0006, 0x00, 0}}},
        {"code",
         [](SimLink& s) { s.AnswerWithCode(0x0099, SimScope::Next(2)); },
         {6, 7, 7},
         {AnswerHead{0x03, 0x0099, 0x00, 0}, AnswerHead{0x03, 0x0099, 0x00, 0}, reply7}},
        {"data length",
         [](SimLink& s) { s.AnswerWithDataLength(15); },
         {6},
         {AnswerHead{0x03, 0x0006, 0x00, 15}}},
        {"cleared",
         [](SimLink& s) {
             s.DropAnswers();
             s.ClearFaults();
         },
         {6},
         {reply6}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Faults without a limit would otherwise carry over from the case before.
        m_sim.ClearFaults();
        c.fault(m_sim);
        Heads answers;
        for (uint8_t code : c.codes) {
            // Cleared for each request, so an empty list means that this very request got no
            // answer.
            m_transport.Clear();
            EXPECT_TRUE(Get(code));
            const std::vector<SimReport> sent = m_transport.Sent();
            if (sent.empty()) {
                answers.push_back(std::nullopt);
                continue;
            }
            ASSERT_EQ(sent.size(), 1u);
            const SimReport& r = sent[0];
            EXPECT_EQ(r[0], 0x83);
            // The marker shifts the header by one, so header byte n is r[n + 1]: type in r[1],
            // code in r[2] and r[3], status in r[5], data length in r[7] and r[8], both numbers
            // low byte first.
            answers.push_back(AnswerHead{r[1], static_cast<uint16_t>(r[2] | r[3] << 8), r[5],
                                         static_cast<uint16_t>(r[7] | r[8] << 8)});
        }
        EXPECT_EQ(answers, c.answers);
    }
}

TEST_F(SimLinkTest, HeldAnswerGoesOutWhenReleased) {
    m_sim.HoldAnswers(SimScope::Next());
    EXPECT_TRUE(Get(0x06));
    // Holding affects only the answer: the request has already been taken in and counted.
    EXPECT_EQ(m_sim.RequestCount(), 1u);
    EXPECT_TRUE(m_transport.Sent().empty());
    m_sim.ReleaseHeldAnswers();
    EXPECT_EQ(m_transport.Sent(), std::vector<SimReport>{Report({0x83, 0x03, 0x06})});
}

TEST_F(SimLinkTest, DelayedAnswerComesFromTheTimerThread) {
    m_sim.DelayAnswers(1000, SimScope::Next());
    EXPECT_TRUE(Get(0x06));
    // Get has returned but the answer is still pending; the list may be compared only after the
    // wait below.
    EXPECT_TRUE(m_transport.Sent().empty());
    EXPECT_TRUE(m_sim.WaitUntilSent(10000));
    EXPECT_EQ(m_transport.Sent(), std::vector<SimReport>{Report({0x83, 0x03, 0x06})});
}

TEST_F(SimLinkTest, PacedReportsKeepTheirOrder) {
    m_sim.PaceReports(200);
    EXPECT_TRUE(Get(0x06));
    // Sent between two requests to show that answers and notifications wait in one order. A
    // notification overtaking a paced answer would swap the first two reports.
    m_sim.SendNotification(2, 5);
    EXPECT_TRUE(Get(0x07));
    EXPECT_TRUE(m_sim.WaitUntilSent(10000));
    const std::vector<SimReport> expected = {Report({0x83, 0x03, 0x06}), Report({0x90, 0x02, 0x05}),
                                             Report({0x83, 0x03, 0x07})};
    EXPECT_EQ(m_transport.Sent(), expected);
}

TEST_F(SimLinkTest, FailedWritesAreNeverSeenByTheDevice) {
    // With 1 as the argument the first write passes, the second fails and the third passes again.
    // The failed one counts as attempted but leaves neither a report nor a request in the device's
    // log.
    m_sim.FailWrites(1);
    EXPECT_TRUE(Get(0x06));
    EXPECT_FALSE(Get(0x07));
    EXPECT_TRUE(Get(0x08));
    EXPECT_EQ(m_sim.WritesAttempted(), 3u);
    const std::vector<SimRecordedRequest> requests = m_sim.Requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].code, 0x0006);
    EXPECT_EQ(requests[1].code, 0x0008);
    EXPECT_EQ(m_sim.ReceivedReports().size(), 2u);
}

TEST_F(SimLinkTest, VanishesAfterTheGivenReportsWithoutAnsweringTheLast) {
    m_sim.VanishAfterReports(2);
    EXPECT_TRUE(Get(0x06));
    // This second report is still accepted, so the write succeeds, but the device is gone before
    // it handles it: no answer follows and the request count stays at 1. Only the next write
    // fails.
    EXPECT_TRUE(Get(0x07));
    EXPECT_FALSE(Get(0x08));
    EXPECT_FALSE(m_sim.IsPresent());
    EXPECT_EQ(m_transport.Disconnects(), 1);
    // Sent after the device has left, so nothing may reach the transport.
    m_sim.SendNotification(2, 1);
    EXPECT_EQ(m_transport.Sent(), std::vector<SimReport>{Report({0x83, 0x03, 0x06})});
    EXPECT_EQ(m_sim.RequestCount(), 1u);
}

TEST_F(SimLinkTest, HandlerMaySendBeforeItsAnswer) {
    m_sim.SetCommandHandler(std::make_shared<FunctionHandler>(
        [](SimLink& link, const SimRequest& request, SimAnswer& answer) {
            // Sent from within the handler, hence before the answer, which goes out only once the
            // handler has returned.
            link.SendCompletionNotice(request.code);
            answer.value = 0x11;
            return true;
        }));
    EXPECT_TRUE(Get(0x06));
    const std::vector<SimReport> expected = {Report({0x90, 0x04, 0x06}),
                                             Report({0x83, 0x03, 0x06, 0x00, 0x11})};
    EXPECT_EQ(m_transport.Sent(), expected);
}

}  // namespace
}  // namespace orvane
