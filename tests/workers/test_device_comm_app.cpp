#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "protocol/ProtocolEngine.h"
#include "protocol/ResultCodes.h"
#include "tests/support/CommAppFixture.h"
#include "tests/support/WaitUntil.h"
#include "workers/CDeviceCommApp.h"

namespace orvane {
namespace {

using namespace std::chrono_literals;

using test::WaitUntil;

TEST(CDeviceCommAppClosed, EveryNumberGivesNoEngine) {
    CDeviceCommApp commApp;
    EXPECT_EQ(commApp.State(), 0);
    EXPECT_EQ(commApp.Ready(), 0);
    EXPECT_FALSE(commApp.HasEngine());
    for (int32_t number : {INT_MIN, -1, 0, 1, 11, 128, 136, 164, 165, INT_MAX}) {
        EXPECT_EQ(commApp.Execute(number), ERR_NO_ENGINE) << number;
    }
    EXPECT_EQ(commApp.Close(), 0);
    EXPECT_EQ(commApp.State(), 0);
}

class CDeviceCommAppTest : public CommAppFixture {
protected:
    // Command 9, which waits up to a minute for its answer, run on a thread of its own as
    // a caller runs it.
    std::thread CommandOnAnotherThread(std::atomic<int32_t>& result) {
        return std::thread([this, &result] {
            auto lock = m_commApp->Lock();
            m_commApp->Params().SetU8(PARAM_VALUE, 3);
            result = m_commApp->Execute(9);
        });
    }
};

TEST_F(CDeviceCommAppTest, NumbersOutsideTheTableRunNoHandler) {
    Params().Fill(0, 0xEE, PARAM_FIELDS_SIZE);
    const auto before = Snapshot();
    for (int32_t number : {165, -1, 166, INT_MIN, INT_MAX}) {
        EXPECT_EQ(Run(number), ERR_UNKNOWN_COMMAND) << number;
    }
    EXPECT_EQ(m_sim->WritesAttempted(), 0u);
    EXPECT_EQ(Snapshot(), before);
    EXPECT_EQ(m_commApp->State(), 1);
    // The engine's lock was given back: another thread can take it.
    bool taken = false;
    std::thread other([&] {
        taken = m_attachedEngine->m_engineLock.try_lock();
        if (taken) m_attachedEngine->m_engineLock.unlock();
    });
    other.join();
    EXPECT_TRUE(taken);
}

TEST_F(CDeviceCommAppTest, FirstAndLastNumbersReachTheirHandlers) {
    ASSERT_EQ(Run(0), 0);

    uint8_t message[16] = {0x02, 0x0A, 0x05, 0x00, 0x00, 0x00, 0x00, 0x00};
    Params().SetPointer<uint8_t*>(PARAM_PASS_MESSAGE, message);
    Params().SetU32(PARAM_PASS_SIZE, sizeof message);
    ASSERT_EQ(Run(164), 0);

    const auto requests = m_sim->Requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].type, 2);
    EXPECT_EQ(requests[0].code, 0x0000);
    EXPECT_EQ(requests[0].data.size(), 3u);
    EXPECT_EQ(requests[1].type, 2);
    EXPECT_EQ(requests[1].code, 0x050A);
    EXPECT_EQ(message[0], 3);  // the reply came back into the caller's message
}

TEST_F(CDeviceCommAppTest, CloseTwiceIsHarmlessAndLeavesReady) {
    EXPECT_EQ(m_commApp->Close(), 0);
    EXPECT_EQ(m_commApp->State(), 0);
    EXPECT_FALSE(m_commApp->HasEngine());
    EXPECT_EQ(m_commApp->Close(), 0);
    EXPECT_EQ(m_commApp->State(), 0);
    EXPECT_EQ(m_commApp->Ready(), 1);  // the connection clears it itself
    EXPECT_EQ(Run(1), ERR_NO_ENGINE);
}

TEST_F(CDeviceCommAppTest, AttachRefusesASecondEngine) {
    auto second = std::make_unique<ProtocolEngine>();
    ProtocolEngine* raw = second.get();
    EXPECT_FALSE(m_commApp->AttachEngine(second));
    EXPECT_EQ(second.get(), raw);
}

TEST_F(CDeviceCommAppTest, CloseWaitsForTheRunningCommand) {
    // Command 9 waits up to a minute; the device keeps its answer until released.
    m_sim->HoldAnswers(SimScope::ForCode(0x0004));
    std::atomic<int32_t> commandResult{1};
    std::thread commanding = CommandOnAnotherThread(commandResult);
    ASSERT_TRUE(WaitUntil([&] { return m_sim->RequestCount() == 1; }));

    std::atomic<bool> closed{false};
    std::thread closing([&] {
        m_commApp->Close();
        closed = true;
    });
    std::this_thread::sleep_for(50ms);
    EXPECT_FALSE(closed.load());

    m_sim->ReleaseHeldAnswers();
    commanding.join();
    closing.join();
    // The command ran to its end on a live engine, and only then was it closed.
    EXPECT_EQ(commandResult.load(), 0);
    EXPECT_EQ(Run(9), ERR_NO_ENGINE);
}

// Stopped from another thread while a command waits for an answer that only the stop can
// end: it ends, and from then on nothing goes out through the front end, on this engine or
// on one attached later (a speakerphone that came back). What went out is counted.
TEST_F(CDeviceCommAppTest, AStopEndsTheWaitingCommandAndRefusesEveryLaterOne) {
    SetAnswerTimeoutFloorForTesting(3600 * 1000);
    m_sim->HoldAnswers(SimScope::ForCode(0x0004));
    EXPECT_EQ(m_commApp->RequestsSent(), 0u);
    std::atomic<int32_t> commandResult{1};
    std::thread commanding = CommandOnAnotherThread(commandResult);
    ASSERT_TRUE(WaitUntil([&] { return m_sim->RequestCount() == 1; }));
    m_commApp->Stop();
    commanding.join();
    EXPECT_EQ(commandResult.load(), ERR_STOPPED);
    EXPECT_EQ(m_commApp->RequestsSent(), 1u);
    const uint64_t writes = m_sim->WritesAttempted();

    EXPECT_EQ(Run(0), ERR_STOPPED);
    m_commApp->Close();
    ASSERT_TRUE(OpenEngine());
    ASSERT_TRUE(m_commApp->AttachEngine(m_engine));
    EXPECT_EQ(Run(0), ERR_STOPPED);
    EXPECT_EQ(m_sim->WritesAttempted(), writes);
    EXPECT_EQ(m_commApp->RequestsSent(), 1u);
    m_sim->ReleaseHeldAnswers();
}

TEST_F(CDeviceCommAppTest, DestructionClosesTheEngineAndItsDevice) {
    const auto device = m_adapter->Interface();
    ASSERT_TRUE(device);
    EXPECT_EQ(device->OpenHandles(), 1);
    m_commApp.reset();  // joins the reader; a running reader would end the process
    EXPECT_EQ(device->OpenHandles(), 0);
}

// Two threads, each holding the lock from its arguments to its results, never see
// each other's command in the shared record.
TEST_F(CDeviceCommAppTest, TwoThreadsRunCommandsSideBySide) {
    const std::vector<std::pair<uint8_t, std::string>> versions = {
        {0x00, "0104"}, {0x21, "1.04"}, {0x20, "0213"}, {0x22, "7"}, {0x01, "12345678"}};
    for (const auto& [selector, text] : versions) m_store->SetVersionText(selector, text);
    constexpr int ROUNDS = 60;
    std::atomic<int> mismatches{0};
    std::atomic<int> failures{0};

    std::thread reader([&] {
        for (int i = 0; i < ROUNDS; ++i) {
            const auto& [selector, text] = versions[i % versions.size()];
            auto lock = m_commApp->Lock();
            CommandParams& params = m_commApp->Params();
            params.SetU32(PARAM_VERSION_SELECTOR, selector);
            if (m_commApp->Execute(11) != 0) {
                ++failures;
                continue;
            }
            char got[17] = {};
            params.CopyOut(PARAM_VERSION_TEXT, reinterpret_cast<uint8_t*>(got), 17);
            if (text != got) ++mismatches;
        }
    });
    std::thread writer([&] {
        for (int i = 0; i < ROUNDS; ++i) {
            auto lock = m_commApp->Lock();
            CommandParams& params = m_commApp->Params();
            const auto word = static_cast<uint16_t>(0x4000 + i);
            params.SetU8(PARAM_VALUE, 1);
            params.SetU16(1, word);
            if (m_commApp->Execute(17) != 0 || m_commApp->Execute(18) != 0) {
                ++failures;
                continue;
            }
            if (params.GetU16(1) != word) ++mismatches;
            (void)m_commApp->Ready();
        }
    });
    reader.join();
    writer.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(mismatches.load(), 0);
}

// What the observer was told, command by command.
struct Observed {
    int32_t number;
    int32_t result;
    uint32_t microseconds;
};
std::mutex g_observedLock;
std::vector<Observed> g_observed;
void ObserveCommand(int32_t number, int32_t result, uint32_t microseconds) {
    std::lock_guard lock(g_observedLock);
    g_observed.push_back({number, result, microseconds});
}

TEST_F(CDeviceCommAppTest, TheObserverSeesEveryCommandWithItsResultAndDuration) {
    g_observed.clear();
    CDeviceCommApp::SetCommandObserver(&ObserveCommand);
    // Command 9 is held for a while, so that its duration is measurable.
    m_sim->DelayAnswers(20, SimScope::ForCode(0x0004));
    EXPECT_EQ(Run(9), 0);
    EXPECT_EQ(Run(165), ERR_UNKNOWN_COMMAND);
    m_sim->AnswerWithStatus(2, SimScope::Next(1));
    EXPECT_EQ(Run(1), ERR_DEVICE_STATUS);
    CDeviceCommApp closed;
    EXPECT_EQ(closed.Execute(11), ERR_NO_ENGINE);
    CDeviceCommApp::SetCommandObserver(nullptr);
    EXPECT_EQ(Run(2), 0);  // no longer observed

    std::lock_guard lock(g_observedLock);
    ASSERT_EQ(g_observed.size(), 4u);
    EXPECT_EQ(g_observed[0].number, 9);
    EXPECT_EQ(g_observed[0].result, 0);
    EXPECT_GE(g_observed[0].microseconds, 20000u);
    EXPECT_EQ(g_observed[1].number, 165);
    EXPECT_EQ(g_observed[1].result, ERR_UNKNOWN_COMMAND);
    EXPECT_EQ(g_observed[2].number, 1);
    EXPECT_EQ(g_observed[2].result, ERR_DEVICE_STATUS);
    EXPECT_EQ(g_observed[3].number, 11);
    EXPECT_EQ(g_observed[3].result, ERR_NO_ENGINE);
}

}  // namespace
}  // namespace orvane
