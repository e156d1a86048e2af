// A whole update through the update session, as the window and the tool run it, against
// the simulated speakerphone.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <vector>

#include "firmware/FirmFile.h"
#include "platform/DeviceLock.h"
#include "platform/ThreadLaunch.h"
#include "protocol/ProtocolEngine.h"
#include "protocol/ResultCodes.h"
#include "protocol/Timeouts.h"
#include "sim/SimBusDevice.h"
#include "sim/SimFirmwareReceiver.h"
#include "tools/ImageGen.h"
#include "workers/DeviceConnection.h"
#include "workers/UpdateSession.h"

using namespace orvane;

namespace {

// The device's numbers for the component kinds in a begin request.
constexpr uint8_t KIND_CODE_UAMC = 3;
constexpr uint8_t KIND_CODE_FWUP = 2;

struct Phase {
    UpdatePhase phase;
    uint32_t index;
    bool operator==(const Phase&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Phase& p) {
    return os << "phase " << static_cast<int>(p.phase) << " component " << p.index;
}

class UpdateSequenceTest : public ::testing::Test, public UpdateListener {
protected:
    void SetUp() override {
        SetAnswerTimeoutCapForTesting(1000);
        SimSpeakerphone::Options options;
        options.restartMs = 30;
        m_sim = std::make_unique<SimBusDevice>(options);

        SessionTimings& timings = m_session.Timings();
        timings.watchIntervalMs = 5;
        timings.sequence.pollIntervalMs = 5;
        timings.sequence.settleStepMs = 1;
        timings.sequence.firstWaitPolls = 200;
        timings.returnWaitMs = 5000;
        m_session.SetListener(this);

        // A small image of this build's shape: UAMC then FWUP, both "1.04".
        ASSERT_TRUE(m_session.LoadImage(imagegen::MakeImage({m_uamc, m_fwup})).Ok());
    }

    void TearDown() override {
        m_session.SetListener(nullptr);
        SetAnswerTimeoutCapForTesting(0);
    }

    void OnDeviceMode(int32_t mode) override { m_modes.push_back(mode); }
    void OnPhase(const UpdateProgress& p) override {
        m_phases.push_back({p.phase, p.componentIndex});
    }
    void OnProgress(const UpdateProgress& p) override {
        m_progress[p.componentIndex].push_back(p.value);
        m_positions.push_back(p.position);
    }
    void OnResult(int32_t result) override { m_results.push_back(result); }
    void OnDeviceAccess(bool noPermission) override { m_access.push_back(noPermission); }

    void StartWatching() {
        ASSERT_TRUE(m_session.WaitForFirstReport());
        ASSERT_EQ(m_modes.size(), 1u);
    }

    // The update to its result; then a moment more, in which a second result would show.
    int32_t RunUpdate() {
        EXPECT_EQ(m_session.StartUpdate(), UpdateStart::Started);
        const int32_t result = m_session.AwaitResult();
        m_session.PumpUntil([] { return false; }, 50);
        return result;
    }

    size_t SwitchRequests(uint8_t value) {
        size_t n = 0;
        for (const auto& r : m_sim->Link().Requests()) n += (r.code == 0x0001 && r.value == value);
        return n;
    }

    std::unique_ptr<SimBusDevice> m_sim;
    const std::vector<uint8_t> m_uamc = imagegen::MakeComponent(FIRM_KIND_UAMC, 20000, "1.04");
    const std::vector<uint8_t> m_fwup = imagegen::MakeComponent(FIRM_KIND_FWUP, 9000, "1.04");
    UpdateSession m_session;
    std::vector<int32_t> m_modes;
    std::vector<Phase> m_phases;
    std::vector<int32_t> m_progress[5];
    std::vector<uint32_t> m_positions;
    std::vector<int32_t> m_results;
    std::vector<bool> m_access;
};

std::vector<int32_t> Range(int32_t first, int32_t last) {
    std::vector<int32_t> values;
    for (int32_t v = first; v <= last; ++v) values.push_back(v);
    return values;
}

TEST_F(UpdateSequenceTest, WholeUpdateSwitchesWritesBothComponentsAndComesBack) {
    m_sim->Speakerphone().PowerOn(DEVICE_MODE_NORMAL);
    StartWatching();
    EXPECT_EQ(m_session.DeviceVersions()[FIRM_KIND_UAMC], "1.03");
    EXPECT_TRUE(m_session.AnySlotNeedsUpdate());

    EXPECT_EQ(RunUpdate(), ERR_OK);
    EXPECT_EQ(m_results, (std::vector<int32_t>{ERR_OK}));
    EXPECT_EQ(m_phases, (std::vector<Phase>{{UpdatePhase::SwitchingToUpdateMode, 0},
                                            {UpdatePhase::WaitingForDevice, 0},
                                            {UpdatePhase::Preparing, 0},
                                            {UpdatePhase::Writing, 0},
                                            {UpdatePhase::Writing, 1},
                                            {UpdatePhase::SwitchingBack, 1}}));

    // Exactly the generator's bytes, each component once.
    EXPECT_EQ(m_sim->Speakerphone().Firmware().Written(KIND_CODE_UAMC), m_uamc);
    EXPECT_EQ(m_sim->Speakerphone().Firmware().Written(KIND_CODE_FWUP), m_fwup);
    EXPECT_EQ(SwitchRequests(0), 1u);
    EXPECT_EQ(SwitchRequests(1), 1u);

    // Settling reports 1 to 20 to the first component only; then each its transfer.
    ASSERT_GT(m_progress[0].size(), 21u);
    EXPECT_EQ(std::vector<int32_t>(m_progress[0].begin(), m_progress[0].begin() + 20),
              Range(1, 20));
    EXPECT_EQ(m_progress[0][20], 21);
    EXPECT_EQ(m_progress[0].back(), 100);
    EXPECT_EQ(m_progress[1].front(), 21);
    EXPECT_EQ(m_progress[1].back(), 100);
    // The bar: 10 after settling, 50 after the first component, 100 at the end.
    EXPECT_TRUE(std::is_sorted(m_positions.begin(), m_positions.end()));
    EXPECT_EQ(m_positions[19], 10u);
    EXPECT_NE(std::find(m_positions.begin(), m_positions.end(), 50u), m_positions.end());
    EXPECT_EQ(m_positions.back(), 100u);

    // Back in normal mode with the written versions.
    const ReadBack readBack = m_session.WaitForReturn();
    EXPECT_TRUE(readBack.back);
    EXPECT_TRUE(readBack.verified);
    ASSERT_EQ(readBack.written.size(), 2u);
    EXPECT_EQ(readBack.written[0].slot, FIRM_KIND_UAMC);
    EXPECT_EQ(readBack.written[0].deviceVersion, "1.04");
    EXPECT_EQ(readBack.written[1].deviceVersion, "1.04");
    EXPECT_EQ(m_modes, (std::vector<int32_t>{1, 0, 2, 0, 1}));
    EXPECT_FALSE(m_session.AnySlotNeedsUpdate());
}

TEST_F(UpdateSequenceTest, DeviceStillReportingOldVersionsIsNotVerified) {
    m_sim->Speakerphone().KeepOldVersions();
    m_sim->Speakerphone().PowerOn(DEVICE_MODE_NORMAL);
    StartWatching();
    EXPECT_EQ(RunUpdate(), ERR_OK);
    const ReadBack readBack = m_session.WaitForReturn();
    EXPECT_TRUE(readBack.back);
    EXPECT_FALSE(readBack.verified);
    EXPECT_EQ(readBack.written[0].deviceVersion, "1.03");
}

TEST_F(UpdateSequenceTest, DeviceAlreadyInUpdateModeGetsNoSwitch) {
    m_sim->Speakerphone().PowerOn(DEVICE_MODE_UPDATE);
    StartWatching();
    EXPECT_EQ(RunUpdate(), ERR_OK);
    EXPECT_EQ(SwitchRequests(0), 0u);
    EXPECT_EQ(SwitchRequests(1), 1u);
    ASSERT_FALSE(m_phases.empty());
    EXPECT_EQ(m_phases.front(), (Phase{UpdatePhase::Preparing, 0}));
}

TEST_F(UpdateSequenceTest, AbsentDeviceGivesModeTimeoutAndNothingIsSent) {
    StartWatching();
    EXPECT_EQ(RunUpdate(), ERR_UPDATE_MODE_TIMEOUT);
    EXPECT_EQ(m_progress[0], Range(1, 20));  // the settling still reports
    EXPECT_EQ(m_sim->Link().RequestCount(), 0u);
    EXPECT_EQ(m_results.size(), 1u);
}

TEST_F(UpdateSequenceTest, DeviceNeverBackAfterTheSwitchGivesModeTimeout) {
    m_sim->Speakerphone().NeverComeBack();
    m_sim->Speakerphone().PowerOn(DEVICE_MODE_NORMAL);
    StartWatching();
    m_session.Timings().sequence.firstWaitPolls = 20;
    EXPECT_EQ(RunUpdate(), ERR_UPDATE_MODE_TIMEOUT);
    EXPECT_TRUE(m_progress[0].empty());
    EXPECT_EQ(m_phases.back(), (Phase{UpdatePhase::WaitingForDevice, 0}));
}

TEST_F(UpdateSequenceTest, SwitchRefusedThreeTimesThenAcceptedGivesANormalUpdate) {
    m_sim->Speakerphone().RefuseModeSwitch(3, 2);
    m_sim->Speakerphone().PowerOn(DEVICE_MODE_NORMAL);
    StartWatching();
    EXPECT_EQ(RunUpdate(), ERR_OK);
    EXPECT_EQ(SwitchRequests(0), 4u);
}

TEST_F(UpdateSequenceTest, SwitchRefusedFourTimesGivesTheLastCodeAndNothingElse) {
    m_sim->Speakerphone().RefuseModeSwitch(4, 2);
    m_sim->Speakerphone().PowerOn(DEVICE_MODE_NORMAL);
    StartWatching();
    EXPECT_EQ(RunUpdate(), ERR_DEVICE_STATUS);
    EXPECT_EQ(SwitchRequests(0), 4u);
    EXPECT_EQ(SwitchRequests(1), 0u);
    EXPECT_TRUE(m_progress[0].empty());
}

TEST_F(UpdateSequenceTest, FirstComponentFailingStopsWritingButSwitchesBack) {
    m_sim->Speakerphone().PowerOn(DEVICE_MODE_UPDATE);
    m_sim->Link().DropAnswers(SimScope::ForCode(0x0900));  // no begin is ever answered
    StartWatching();
    EXPECT_EQ(RunUpdate(), ERR_TRANSFER_FAILED);
    EXPECT_TRUE(m_sim->Speakerphone().Firmware().Written(KIND_CODE_FWUP).empty());
    EXPECT_EQ(SwitchRequests(1), 1u);
}

TEST_F(UpdateSequenceTest, DeviceVanishingMidTransferStopsTheTransferWithTheEngineClosed) {
    m_sim->Speakerphone().PowerOn(DEVICE_MODE_UPDATE);
    StartWatching();
    m_sim->Link().VanishAfterReports(100);
    // The reader ends with the device; the transfer finds the engine stopped.
    EXPECT_EQ(RunUpdate(), ERR_STOPPED);
    EXPECT_EQ(m_results.size(), 1u);
    EXPECT_FALSE(m_session.IsConnected());
    EXPECT_FALSE(m_session.IsUpdating());
}

// Two speakerphones: the update follows the one it switched, by its physical path, across
// its restart; the other one, stuck in update mode and first in enumeration order, is
// never opened for the update nor written.
class TwoSpeakerphonesTest : public UpdateSequenceTest {
protected:
    void SetUp() override {
        UpdateSequenceTest::SetUp();
        SimSpeakerphone::Options options;
        options.restartMs = 30;
        m_other = m_sim->AddSpeakerphone(options);
    }
    SimSpeakerphone& Other() { return m_sim->Speakerphone(m_other); }

    size_t m_other = 0;
};

TEST_F(TwoSpeakerphonesTest, OneStuckInUpdateModeElsewhereIsNeverWritten) {
    Other().PowerOn(DEVICE_MODE_UPDATE);
    m_sim->Speakerphone().PowerOn(DEVICE_MODE_NORMAL);
    StartWatching();
    EXPECT_EQ(m_session.ConnectedPath(), m_sim->PathOf(0));

    EXPECT_EQ(RunUpdate(), ERR_OK);
    const ReadBack readBack = m_session.WaitForReturn();
    EXPECT_TRUE(readBack.verified);
    EXPECT_EQ(m_session.ConnectedPath(), m_sim->PathOf(0));
    EXPECT_EQ(m_sim->Speakerphone().Firmware().Written(KIND_CODE_UAMC), m_uamc);
    EXPECT_EQ(m_sim->Link(m_other).RequestCount(), 0u);
    EXPECT_TRUE(Other().Firmware().Written(KIND_CODE_UAMC).empty());
    EXPECT_EQ(Other().Mode(), DEVICE_MODE_UPDATE);
    EXPECT_EQ(m_modes, (std::vector<int32_t>{1, 0, 2, 0, 1}));
}

TEST_F(TwoSpeakerphonesTest, TheSelectedOneIsUpdatedAndReadBack) {
    m_sim->Speakerphone().PowerOn(DEVICE_MODE_NORMAL);
    Other().PowerOn(DEVICE_MODE_NORMAL);
    m_session.SelectDevice(m_sim->PathOf(m_other));
    StartWatching();
    EXPECT_EQ(m_session.ConnectedPath(), m_sim->PathOf(m_other));

    EXPECT_EQ(RunUpdate(), ERR_OK);
    const ReadBack readBack = m_session.WaitForReturn();
    EXPECT_TRUE(readBack.verified);
    EXPECT_EQ(m_session.ConnectedPath(), m_sim->PathOf(m_other));
    EXPECT_EQ(Other().Firmware().Written(KIND_CODE_FWUP), m_fwup);
    EXPECT_EQ(m_sim->Link().RequestCount(), 0u);
}

TEST_F(TwoSpeakerphonesTest, NoneAtTheSelectedPathIsAbsent) {
    m_sim->Speakerphone().PowerOn(DEVICE_MODE_NORMAL);
    m_session.SelectDevice("usb-nowhere");
    StartWatching();
    EXPECT_EQ(m_session.LastMode(), DEVICE_MODE_ABSENT);
    EXPECT_FALSE(m_session.IsConnected());
    EXPECT_EQ(m_sim->Link().RequestCount(), 0u);
}

// udev gives access to each new node a moment after it appears, also to the update-mode
// node after the restart: the session waits for it and the update goes through.
TEST_F(UpdateSequenceTest, AccessComingLateAfterEachAppearanceStillUpdates) {
    m_sim->SetAccessDelay(0, 300);
    m_sim->Speakerphone().PowerOn(DEVICE_MODE_NORMAL);
    StartWatching();
    EXPECT_EQ(m_modes, std::vector<int32_t>{DEVICE_MODE_NORMAL});
    EXPECT_EQ(RunUpdate(), ERR_OK);
    const ReadBack readBack = m_session.WaitForReturn();
    EXPECT_TRUE(readBack.verified);
    EXPECT_EQ(m_modes, (std::vector<int32_t>{1, 0, 2, 0, 1}));
    EXPECT_FALSE(m_session.NoPermission());
}

TEST_F(UpdateSequenceTest, SpeakerphoneThisUserMayNotOpenIsToldApartFromAbsent) {
    m_sim->SetOpenError(0, HidOpenError::AccessDenied);
    m_sim->Speakerphone().PowerOn(DEVICE_MODE_NORMAL);
    StartWatching();
    EXPECT_EQ(m_modes, std::vector<int32_t>{DEVICE_MODE_ABSENT});
    EXPECT_TRUE(m_session.PumpUntil([this] { return m_session.NoPermission(); }, 5000));
    EXPECT_EQ(m_access, std::vector<bool>{true});
    m_sim->SetOpenError(0, HidOpenError::None);
    EXPECT_TRUE(m_session.PumpUntil([this] { return m_session.IsConnected(); }, 5000));
    m_session.PumpUntil([this] { return !m_session.NoPermission(); }, 5000);
    EXPECT_EQ(m_modes, (std::vector<int32_t>{0, 1}));
    EXPECT_EQ(m_access, (std::vector<bool>{true, false}));
    EXPECT_EQ(m_session.DeviceVersions()[FIRM_KIND_UAMC], "1.03");
}

}  // namespace

namespace {

// Stopped from the owner's thread while the first component is written: the request in
// flight may finish, nothing goes out after it, not even the switch back, and running
// the update again completes it.
TEST_F(UpdateSequenceTest, AbortMidWritingSendsNothingMoreAndARerunCompletes) {
    m_sim->Speakerphone().PowerOn(DEVICE_MODE_NORMAL);
    StartWatching();
    m_sim->Link().PaceReports(100);  // slow enough to be caught mid-component
    struct Aborter : UpdateListener {
        UpdateSession* session = nullptr;
        SimLink* link = nullptr;
        size_t requestsAtAbort = 0;
        void OnProgress(const UpdateProgress& p) override {
            if (requestsAtAbort == 0 && p.phase == UpdatePhase::Writing && p.value >= 40) {
                requestsAtAbort = link->RequestCount();
                session->AbortUpdate();
            }
        }
    } aborter;
    aborter.session = &m_session;
    aborter.link = &m_sim->Link();
    m_session.SetListener(&aborter);
    EXPECT_EQ(m_session.StartUpdate(), UpdateStart::Started);
    EXPECT_EQ(m_session.AwaitResult(), ERR_STOPPED);
    ASSERT_GT(aborter.requestsAtAbort, 0u);
    m_session.PumpUntil([] { return false; }, 100);
    EXPECT_LE(m_sim->Link().RequestCount(), aborter.requestsAtAbort + 1);
    EXPECT_EQ(SwitchRequests(1), 0u);
    EXPECT_FALSE(m_session.HasUpdateThread());
    EXPECT_TRUE(m_sim->Speakerphone().Firmware().Written(KIND_CODE_UAMC).empty());

    // Left in update mode; the update run again (as a new run of the tool) finds it there
    // and completes.
    m_sim->Link().PaceReports(0);
    m_session.StopWatching();  // the device mode is the process's: one watcher at a time
    UpdateSession again;
    again.Timings() = m_session.Timings();
    ASSERT_TRUE(again.LoadImage(imagegen::MakeImage({m_uamc, m_fwup})).Ok());
    ASSERT_TRUE(again.WaitForFirstReport());
    EXPECT_EQ(again.LastMode(), DEVICE_MODE_UPDATE);
    EXPECT_EQ(again.StartUpdate(), UpdateStart::Started);
    EXPECT_EQ(again.AwaitResult(), ERR_OK);
    EXPECT_EQ(m_sim->Speakerphone().Firmware().Written(KIND_CODE_UAMC), m_uamc);
    EXPECT_EQ(m_sim->Speakerphone().Firmware().Written(KIND_CODE_FWUP), m_fwup);
    EXPECT_TRUE(again.WaitForReturn().verified);
}

TEST_F(UpdateSequenceTest, AbortWhileWaitingForTheDeviceEndsTheWaitAtOnce) {
    m_sim->Speakerphone().NeverComeBack();
    m_sim->Speakerphone().PowerOn(DEVICE_MODE_NORMAL);
    StartWatching();
    m_session.Timings().sequence.firstWaitPolls = 100000;  // far longer than any test
    EXPECT_EQ(m_session.StartUpdate(), UpdateStart::Started);
    ASSERT_TRUE(m_session.PumpUntil(
        [&] { return m_session.Progress().phase == UpdatePhase::WaitingForDevice; }, 5000));
    m_session.AbortUpdate();
    EXPECT_EQ(m_session.AwaitResult(), ERR_STOPPED);
    EXPECT_EQ(m_results.size(), 1u);
}

// The update thread reads the image the session holds until its result: while it runs
// another image, from bytes or a file, is refused and the one held is written whole.
TEST_F(UpdateSequenceTest, AnotherImageIsRefusedWhileAnUpdateRuns) {
    const std::vector<uint8_t> other =
        imagegen::MakeImage({imagegen::MakeComponent(FIRM_KIND_UAMC, 30000, "1.05")});
    const std::string file =
        ::testing::TempDir() + "orvane12-other-image-" + std::to_string(getpid()) + ".bin";
    {
        FILE* f = std::fopen(file.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite(other.data(), 1, other.size(), f);
        std::fclose(f);
    }
    m_sim->Speakerphone().PowerOn(DEVICE_MODE_NORMAL);
    StartWatching();
    ASSERT_EQ(m_session.StartUpdate(), UpdateStart::Started);
    // Nothing is pumped meanwhile: for the session the update runs, however far its thread is.
    const ImageLoadResult fromFile = m_session.LoadImageFile(file);
    EXPECT_EQ(fromFile.status, ImageLoadStatus::Updating);
    EXPECT_EQ(fromFile.Describe(),
              file + " was not loaded: an update is writing the image loaded before.");
    EXPECT_EQ(m_session.LoadImage(other).status, ImageLoadStatus::Updating);
    EXPECT_EQ(m_session.Image().m_imageSizes[FIRM_KIND_UAMC], m_uamc.size());
    EXPECT_EQ(m_session.Image().m_imageVersions[FIRM_KIND_UAMC], L"1.04");

    EXPECT_EQ(m_session.AwaitResult(), ERR_OK);
    EXPECT_EQ(m_sim->Speakerphone().Firmware().Written(KIND_CODE_UAMC), m_uamc);
    EXPECT_EQ(m_sim->Speakerphone().Firmware().Written(KIND_CODE_FWUP), m_fwup);
    // Once the result is in, the image may change again.
    EXPECT_TRUE(m_session.LoadImageFile(file).Ok());
    EXPECT_EQ(m_session.Image().m_imageSizes[FIRM_KIND_UAMC], 30000u);
    std::remove(file.c_str());
}

// The owner going away in the middle of writing: the update stops at its next request
// and the session frees nothing its thread still reads.
TEST_F(UpdateSequenceTest, DestroyingASessionMidUpdateStopsItSafely) {
    m_sim->Speakerphone().PowerOn(DEVICE_MODE_UPDATE);
    m_sim->Link().PaceReports(100);
    auto session = std::make_unique<UpdateSession>();
    session->Timings() = m_session.Timings();
    ASSERT_TRUE(session->LoadImage(imagegen::MakeImage({m_uamc, m_fwup})).Ok());
    ASSERT_TRUE(session->WaitForFirstReport());
    ASSERT_EQ(session->StartUpdate(), UpdateStart::Started);
    ASSERT_TRUE(session->PumpUntil(
        [&] { return session->Progress().phase == UpdatePhase::Writing; }, 10000));
    session.reset();
    EXPECT_TRUE(m_sim->Speakerphone().Firmware().Written(KIND_CODE_FWUP).empty());
    EXPECT_EQ(SwitchRequests(1), 0u);
}

TEST_F(UpdateSequenceTest, UpdateThreadThatCannotStartSendsNothing) {
    m_sim->Speakerphone().PowerOn(DEVICE_MODE_NORMAL);
    StartWatching();
    const size_t before = m_sim->Link().RequestCount();
    RefuseThreadStartsForTesting("CFirmUpdater");
    EXPECT_EQ(m_session.StartUpdate(), UpdateStart::ThreadFailed);
    RefuseThreadStartsForTesting("");
    EXPECT_FALSE(m_session.IsUpdating());
    EXPECT_FALSE(m_session.HasUpdateThread());
    EXPECT_EQ(m_sim->Link().RequestCount(), before);
    // Released as after any update: the connection is closed.
    EXPECT_FALSE(m_session.IsConnected());
    EXPECT_TRUE(m_results.empty());
}

// A reader thread that cannot be made leaves the connection closed, as any other failure
// to build the engine does.
TEST_F(UpdateSequenceTest, ReaderThreadThatCannotStartLeavesTheDeviceClosed) {
    m_sim->Speakerphone().PowerOn(DEVICE_MODE_NORMAL);
    RefuseThreadStartsForTesting(READER_THREAD_NAME);
    EXPECT_FALSE(m_session.OpenDevice(DEVICE_MODE_NORMAL));
    RefuseThreadStartsForTesting("");
    EXPECT_FALSE(m_session.IsConnected());
    EXPECT_TRUE(m_session.OpenDevice(DEVICE_MODE_NORMAL));
    EXPECT_EQ(m_session.DeviceVersions()[FIRM_KIND_UAMC], "1.03");
}

// ---- One program at a time per speakerphone.

// What another program finds when it tries to take the speakerphone now.
DeviceLock::Status AnotherProgramTries(const std::string& path) {
    DeviceLock other;
    return other.TryAcquire(DeviceConnection::LockKey(path, ""));
}

// The session holds the speakerphone from its first request to the end: while it runs in
// normal mode, across its restart in update mode (when no connection is open), while it is
// written, across its restart back, and after the read-back; and lets go when it is done.
TEST_F(UpdateSequenceTest, SpeakerphoneIsHeldFromTheFirstRequestAcrossBothRestarts) {
    m_sim->Speakerphone().PowerOn(DEVICE_MODE_NORMAL);
    const std::string path = m_sim->Path();
    EXPECT_EQ(AnotherProgramTries(path), DeviceLock::Status::Acquired) << "nobody holds it yet";
    StartWatching();
    EXPECT_EQ(AnotherProgramTries(path), DeviceLock::Status::Held);

    // Another program tries at each phase and at each mode report (the one of the restart
    // comes after the session closed its connection).
    struct Prober : UpdateListener {
        std::string path;
        UpdateSession* session = nullptr;
        std::vector<int32_t> modes;
        size_t tries = 0;
        std::vector<DeviceLock::Status> found;
        void OnPhase(const UpdateProgress&) override { Try(); }
        void OnDeviceMode(int32_t mode) override {
            modes.push_back(mode);
            EXPECT_EQ(session->IsConnected(), mode != DEVICE_MODE_ABSENT);
            Try();
        }
        void Try() {
            ++tries;
            found.push_back(AnotherProgramTries(path));
        }
    } prober;
    prober.path = path;
    prober.session = &m_session;
    m_session.SetListener(&prober);
    EXPECT_EQ(RunUpdate(), ERR_OK);
    EXPECT_EQ(AnotherProgramTries(path), DeviceLock::Status::Held) << "after the result";
    EXPECT_TRUE(m_session.WaitForReturn().verified);
    EXPECT_EQ(AnotherProgramTries(path), DeviceLock::Status::Held) << "after the read-back";

    // Both restarts, each seen with no connection open: the lock alone held it then.
    EXPECT_EQ(prober.modes, (std::vector<int32_t>{0, 2, 0, 1}));
    EXPECT_EQ(prober.found,
              std::vector<DeviceLock::Status>(prober.tries, DeviceLock::Status::Held));
    EXPECT_EQ(m_sim->Speakerphone().Firmware().Written(KIND_CODE_UAMC), m_uamc);
    EXPECT_EQ(m_sim->Speakerphone().Firmware().Written(KIND_CODE_FWUP), m_fwup);

    m_session.StopWatching();
    m_session.CloseDevice();
    EXPECT_EQ(AnotherProgramTries(path), DeviceLock::Status::Acquired) << "let go";
}

// Found in use by another program: nothing is sent, not even a version query, and the
// session takes the speakerphone as soon as that program lets go.
TEST_F(UpdateSequenceTest, BusySpeakerphoneIsTakenWhenItsHolderLetsGo) {
    m_sim->Speakerphone().PowerOn(DEVICE_MODE_NORMAL);
    DeviceLock other;
    ASSERT_EQ(other.TryAcquire(DeviceConnection::LockKey(m_sim->Path(), "")),
              DeviceLock::Status::Acquired);
    StartWatching();
    EXPECT_EQ(m_session.LastMode(), DEVICE_MODE_NORMAL);
    EXPECT_TRUE(m_session.DeviceBusy());
    EXPECT_EQ(m_session.BusyHolder().pid, getpid());
    EXPECT_FALSE(m_session.IsConnected());
    EXPECT_EQ(m_session.DeviceVersions()[FIRM_KIND_UAMC], "");
    EXPECT_FALSE(m_session.RetryBusyDevice()) << "still held: nothing changed";
    m_session.PumpUntil([] { return false; }, 2 * static_cast<int32_t>(DEVICE_BUSY_RETRY_MS));
    EXPECT_EQ(m_sim->Link().RequestCount(), 0u);

    other.Release();
    ASSERT_TRUE(m_session.PumpUntil([this] { return m_session.IsConnected(); }, 10000));
    EXPECT_FALSE(m_session.DeviceBusy());
    EXPECT_EQ(m_session.DeviceVersions()[FIRM_KIND_UAMC], "1.03");
}

// Where no lock can be had at all (here a file stands where its folder would be), the
// speakerphone is still read, and the owner told why it has no lock; but an update does not
// start: nothing is sent that would change it.
TEST_F(UpdateSequenceTest, UpdateDoesNotStartWithoutItsLock) {
    const std::filesystem::path blocker =
        std::filesystem::temp_directory_path() /
        ("orvane12-no-lock-" + std::to_string(static_cast<long long>(getpid())));
    std::ofstream(blocker) << "not a folder";
    DeviceLock::SetLocation(blocker.string());
    m_sim->Speakerphone().PowerOn(DEVICE_MODE_NORMAL);
    StartWatching();
    EXPECT_TRUE(m_session.IsConnected());
    EXPECT_FALSE(m_session.DeviceBusy());
    EXPECT_NE(m_session.LockError(), "");
    EXPECT_EQ(m_session.DeviceVersions()[FIRM_KIND_UAMC], "1.03");
    const size_t before = m_sim->Link().RequestCount();
    EXPECT_EQ(m_session.StartUpdate(), UpdateStart::NoLock);
    m_session.PumpUntil([] { return false; }, 100);
    EXPECT_FALSE(m_session.IsUpdating());
    EXPECT_EQ(m_sim->Link().RequestCount(), before);
    EXPECT_EQ(SwitchRequests(0), 0u);
    EXPECT_TRUE(m_results.empty());
    DeviceLock::SetLocation({});
    std::filesystem::remove(blocker);
}

// The watcher tells of the speakerphone back in update mode before the owner has closed
// the engine it had opened for normal mode, which is still ready: the sequence waits for
// an engine of update mode and writes nothing to the other.
TEST_F(UpdateSequenceTest, ReadyEngineOfNormalModeIsNotTakenForUpdateMode) {
    m_sim->Speakerphone().PowerOn(DEVICE_MODE_NORMAL);
    ASSERT_TRUE(m_session.OpenDevice(DEVICE_MODE_NORMAL));
    g_deviceMode.store(DEVICE_MODE_UPDATE);
    EXPECT_EQ(RunUpdate(), ERR_UPDATE_MODE_TIMEOUT);
    // Only the connections' version queries (code 0x0006), before the update and after.
    for (const SimRecordedRequest& r : m_sim->Link().Requests()) EXPECT_EQ(r.code, 0x0006);
}

}  // namespace
