#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

#include "protocol/MessageLayout.h"
#include "protocol/ProtocolEngine.h"
#include "protocol/ResultCodes.h"
#include "protocol/Timeouts.h"
#include "tests/support/CallbackRecorder.h"
#include "tests/support/SimFixture.h"
#include "tests/support/WaitUntil.h"

namespace orvane {
namespace {

using namespace std::chrono_literals;

class TransactTest : public SimFixture {
protected:
    // A get request of n bytes in the request buffer: a header whose data length
    // makes the request n bytes long (n >= 8), then data bytes that are never 0.
    void BuildRequest(uint32_t n, uint8_t code = 0x06) {
        uint8_t* r = m_engine->m_requestBuffer.data();
        const uint8_t header[8] = {0x02, code, 0x00, 0x5A, 0x3C, 0x00, 0x00, 0x00};
        std::copy(header, header + 8, r);
        if (n >= 8) {
            r[6] = static_cast<uint8_t>((n - 8) & 0xFF);
            r[7] = static_cast<uint8_t>((n - 8) >> 8);
        }
        for (uint32_t i = 8; i < n; ++i) r[i] = static_cast<uint8_t>(1 + i * 7 % 251);
    }

    // Waits until the device has decoded count requests.
    bool WaitForRequests(size_t count) {
        return test::WaitUntil([&] { return m_sim->RequestCount() >= count; });
    }
};

struct ReportRun {
    uint8_t marker;
    uint32_t bytes;  // message bytes in each report; zeros after them
    uint32_t times = 1;
};

struct FramingCase {
    uint32_t length;
    std::vector<ReportRun> reports;
};

// Longest first: each request goes out through a report buffer that the longer
// request before it filled, so the zeros after a message's end are checked too.
const FramingCase FRAMING[] = {
    {4110, {{0x80, 63}, {0x81, 63, 64}, {0x82, 15}}},
    {189, {{0x80, 63}, {0x81, 63}, {0x82, 63}}},
    {127, {{0x80, 63}, {0x81, 63}, {0x82, 1}}},
    {126, {{0x80, 63}, {0x82, 63}}},
    {64, {{0x80, 63}, {0x82, 1}}},
    {63, {{0x80, 63}}},
    {8, {{0x80, 8}}},
    {1, {{0x80, 1}}},
};

TEST_F(TransactTest, CutsRequestsIntoReportsOf63MessageBytes) {
    for (const FramingCase& c : FRAMING) {
        SCOPED_TRACE(c.length);
        m_sim->ClearLog();
        BuildRequest(c.length);
        EXPECT_EQ(Transact(c.length), ERR_OK);

        const std::vector<SimReport> reports = m_sim->ReceivedReports();
        const uint8_t* request = m_engine->m_requestBuffer.data();
        size_t index = 0;
        uint32_t offset = 0;
        for (const ReportRun& run : c.reports) {
            for (uint32_t t = 0; t < run.times; ++t, ++index) {
                ASSERT_LT(index, reports.size());
                const SimReport& r = reports[index];
                EXPECT_EQ(r[0], run.marker) << "report " << index;
                EXPECT_TRUE(std::equal(r.begin() + 1, r.begin() + 1 + run.bytes, request + offset))
                    << "report " << index;
                EXPECT_TRUE(std::all_of(r.begin() + 1 + run.bytes, r.end(),
                                        [](uint8_t b) { return b == 0; }))
                    << "report " << index;
                offset += run.bytes;
            }
        }
        EXPECT_EQ(index, reports.size());
        EXPECT_EQ(offset, c.length);
        EXPECT_EQ(m_sim->FramingErrors(), 0u) << m_sim->LastFramingError();
    }
}

TEST_F(TransactTest, FailedWriteEndsTheRequestAndTheNextStartsAfresh) {
    BuildRequest(189);
    m_sim->FailWrites(1);
    EXPECT_EQ(Transact(189), ERR_TIMEOUT);
    EXPECT_EQ(m_sim->WritesAttempted(), 2u);
    ASSERT_EQ(m_sim->ReceivedReports().size(), 1u);
    EXPECT_EQ(m_sim->ReceivedReports()[0][0], 0x80);
    EXPECT_EQ(m_sim->RequestCount(), 0u);
    // A refused write is one failed request; the device is still there.
    EXPECT_EQ(m_engine->m_stop.load(), 0);

    BuildRequest(8);
    EXPECT_EQ(Transact(8), ERR_OK);
    EXPECT_EQ(m_sim->RequestCount(), 1u);
    EXPECT_EQ(m_sim->FramingErrors(), 0u);
}

TEST_F(TransactTest, EmptyRequestWritesNothing) {
    EXPECT_EQ(Transact(0), ERR_EMPTY_REQUEST);
    EXPECT_EQ(m_sim->WritesAttempted(), 0u);
}

TEST_F(TransactTest, StatusByteDecidesBetweenSuccessAndDeviceStatus) {
    struct Case {
        uint8_t status;
        int32_t result;
    };
    const Case cases[] = {{0x00, ERR_OK},
                          {0xFE, ERR_OK},
                          {0x01, ERR_DEVICE_STATUS},
                          {0x02, ERR_DEVICE_STATUS},
                          {0xFF, ERR_DEVICE_STATUS}};
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.status));
        m_sim->AnswerWithStatus(c.status, SimScope::Next());
        BuildRequest(8);
        EXPECT_EQ(Transact(8), c.result);
        // The answer stays for the handler to look at, whatever the result.
        const std::vector<uint8_t> expected = {0x03, 0x06, 0x00, 0x00, c.status, 0x00, 0x00, 0x00};
        EXPECT_TRUE(
            std::equal(expected.begin(), expected.end(), m_engine->m_responseBuffer.begin()));
    }
}

TEST_F(TransactTest, NoAnswerTimesOut) {
    m_sim->DropAnswers();
    BuildRequest(8);
    EXPECT_EQ(Transact(8, 50), ERR_TIMEOUT);
    // The test cap shortens a command's own time-out.
    SetAnswerTimeoutCapForTesting(250);
    EXPECT_EQ(Transact(8, COMMAND_TIMEOUT_MS), ERR_TIMEOUT);
}

TEST_F(TransactTest, UnplugWhileWaitingStopsAtOnceAndLaterTransactionsTimeOut) {
    m_sim->DropAnswers();
    std::thread unplugger([this] {
        if (WaitForRequests(1)) m_adapter->Unplug();
    });
    BuildRequest(8);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(Transact(8, 30000), ERR_STOPPED);
    // Well before the 30 s the answer could have taken.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 15s);
    unplugger.join();

    EXPECT_EQ(Transact(8, 100), ERR_TIMEOUT);
}

TEST_F(TransactTest, AnswerSentJustBeforeTheDeviceLeavesStillCounts) {
    // As the mode switch does: acknowledge, then drop off the bus at once.
    OnRequest([this](SimLink& device, const SimRequest&, SimAnswer&) {
        const uint8_t ack[64] = {0x83, 0x01, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
        device.SendRawReport(ack);
        m_adapter->Unplug();
        return false;
    });
    const uint8_t request[8] = {0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
    std::copy(request, request + 8, m_engine->m_requestBuffer.data());
    EXPECT_EQ(Transact(8), ERR_OK);
    EXPECT_EQ(m_engine->m_responseBuffer[0], 0x01);
    // The reader has ended meanwhile: the next request finds nobody to answer.
    EXPECT_EQ(Transact(8, 100), ERR_TIMEOUT);
}

TEST_F(TransactTest, DeviceVanishingMidRequestFailsTheWrite) {
    m_sim->VanishAfterReports(30);
    BuildRequest(4110);
    EXPECT_EQ(Transact(4110), ERR_TIMEOUT);
    // The 31st write finds the device gone; nothing after it is tried.
    EXPECT_EQ(m_sim->ReceivedReports().size(), 30u);
    EXPECT_EQ(m_sim->WritesAttempted(), 30u);
    // Gone for good: the engine stops at once, before its reader need notice.
    EXPECT_EQ(m_engine->m_stop.load(), 1);
}

TEST_F(TransactTest, LateAnswerIsTakenByTheNextTransactionWhileItWaits) {
    m_sim->HoldAnswers(SimScope::Next());
    BuildRequest(8, 0x06);
    EXPECT_EQ(Transact(8, 20), ERR_TIMEOUT);

    // The second request goes unanswered; the first one's answer arrives while it waits.
    m_sim->DropAnswers(SimScope::Next());
    std::thread releaser([this] {
        if (WaitForRequests(2)) m_sim->ReleaseHeldAnswers();
    });
    BuildRequest(8, 0x07);
    EXPECT_EQ(Transact(8, 10000), ERR_OK);
    releaser.join();
    EXPECT_EQ(m_engine->m_responseBuffer[1], 0x06);
}

TEST_F(TransactTest, AnswerCompletedBeforeTheTransactionBeganIsNotTaken) {
    m_engine->m_notifyCallback.store(&CallbackRecorder::OnNotify);
    CallbackRecorder::Instance().Clear();
    m_sim->HoldAnswers(SimScope::Next());
    BuildRequest(8, 0x06);
    EXPECT_EQ(Transact(8, 20), ERR_TIMEOUT);
    m_sim->ReleaseHeldAnswers();
    // Once the notification is through, the reader has handled the answer before it.
    m_sim->SendNotification(1, 0xB7);
    ASSERT_TRUE(CallbackRecorder::Instance().WaitForNotification({1, 0xB7}));

    m_sim->DropAnswers(SimScope::Next());
    BuildRequest(8, 0x07);
    EXPECT_EQ(Transact(8, 50), ERR_TIMEOUT);
}

TEST_F(TransactTest, FurtherAnswerLeavesTheHandlersAnswerAlone) {
    m_engine->m_notifyCallback.store(&CallbackRecorder::OnNotify);
    CallbackRecorder::Instance().Clear();
    // The device answers twice; the second must not overwrite the first while the
    // handler reads it (ThreadSanitizer would see the race).
    OnRequest([](SimLink& device, const SimRequest&, SimAnswer&) {
        SimReport first{0x83, 0x03, 0x06, 0x00, 0x11};
        SimReport second{0x83, 0x03, 0x06, 0x00, 0x22};
        device.SendRawReport(first.data());
        device.SendRawReport(second.data());
        device.SendNotification(1, 0xB7);
        return false;
    });
    BuildRequest(8);
    EXPECT_EQ(Transact(8), ERR_OK);
    // Keep reading the answer until the reader has handled everything after it.
    do {
        ASSERT_EQ(m_engine->m_responseBuffer[3], 0x11);
    } while (!CallbackRecorder::Instance().WaitForNotification({1, 0xB7}, 0));
    EXPECT_EQ(m_engine->m_responseBuffer[3], 0x11);
}

// ---- a stop from another thread, as the tool's second Ctrl-C gives one --------------

// Longer than the test may run: only the stop can end the wait.
constexpr int32_t ANSWER_WAIT_BEYOND_THE_TEST_MS = 3600 * 1000;

TEST_F(TransactTest, StopWhileWaitingForTheAnswerEndsTheWaitWithStopped) {
    SetAnswerTimeoutFloorForTesting(ANSWER_WAIT_BEYOND_THE_TEST_MS);
    m_sim->DropAnswers();
    std::thread stopper([this] {
        EXPECT_TRUE(WaitForRequests(1));
        m_engine->Stop();
    });
    BuildRequest(8);
    EXPECT_EQ(Transact(8), ERR_STOPPED);
    stopper.join();
    EXPECT_EQ(m_sim->WritesAttempted(), 1u);
}

// Takes every report in the device's place and stops the engine as the tenth arrives.
class StopAtReport : public SimReportResponder {
public:
    StopAtReport(ProtocolEngine& engine, uint32_t report) : m_engine(engine), m_report(report) {}
    bool OnReport(SimLink&, const uint8_t*) override {
        if (++m_seen == m_report) m_engine.Stop();
        return true;
    }

private:
    ProtocolEngine& m_engine;
    const uint32_t m_report;
    uint32_t m_seen = 0;
};

TEST_F(TransactTest, StopBetweenReportsWritesNotOneMore) {
    m_sim->SetReportResponder(std::make_shared<StopAtReport>(*m_engine, 10));
    BuildRequest(4110);
    EXPECT_EQ(Transact(4110), ERR_STOPPED);
    EXPECT_EQ(m_sim->WritesAttempted(), 10u);
}

// As after the reader's end: the transaction fails as its writes would, but writes nothing.
TEST_F(TransactTest, TransactionOnAStoppedEngineWritesNothing) {
    m_engine->Stop();
    BuildRequest(8);
    EXPECT_EQ(Transact(8), ERR_TIMEOUT);
    EXPECT_EQ(m_sim->WritesAttempted(), 0u);
}

}  // namespace
}  // namespace orvane
