// The tool's choice among several speakerphones, run in-process, so that what each
// simulated speakerphone was sent can be counted.
#include <gtest/gtest.h>
#include <unistd.h>
#ifdef __linux__
#include <sys/prctl.h>
#endif

#include <functional>
#include <nlohmann/json.hpp>
#include <string>

#include "cli/Commands.h"
#include "firmware/FirmFile.h"
#include "platform/DeviceLock.h"
#include "protocol/Timeouts.h"
#include "sim/SimBusDevice.h"
#include "sim/SimFirmwareReceiver.h"
#include "tests/support/WaitUntil.h"
#include "tools/ImageGen.h"
#include "workers/CDeviceWatcher.h"
#include "workers/DeviceConnection.h"
#include "workers/UpdateSession.h"

using namespace orvane;
using namespace orvane::cli;

namespace {

// The device's numbers for the component kinds in a begin request.
constexpr uint8_t KIND_CODE_UAMC = 3;
constexpr uint8_t KIND_CODE_FWUP = 2;
// Command 21 asks with code 0x000D, which no update sends.
constexpr int32_t COMMAND_ONLY_THE_SECOND_SENDS = 21;
constexpr uint16_t CODE_ONLY_THE_SECOND_SENDS = 0x000D;

class CliDevicesTest : public ::testing::Test {
public:
    const Output& Out() const { return m_out; }
    const UpdateOptions& Options() const { return m_options; }
    SimBusDevice& Sim() { return *m_sim; }

protected:
    void SetUp() override {
        SetAnswerTimeoutCapForTesting(1000);
        SimSpeakerphone::Options options;
        options.restartMs = 30;
        m_sim = std::make_unique<SimBusDevice>(options);
        m_second = m_sim->AddSpeakerphone(options);
        m_options.testTimings = true;
    }
    void TearDown() override {
        m_sim.reset();
        SetAnswerTimeoutCapForTesting(0);
    }

    const Output m_out{true};
    std::unique_ptr<SimBusDevice> m_sim;
    size_t m_second = 0;
    UpdateOptions m_options;
};

TEST_F(CliDevicesTest, UpdateWithoutAChoiceAmongSeveralSendsNothing) {
    m_sim->Speakerphone().PowerOn(DEVICE_MODE_NORMAL);
    m_sim->Speakerphone(m_second).PowerOn(DEVICE_MODE_UPDATE);
    EXPECT_EQ(RunUpdate(m_out, m_options), EXIT_BAD_ARGUMENTS);
    EXPECT_EQ(m_sim->Link().RequestCount(), 0u);
    EXPECT_EQ(m_sim->Link(m_second).RequestCount(), 0u);
}

// The other one is stuck in update mode: the update of the chosen one never touches it,
// not even after the chosen one's restart in update mode.
TEST_F(CliDevicesTest, UpdateOfTheChosenOneNeverTouchesTheOther) {
    m_sim->Speakerphone(m_second).PowerOn(DEVICE_MODE_UPDATE);
    m_sim->Speakerphone().PowerOn(DEVICE_MODE_NORMAL);
    m_options.device = m_sim->PathOf(0);
    EXPECT_EQ(RunUpdate(m_out, m_options), EXIT_OK);
    EXPECT_FALSE(m_sim->Speakerphone().Firmware().Written(KIND_CODE_UAMC).empty());
    EXPECT_EQ(m_sim->Link(m_second).RequestCount(), 0u);
    EXPECT_EQ(m_sim->Speakerphone(m_second).Mode(), DEVICE_MODE_UPDATE);

    // Then --all recovers the stuck one, and leaves the first, now up to date, alone.
    const size_t before = m_sim->Speakerphone().Firmware().Written(KIND_CODE_UAMC).size();
    const uint32_t switches = m_sim->Speakerphone().ModeSwitches();
    m_options.device.clear();
    m_options.all = true;
    EXPECT_EQ(RunUpdate(m_out, m_options), EXIT_OK);
    EXPECT_EQ(m_sim->Speakerphone(m_second).Mode(), DEVICE_MODE_NORMAL);
    EXPECT_FALSE(m_sim->Speakerphone(m_second).Firmware().Written(KIND_CODE_UAMC).empty());
    EXPECT_EQ(m_sim->Speakerphone().ModeSwitches(), switches);
    EXPECT_EQ(m_sim->Speakerphone().Firmware().Written(KIND_CODE_UAMC).size(), before);
}

TEST_F(CliDevicesTest, CommandGoesToTheChosenOneOnly) {
    m_sim->Speakerphone().PowerOn(DEVICE_MODE_NORMAL);
    m_sim->Speakerphone(m_second).PowerOn(DEVICE_MODE_NORMAL);
    EXPECT_EQ(RunCommand(m_out, m_sim->PathOf(m_second), 11, "21", ""), EXIT_OK);
    EXPECT_EQ(m_sim->Link().RequestCount(), 0u);
    EXPECT_EQ(m_sim->Link(m_second).RequestCount(), 1u);
    // Without a choice, the first.
    EXPECT_EQ(RunCommand(m_out, "", 11, "21", ""), EXIT_OK);
    EXPECT_EQ(m_sim->Link().RequestCount(), 1u);
    EXPECT_EQ(m_sim->Link(m_second).RequestCount(), 1u);
}

// ---- One program at a time per speakerphone.

// versions, command and update are each refused at once with exit 3, "busy" in the JSON
// with the holder as given, and the note; nothing is sent.
void ExpectEachRunRefusedAsBusy(CliDevicesTest& t, const nlohmann::json& holder,
                                const std::string& noteText) {
    struct Run {
        const char* name;
        std::function<int()> run;
        const char* refusal;  // where the JSON says so
    };
    const Run runs[] = {
        {"versions", [&] { return RunVersions(t.Out(), ""); }, "error"},
        {"command", [&] { return RunCommand(t.Out(), "", COMMAND_ONLY_THE_SECOND_SENDS, "", ""); },
         "error"},
        {"update", [&] { return RunUpdate(t.Out(), t.Options()); }, "name"},
    };
    for (const Run& r : runs) {
        SCOPED_TRACE(r.name);
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        EXPECT_EQ(r.run(), EXIT_ABSENT);
        const nlohmann::json json =
            nlohmann::json::parse(testing::internal::GetCapturedStdout(), nullptr, false);
        const std::string note = testing::internal::GetCapturedStderr();
        EXPECT_EQ(json.value(r.refusal, ""), "busy") << json;
        EXPECT_EQ(json["holder"], holder) << json;
        EXPECT_NE(note.find(noteText), std::string::npos) << note;
    }
    EXPECT_EQ(t.Sim().Link().RequestCount(), 0u);
}

// Another program holds the speakerphone: each run is refused naming the holder.
TEST_F(CliDevicesTest, ASpeakerphoneAnotherProgramHoldsIsRefusedAtOnce) {
    m_sim->Speakerphone().PowerOn(DEVICE_MODE_NORMAL);
    DeviceLock other;
    ASSERT_EQ(other.TryAcquire(DeviceConnection::LockKey(m_sim->Path(), "")),
              DeviceLock::Status::Acquired);
    ExpectEachRunRefusedAsBusy(*this, {{"pid", getpid()}, {"program", ORVANE12_TEST_PROGRAM}},
                               std::string("is in use by another program (") +
                                   ORVANE12_TEST_PROGRAM + ", PID " + std::to_string(getpid()) +
                                   ")");

    // Once it lets go, the speakerphone is anyone's.
    other.Release();
    EXPECT_EQ(RunCommand(m_out, "", COMMAND_ONLY_THE_SECOND_SENDS, "", ""), EXIT_OK);
    EXPECT_EQ(m_sim->Link().RequestCount(), 1u);
}

#ifdef __linux__
// The holder's name is what it calls itself, which may be escape sequences (a title change,
// a cleared screen): the note and the JSON give its printable start alone.
TEST_F(CliDevicesTest, AHoldersNameReachesTheTerminalPrintableOnly) {
    m_sim->Speakerphone().PowerOn(DEVICE_MODE_NORMAL);
    // This process is the holder: its name is the kernel's, as another program's is.
    char own[16] = {};
    ASSERT_EQ(prctl(PR_GET_NAME, own), 0);
    ASSERT_EQ(prctl(PR_SET_NAME, "tool\x1B]0;x\x07\x1B[2J"), 0);
    struct Restore {
        const char* name;
        ~Restore() { prctl(PR_SET_NAME, name); }
    } restore{own};
    DeviceLock other;
    ASSERT_EQ(other.TryAcquire(DeviceConnection::LockKey(m_sim->Path(), "")),
              DeviceLock::Status::Acquired);
    ExpectEachRunRefusedAsBusy(
        *this, {{"pid", getpid()}, {"program", "tool"}},
        "is in use by another program (tool, PID " + std::to_string(getpid()) + ")");
}
#endif

// Another program opened the speakerphone for itself alone (Windows tells so with a sharing
// violation, which the backend gives as Busy): refused as for a held lock, without a
// holder to name; list shows it in use.
TEST_F(CliDevicesTest, ASpeakerphoneOpenedByAnotherForItselfAloneIsBusy) {
    m_sim->Speakerphone().PowerOn(DEVICE_MODE_NORMAL);
    m_sim->SetOpenError(0, HidOpenError::Busy);
    ExpectEachRunRefusedAsBusy(*this, {{"pid", nullptr}, {"program", nullptr}},
                               "is in use by another program. Try again when it has finished.");
    testing::internal::CaptureStdout();
    EXPECT_EQ(RunList(m_out, ""), EXIT_OK);
    const nlohmann::json list =
        nlohmann::json::parse(testing::internal::GetCapturedStdout(), nullptr, false);
    EXPECT_EQ(list["mode"], "normal") << list;
    EXPECT_EQ(list["devices"][0]["busy"], true) << list;
    EXPECT_EQ(m_sim->Link().RequestCount(), 0u);

    m_sim->SetOpenError(0, HidOpenError::None);
    EXPECT_EQ(RunCommand(m_out, "", COMMAND_ONLY_THE_SECOND_SENDS, "", ""), EXIT_OK);
    EXPECT_EQ(m_sim->Link().RequestCount(), 1u);
}

// A second program while an update runs: its versions and command are refused while the
// update writes, with nothing sent, and the update completes, every byte as the image has
// it. The first program is the session the tool's update runs on, which lets go of the
// speakerphone only when it goes.
TEST_F(CliDevicesTest, ASecondProgramDuringAnUpdateIsRefusedWhileTheFirstCompletes) {
    const std::vector<uint8_t> uamc = imagegen::MakeComponent(FIRM_KIND_UAMC, 20000, "1.04");
    const std::vector<uint8_t> fwup = imagegen::MakeComponent(FIRM_KIND_FWUP, 9000, "1.04");
    m_sim->Speakerphone().PowerOn(DEVICE_MODE_NORMAL);
    m_sim->Link().PaceReports(100);

    UpdateSession first;
    first.Timings().watchIntervalMs = 20;
    first.Timings().sequence.pollIntervalMs = 20;
    first.Timings().sequence.settleStepMs = 10;
    ASSERT_TRUE(first.LoadImage(imagegen::MakeImage({uamc, fwup})).Ok());
    ASSERT_TRUE(first.WaitForFirstReport());
    ASSERT_EQ(first.StartUpdate(), UpdateStart::Started);

    std::vector<int> versions;
    std::vector<int> commands;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const int32_t result = first.AwaitResult([&] {
        if (first.Progress().phase != UpdatePhase::Writing || versions.size() == 3) return;
        versions.push_back(RunVersions(m_out, ""));
        commands.push_back(RunCommand(m_out, "", COMMAND_ONLY_THE_SECOND_SENDS, "", ""));
    });
    const bool back = first.WaitForReturn().verified;
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string notes = testing::internal::GetCapturedStderr();

    EXPECT_EQ(versions, std::vector<int>(3, EXIT_ABSENT));
    EXPECT_EQ(commands, std::vector<int>(3, EXIT_ABSENT));
    size_t busy = 0;
    for (size_t at = out.find("\"error\":\"busy\""); at != std::string::npos;
         at = out.find("\"error\":\"busy\"", at + 1)) {
        ++busy;
    }
    EXPECT_EQ(busy, 6u) << out;
    EXPECT_NE(notes.find("is in use by another program"), std::string::npos) << notes;
    EXPECT_EQ(notes.find("No ORVANE-12 speakerphone"), std::string::npos)
        << "refused for being held, not for being away: " << notes;
    EXPECT_EQ(result, 0);
    EXPECT_TRUE(back);
    EXPECT_EQ(m_sim->Speakerphone().Firmware().Written(KIND_CODE_UAMC), uamc);
    EXPECT_EQ(m_sim->Speakerphone().Firmware().Written(KIND_CODE_FWUP), fwup);
    EXPECT_EQ(m_sim->Speakerphone().Firmware().Rejections(), 0u);
    for (const auto& request : m_sim->Link().Requests()) {
        EXPECT_NE(request.code, CODE_ONLY_THE_SECOND_SENDS) << "the second program's request";
    }
}

}  // namespace
