// Every point of an update against every way it can end there: the speakerphone
// vanishes, falls silent, or answers with an error status, or the update is stopped (the
// tool's second Ctrl-C, the window going away). Each case ends with the code the sequence
// states, exactly one result, the engine closed and no update thread left; a stopped one
// sends nothing after the stop, from any thread, also to the speakerphone coming back in
// update mode; and running the update again, as a new run of the tool, completes it.
//
// No case depends on how fast the machine is: a wait that must end ends because the
// speakerphone is there, one that must run out runs out because the speakerphone is kept
// away until the run has ended, and a stopped update waits on answers that never come
// within the test's life, so that only the stop can end it.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "firmware/FirmFile.h"
#include "protocol/ResultCodes.h"
#include "protocol/Timeouts.h"
#include "sim/SimBusDevice.h"
#include "sim/SimFirmwareReceiver.h"
#include "tests/support/WaitUntil.h"
#include "tools/ImageGen.h"
#include "workers/UpdateSession.h"

using namespace orvane;

namespace {

constexpr uint8_t KIND_CODE_UAMC = 3;
constexpr uint8_t KIND_CODE_FWUP = 2;
constexpr uint16_t CODE_SWITCH = 0x0001;
constexpr uint16_t CODE_VERSION = 0x0006;  // command 11
// Command 11's requests in normal mode before the update: one per component slot.
constexpr uint32_t VERSION_READS = 5;
constexpr uint16_t CODE_BEGIN = 0x0900;
constexpr uint16_t CODE_BLOCK = 0x0901;
constexpr uint16_t CODE_FINISH = 0x0903;
constexpr uint8_t STATUS_ERROR = 2;

// UAMC of 20,000 bytes is written in 5 blocks, FWUP of 9,000 bytes in 3.
constexpr uint32_t UAMC_BLOCKS = 5;

// Longer than any test may run: a wait given this ends only when what it waits for comes.
constexpr int32_t ANSWER_WAIT_BEYOND_THE_TEST_MS = 3600 * 1000;
constexpr uint32_t POLLS_BEYOND_THE_TEST = 1000 * 1000;
constexpr uint32_t SETTLE_STEP_BEYOND_THE_TEST_MS = 3600 * 1000;
// The waits that must run out, because the speakerphone stays away.
constexpr uint32_t POLLS_THAT_RUN_OUT = 20;

enum class Fault { Vanishes, FallsSilent, AnswersWithError, Stopped };
enum class Point {
    Switch,      // command 1 with 0
    Wait,        // for the device back in update mode
    Settling,    // the ten seconds before writing
    Begin,       // of a component
    FirstBlock,  // of a component
    MiddleBlock,
    LastBlock,
    Finish,      // of a component
    SwitchBack,  // command 1 with 1
    // Back in update mode: the owner's thread opens the speakerphone and reads its
    // versions, while the update's waits for it.
    ReadingVersionsAgain,
    // Away after the switch, and back in update mode only after the stop.
    BackAfterTheStop,
};

struct FaultCase {
    const char* name;
    Fault fault;
    Point point;
    int component;  // 0 UAMC, 1 FWUP, for the points of a transfer
    int32_t result;
    // The only other code the sequence allows, where it depends on which thread is first.
    int32_t orResult = 1;
};

// clang-format off
const FaultCase CASES[] = {
    // The switch: a vanished device takes the first attempt down with the reader
    // (ERR_STOPPED); the other three come at once and give the last attempt's code: their
    // writes fail on the engine the device left behind, or, once the connection has heard
    // of the leaving and closed that engine, there is no engine.
    {"VanishAtSwitch", Fault::Vanishes, Point::Switch, 0, ERR_TIMEOUT, ERR_NO_ENGINE},
    {"SilentAtSwitch", Fault::FallsSilent, Point::Switch, 0, ERR_TIMEOUT},
    {"ErrorAtSwitch", Fault::AnswersWithError, Point::Switch, 0, ERR_DEVICE_STATUS},
    // Nothing is asked of the device during the waits: it can only stay away.
    {"VanishDuringTheWait", Fault::Vanishes, Point::Wait, 0, ERR_UPDATE_MODE_TIMEOUT},
    {"VanishWhileSettling", Fault::Vanishes, Point::Settling, 0, ERR_UPDATE_MODE_TIMEOUT},
    {"VanishAtUamcBegin", Fault::Vanishes, Point::Begin, 0, ERR_STOPPED},
    {"SilentAtUamcBegin", Fault::FallsSilent, Point::Begin, 0, ERR_TRANSFER_FAILED},
    {"ErrorAtUamcBegin", Fault::AnswersWithError, Point::Begin, 0, ERR_TRANSFER_FAILED},
    {"VanishAtUamcFirstBlock", Fault::Vanishes, Point::FirstBlock, 0, ERR_STOPPED},
    {"SilentAtUamcFirstBlock", Fault::FallsSilent, Point::FirstBlock, 0, ERR_TRANSFER_FAILED},
    {"ErrorAtUamcFirstBlock", Fault::AnswersWithError, Point::FirstBlock, 0, ERR_TRANSFER_FAILED},
    {"VanishAtUamcMiddleBlock", Fault::Vanishes, Point::MiddleBlock, 0, ERR_STOPPED},
    {"SilentAtUamcMiddleBlock", Fault::FallsSilent, Point::MiddleBlock, 0, ERR_TRANSFER_FAILED},
    {"ErrorAtUamcMiddleBlock", Fault::AnswersWithError, Point::MiddleBlock, 0, ERR_TRANSFER_FAILED},
    {"VanishAtUamcLastBlock", Fault::Vanishes, Point::LastBlock, 0, ERR_STOPPED},
    {"SilentAtUamcLastBlock", Fault::FallsSilent, Point::LastBlock, 0, ERR_TRANSFER_FAILED},
    {"ErrorAtUamcLastBlock", Fault::AnswersWithError, Point::LastBlock, 0, ERR_TRANSFER_FAILED},
    {"VanishAtUamcFinish", Fault::Vanishes, Point::Finish, 0, ERR_STOPPED},
    {"SilentAtUamcFinish", Fault::FallsSilent, Point::Finish, 0, ERR_FINISH_FAILED},
    {"ErrorAtUamcFinish", Fault::AnswersWithError, Point::Finish, 0, ERR_FINISH_FAILED},
    {"VanishAtFwupBegin", Fault::Vanishes, Point::Begin, 1, ERR_STOPPED},
    {"SilentAtFwupBegin", Fault::FallsSilent, Point::Begin, 1, ERR_TRANSFER_FAILED},
    {"ErrorAtFwupBegin", Fault::AnswersWithError, Point::Begin, 1, ERR_TRANSFER_FAILED},
    {"VanishAtFwupFirstBlock", Fault::Vanishes, Point::FirstBlock, 1, ERR_STOPPED},
    {"SilentAtFwupFirstBlock", Fault::FallsSilent, Point::FirstBlock, 1, ERR_TRANSFER_FAILED},
    {"ErrorAtFwupFirstBlock", Fault::AnswersWithError, Point::FirstBlock, 1, ERR_TRANSFER_FAILED},
    {"VanishAtFwupMiddleBlock", Fault::Vanishes, Point::MiddleBlock, 1, ERR_STOPPED},
    {"SilentAtFwupMiddleBlock", Fault::FallsSilent, Point::MiddleBlock, 1, ERR_TRANSFER_FAILED},
    {"ErrorAtFwupMiddleBlock", Fault::AnswersWithError, Point::MiddleBlock, 1, ERR_TRANSFER_FAILED},
    {"VanishAtFwupLastBlock", Fault::Vanishes, Point::LastBlock, 1, ERR_STOPPED},
    {"SilentAtFwupLastBlock", Fault::FallsSilent, Point::LastBlock, 1, ERR_TRANSFER_FAILED},
    {"ErrorAtFwupLastBlock", Fault::AnswersWithError, Point::LastBlock, 1, ERR_TRANSFER_FAILED},
    {"VanishAtFwupFinish", Fault::Vanishes, Point::Finish, 1, ERR_STOPPED},
    {"SilentAtFwupFinish", Fault::FallsSilent, Point::Finish, 1, ERR_FINISH_FAILED},
    {"ErrorAtFwupFinish", Fault::AnswersWithError, Point::Finish, 1, ERR_FINISH_FAILED},
    // Every component is in: the switch back's own result does not count.
    {"VanishAtSwitchBack", Fault::Vanishes, Point::SwitchBack, 0, ERR_OK},
    {"SilentAtSwitchBack", Fault::FallsSilent, Point::SwitchBack, 0, ERR_OK},
    {"ErrorAtSwitchBack", Fault::AnswersWithError, Point::SwitchBack, 0, ERR_OK},
    // Stopped while the sequence waits there: on a request the speakerphone does not
    // answer, for its return, or in the settling.
    {"StopAtSwitch", Fault::Stopped, Point::Switch, 0, ERR_STOPPED},
    {"StopDuringTheWait", Fault::Stopped, Point::Wait, 0, ERR_STOPPED},
    {"StopWhileSettling", Fault::Stopped, Point::Settling, 0, ERR_STOPPED},
    {"StopAtUamcBegin", Fault::Stopped, Point::Begin, 0, ERR_STOPPED},
    {"StopAtUamcFirstBlock", Fault::Stopped, Point::FirstBlock, 0, ERR_STOPPED},
    {"StopAtUamcMiddleBlock", Fault::Stopped, Point::MiddleBlock, 0, ERR_STOPPED},
    {"StopAtUamcLastBlock", Fault::Stopped, Point::LastBlock, 0, ERR_STOPPED},
    {"StopAtUamcFinish", Fault::Stopped, Point::Finish, 0, ERR_STOPPED},
    {"StopAtFwupBegin", Fault::Stopped, Point::Begin, 1, ERR_STOPPED},
    {"StopAtFwupFirstBlock", Fault::Stopped, Point::FirstBlock, 1, ERR_STOPPED},
    {"StopAtFwupMiddleBlock", Fault::Stopped, Point::MiddleBlock, 1, ERR_STOPPED},
    {"StopAtFwupLastBlock", Fault::Stopped, Point::LastBlock, 1, ERR_STOPPED},
    {"StopAtFwupFinish", Fault::Stopped, Point::Finish, 1, ERR_STOPPED},
    // Every component is in: the stop only cuts the wait for the switch back's answer.
    {"StopAtSwitchBack", Fault::Stopped, Point::SwitchBack, 0, ERR_OK},
    // The speakerphone reappearing in update mode, stopped from another thread as the
    // tool's signal thread stops it: the owner's thread waits on a version request then,
    // or is about to open the speakerphone and read its versions.
    {"StopWhileTheReappearedIsRead", Fault::Stopped, Point::ReadingVersionsAgain, 0, ERR_STOPPED},
    {"StopBeforeItReappears", Fault::Stopped, Point::BackAfterTheStop, 0, ERR_STOPPED},
};
// clang-format on

// The request a point stands for, counted from the start of the update.
SimScope ScopeOf(Point point, int component) {
    const uint32_t blocksBefore = component == 0 ? 0 : UAMC_BLOCKS;
    const uint32_t lastBlock = component == 0 ? UAMC_BLOCKS - 1 : 2;
    switch (point) {
        case Point::Switch:
            return SimScope::ForCode(CODE_SWITCH);
        case Point::SwitchBack:
            return SimScope::ForCode(CODE_SWITCH).After(1);
        case Point::Begin:
            return SimScope::ForCode(CODE_BEGIN).After(component);
        case Point::FirstBlock:
            return SimScope::ForCode(CODE_BLOCK).After(blocksBefore);
        case Point::MiddleBlock:
            return SimScope::ForCode(CODE_BLOCK).After(blocksBefore + 1);
        case Point::LastBlock:
            return SimScope::ForCode(CODE_BLOCK).After(blocksBefore + lastBlock);
        case Point::Finish:
            return SimScope::ForCode(CODE_FINISH).After(component);
        case Point::ReadingVersionsAgain:
            return SimScope::ForCode(CODE_VERSION).After(VERSION_READS);
        case Point::Wait:
        case Point::Settling:
        case Point::BackAfterTheStop:
            break;
    }
    return {};
}

bool IsRequest(Point point) {
    return point != Point::Wait && point != Point::Settling && point != Point::BackAfterTheStop;
}

// Stopped on a thread of its own: the owner's may be inside a request, or busy with the
// speakerphone's return.
bool StoppedFromAnotherThread(const FaultCase& c) {
    return c.fault == Fault::Stopped &&
           (c.point == Point::ReadingVersionsAgain || c.point == Point::BackAfterTheStop);
}

// The mode a vanished speakerphone comes back in: update mode once writing had begun
// (and when it was on its way there anyway), normal mode before.
int ModeBackIn(const FaultCase& c) {
    const bool beforeWriting = c.point == Point::Switch || c.point == Point::Settling ||
                               (c.point == Point::Begin && c.component == 0);
    return beforeWriting ? DEVICE_MODE_NORMAL : DEVICE_MODE_UPDATE;
}

// Where the sequence would ask something more of a speakerphone that came back (the
// switch's further attempts) or must find it gone (the waits), it stays away until the
// run has ended. Elsewhere it comes back by itself, as after a power loss.
bool KeptAway(const FaultCase& c) {
    if (c.point == Point::Wait) return c.fault == Fault::Vanishes || c.fault == Fault::Stopped;
    if (c.point == Point::BackAfterTheStop) return true;
    return c.fault == Fault::Vanishes && (c.point == Point::Switch || c.point == Point::Settling);
}

// Vanishes while the sequence settles, on the update thread as the settling reports its
// first step, and lets the settling go on only once the watcher has seen it go: so the
// wait after the settling finds it gone, as the ten seconds of a real settling make sure.
class VanishWhileSettling : public MessageTarget {
public:
    explicit VanishWhileSettling(SimLink& link) : m_link(link) {}
    bool Post(uint32_t message, intptr_t, intptr_t) override {
        if (message == WM_APP_PROGRESS && !m_fired.exchange(true)) {
            m_link.Vanish();
            m_seen.store(test::WaitUntil([] { return g_deviceMode.load() == DEVICE_MODE_ABSENT; },
                                         std::chrono::minutes(1)));
        }
        return true;
    }
    bool Fired() const { return m_fired.load(); }
    bool Seen() const { return m_seen.load(); }

private:
    SimLink& m_link;
    std::atomic<bool> m_fired{false};
    std::atomic<bool> m_seen{false};
};

class UpdateFaultTest : public ::testing::TestWithParam<FaultCase>, public UpdateListener {
protected:
    void SetUp() override {
        const FaultCase& c = GetParam();
        if (c.fault == Fault::Stopped) {
            // Only the stop can end the wait for an answer: one it misses hangs the test.
            SetAnswerTimeoutFloorForTesting(ANSWER_WAIT_BEYOND_THE_TEST_MS);
        } else {
            // Only the faulty answers are late here; the cap keeps retries short.
            SetAnswerTimeoutCapForTesting(250);
        }
        SimSpeakerphone::Options options;
        options.restartMs = 30;
        m_sim = std::make_unique<SimBusDevice>(options);
        if (!KeptAway(c)) m_sim->Speakerphone().ReturnAfterPowerLoss(50);
    }
    void TearDown() override {
        SetAnswerTimeoutCapForTesting(0);
        SetAnswerTimeoutFloorForTesting(0);
    }

    // Short steps; the first wait ends when the speakerphone is back, however long that
    // takes, unless the case keeps it away for good.
    static void Quick(UpdateSession& session, const FaultCase* c = nullptr) {
        SessionTimings& t = session.Timings();
        t.watchIntervalMs = 5;
        t.sequence.pollIntervalMs = 5;
        t.sequence.settleStepMs = 1;
        t.sequence.firstWaitPolls = POLLS_BEYOND_THE_TEST;
        t.returnWaitMs = 5000;
        if (c == nullptr) return;
        if (c->fault == Fault::Vanishes && c->point == Point::Wait) {
            t.sequence.firstWaitPolls = POLLS_THAT_RUN_OUT;
        }
        if (c->fault == Fault::Stopped && c->point == Point::Settling) {
            t.sequence.settleStepMs = SETTLE_STEP_BEYOND_THE_TEST_MS;
        }
    }

    // The stop of the cases that make it from another thread, as the tool's signal thread
    // does: once the owner's thread waits on the reappeared speakerphone's first version
    // request, or once the speakerphone has gone after the switch, which then brings it
    // back in update mode. Nothing is written meanwhile: the owner's thread and the
    // update's both wait on the speakerphone.
    void StopFromAnotherThread(UpdateSession& session, const FaultCase& c) {
        const bool there = test::WaitUntil(
            [&] {
                if (c.point == Point::ReadingVersionsAgain) return AtStopPoint(c);
                SimSpeakerphone& device = m_sim->Speakerphone();
                return device.ModeSwitches() >= 1 && device.WaitUntilSettled(0) &&
                       device.Mode() == 0;
            },
            std::chrono::minutes(1));
        m_writesAtStop = m_sim->Link().WritesAttempted();
        m_stopped = there;
        session.AbortUpdate();
        if (c.point == Point::BackAfterTheStop) BringBack(c);
    }

    void Arm(const FaultCase& c) {
        SimLink& link = m_sim->Link();
        SimSpeakerphone& device = m_sim->Speakerphone();
        const SimScope scope = ScopeOf(c.point, c.component);
        // Away after its restart into update mode.
        if (c.point == Point::Wait || c.point == Point::BackAfterTheStop) device.NeverComeBack();
        switch (c.fault) {
            case Fault::Vanishes:
                if (IsRequest(c.point)) link.VanishOnRequest(scope.Times(1));
                break;
            case Fault::FallsSilent:
                link.IgnoreRequests(scope);
                break;
            case Fault::AnswersWithError:
                // A mode switch is acknowledged before the device restarts: refused instead.
                if (c.point == Point::Switch) {
                    device.RefuseModeSwitch(4, STATUS_ERROR);
                } else if (c.point != Point::SwitchBack) {
                    link.AnswerWithStatus(STATUS_ERROR, scope);
                }
                break;
            case Fault::Stopped:
                if (c.point == Point::ReadingVersionsAgain) {
                    // Armed once the normal mode's versions are read: its first version
                    // request from here on is update mode's first.
                    link.IgnoreRequests(SimScope::ForCode(CODE_VERSION).Times(1));
                } else if (IsRequest(c.point)) {
                    link.IgnoreRequests(scope.Times(1));
                }
                break;
        }
    }

    // The sequence waits at the case's point: on the request the speakerphone took and
    // does not answer, for its return, or in the settling.
    bool AtStopPoint(const FaultCase& c) const {
        if (c.point == Point::Wait) return m_phase == UpdatePhase::WaitingForDevice;
        if (c.point == Point::Settling) return m_phase == UpdatePhase::Preparing;
        const SimScope scope = ScopeOf(c.point, c.component);
        const std::vector<SimRecordedRequest> requests = m_sim->Link().Requests();
        const auto taken = std::count_if(requests.begin(), requests.end(),
                                         [&](const auto& r) { return r.code == scope.code; });
        return static_cast<uint32_t>(taken) > scope.skip;
    }

    // Stops the update, as the tool does on its owner's thread, once it waits at the point.
    void StopThere(UpdateSession& session, const FaultCase& c) {
        if (c.fault != Fault::Stopped || StoppedFromAnotherThread(c) || m_stopped ||
            !AtStopPoint(c)) {
            return;
        }
        m_writesAtStop = m_sim->Link().WritesAttempted();
        m_stopped = true;
        session.AbortUpdate();
    }

    // Brings a speakerphone the case kept away back in the mode it would return in.
    void BringBack(const FaultCase& c) {
        SimSpeakerphone& device = m_sim->Speakerphone();
        device.ComeBackOnly(-1);
        m_sim->Link().Reappear();
        device.PowerOn(ModeBackIn(c));
    }

    void OnPhase(const UpdateProgress& p) override {
        m_phase = p.phase;
        // Armed at a phase rather than on a request.
        const FaultCase& c = GetParam();
        if (c.fault == Fault::AnswersWithError && c.point == Point::SwitchBack &&
            p.phase == UpdatePhase::Writing && !m_fired) {
            m_fired = true;
            m_sim->Speakerphone().RefuseModeSwitch(1, STATUS_ERROR);
        }
    }
    // What the session read of the speakerphone back in update mode, as it reported it.
    void OnDeviceMode(int32_t mode) override {
        if (mode == DEVICE_MODE_UPDATE && m_session != nullptr) {
            m_versionsInUpdateMode = m_session->DeviceVersions()[FIRM_KIND_UAMC];
        }
    }
    void OnResult(int32_t result) override {
        m_results.push_back(result);
        m_writesAtResult = m_sim->Link().WritesAttempted();
    }

    std::unique_ptr<SimBusDevice> m_sim;
    const std::vector<uint8_t> m_uamc = imagegen::MakeComponent(FIRM_KIND_UAMC, 20000, "1.04");
    const std::vector<uint8_t> m_fwup = imagegen::MakeComponent(FIRM_KIND_FWUP, 9000, "1.04");
    std::vector<int32_t> m_results;
    bool m_fired = false;
    UpdatePhase m_phase = UpdatePhase::Idle;
    bool m_stopped = false;
    uint64_t m_writesAtStop = 0;
    uint64_t m_writesAtResult = 0;
    UpdateSession* m_session = nullptr;
    std::string m_versionsInUpdateMode;
};

TEST_P(UpdateFaultTest, EndsWithItsCodeAndAnotherRunCompletes) {
    const FaultCase& c = GetParam();
    const std::vector<uint8_t> image = imagegen::MakeImage({m_uamc, m_fwup});
    m_sim->Speakerphone().PowerOn(DEVICE_MODE_NORMAL);
    VanishWhileSettling vanishWhileSettling(m_sim->Link());
    const bool vanishesWhileSettling = c.fault == Fault::Vanishes && c.point == Point::Settling;
    {
        UpdateSession session;
        Quick(session, &c);
        m_session = &session;
        session.SetListener(this);
        ASSERT_TRUE(session.LoadImage(image).Ok());
        ASSERT_TRUE(session.WaitForFirstReport());
        ASSERT_EQ(session.LastMode(), DEVICE_MODE_NORMAL);
        Arm(c);
        ASSERT_EQ(session.StartUpdate(vanishesWhileSettling ? &vanishWhileSettling : nullptr),
                  UpdateStart::Started);
        std::thread stopper;
        if (StoppedFromAnotherThread(c)) {
            stopper = std::thread([&] { StopFromAnotherThread(session, c); });
        }
        const int32_t result = session.AwaitResult([&] { StopThere(session, c); });
        if (stopper.joinable()) stopper.join();
        if (result != c.orResult) {
            EXPECT_EQ(result, c.result);
        }
        if (c.point == Point::BackAfterTheStop) {
            // The reappeared speakerphone is opened (before the result or after it), and its
            // versions are not asked.
            EXPECT_TRUE(
                session.PumpUntil([&] { return session.LastMode() == DEVICE_MODE_UPDATE; }, 60000));
            EXPECT_EQ(m_versionsInUpdateMode, "---");
        }
        if (c.point != Point::BackAfterTheStop) {
            EXPECT_FALSE(session.IsConnected());
        }
        if (c.point == Point::ReadingVersionsAgain) {
            EXPECT_EQ(m_versionsInUpdateMode, "---");
        }
        EXPECT_FALSE(session.HasUpdateThread());
        session.PumpUntil([] { return false; }, 50);
        EXPECT_EQ(m_results, std::vector<int32_t>{result});
        if (c.fault == Fault::Stopped) {
            EXPECT_TRUE(m_stopped);
            EXPECT_EQ(m_writesAtResult, m_writesAtStop) << "reports written after the stop";
            EXPECT_EQ(m_sim->Link().WritesAttempted(), m_writesAtStop)
                << "reports written after the result";
            // A stopped update never sent the switch back but where every component is in.
            EXPECT_EQ(session.UpdateSentSwitchBack(), result == ERR_OK);
        }
        if (vanishesWhileSettling) {
            EXPECT_TRUE(vanishWhileSettling.Fired());
            EXPECT_TRUE(vanishWhileSettling.Seen());
        }
        session.SetListener(nullptr);
        m_session = nullptr;
        session.StopWatching();
    }

    // The speakerphone is back (in update mode if writing had begun) and the fault is
    // gone; the update run again completes it.
    m_sim->Link().ClearFaults();
    m_sim->Speakerphone().RefuseModeSwitch(0);
    ASSERT_TRUE(m_sim->Speakerphone().WaitUntilSettled(5000));
    if (KeptAway(c) && c.point != Point::BackAfterTheStop) {
        BringBack(c);
    } else if (c.fault == Fault::Vanishes) {
        EXPECT_EQ(m_sim->Speakerphone().Mode(), ModeBackIn(c));
    }
    UpdateSession again;
    Quick(again);
    ASSERT_TRUE(again.LoadImage(image).Ok());
    ASSERT_TRUE(again.WaitForFirstReport());
    ASSERT_TRUE(again.PumpUntil([&] { return again.LastMode() != DEVICE_MODE_ABSENT; }, 5000));
    ASSERT_EQ(again.StartUpdate(), UpdateStart::Started);
    EXPECT_EQ(again.AwaitResult(), ERR_OK);
    EXPECT_EQ(m_sim->Speakerphone().Firmware().Written(KIND_CODE_UAMC), m_uamc);
    EXPECT_EQ(m_sim->Speakerphone().Firmware().Written(KIND_CODE_FWUP), m_fwup);
    const ReadBack readBack = again.WaitForReturn();
    EXPECT_TRUE(readBack.verified);
    EXPECT_EQ(m_sim->Speakerphone().Mode(), DEVICE_MODE_NORMAL);
}

INSTANTIATE_TEST_SUITE_P(Points, UpdateFaultTest, ::testing::ValuesIn(CASES),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
