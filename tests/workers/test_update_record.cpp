// Each update started leaves exactly one record for the system's log, when its outcome is
// known, with the speakerphone's versions before and after: what the record says for each
// outcome, and when the session writes it, against the simulated speakerphone.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "firmware/FirmFile.h"
#include "protocol/ResultCodes.h"
#include "protocol/Timeouts.h"
#include "sim/SimBusDevice.h"
#include "sim/SimFirmwareReceiver.h"
#include "tools/ImageGen.h"
#include "workers/UpdateRecord.h"
#include "workers/UpdateSession.h"

using namespace orvane;

namespace {

#ifdef _WIN32
constexpr const char* THIS_PROGRAM = "test_update_record.exe";
#else
constexpr const char* THIS_PROGRAM = "test_update_record";
#endif

constexpr const char* OLD_VERSIONS = "TIPA=100 UAMC=1.03 FWUP=1.03 FQI=100 AGPF=100";
constexpr const char* NEW_VERSIONS = "TIPA=100 UAMC=1.04 FWUP=1.04 FQI=100 AGPF=100";

using Fields = std::map<std::string, std::string>;

Fields FieldsOf(const SystemLogRecord& record) {
    return {record.fields.begin(), record.fields.end()};
}

// What the record of each outcome says, field for field, and the order of its fields, which
// the message table's insertion strings follow.
TEST(UpdateRecord, SaysWhatEachOutcomeWas) {
    UpdateAttempt attempt;
    attempt.program = "orvane12-cli";
    attempt.devicePath = "usb-0000:00:14.0-2";
    attempt.versionsBefore = {"100", "1.03", "1.03", "100", ""};
    attempt.imageVersions = "UAMC=1.04 FWUP=1.04";
    attempt.durationMs = 61234;

    struct Case {
        const char* name;
        int32_t result;
        UpdateAttempt::Verified verified;
        bool readBack;
        SystemLogRecord::Kind kind;
        uint16_t eventId;
        const char* message;
        const char* verifiedText;
        const char* after;
    } cases[] = {
        {"updated and read back", 0, UpdateAttempt::Verified::Yes, true,
         SystemLogRecord::Kind::Information, 1,
         "The firmware of the ORVANE-12 speakerphone at usb-0000:00:14.0-2 was updated.", "yes",
         "TIPA=100 UAMC=1.04 FWUP=1.04 FQI=100 AGPF=-"},
        {"updated, not waited for", 0, UpdateAttempt::Verified::NotChecked, false,
         SystemLogRecord::Kind::Information, 1,
         "The firmware of the ORVANE-12 speakerphone at usb-0000:00:14.0-2 was updated.",
         "not-checked", "(not read)"},
        {"written, still older", 0, UpdateAttempt::Verified::No, true,
         SystemLogRecord::Kind::Warning, 3,
         "The firmware of the ORVANE-12 speakerphone at usb-0000:00:14.0-2 was written, but the "
         "speakerphone did not confirm its new versions.",
         "no", "TIPA=100 UAMC=1.04 FWUP=1.04 FQI=100 AGPF=-"},
        {"failed", -15, UpdateAttempt::Verified::NotChecked, false, SystemLogRecord::Kind::Error, 2,
         "The firmware update of the ORVANE-12 speakerphone at usb-0000:00:14.0-2 failed: "
         "ERR_TRANSFER_FAILED (-15).",
         "not-checked", "(not read)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        attempt.result = c.result;
        attempt.verified = c.verified;
        attempt.versionsAfter.reset();
        if (c.readBack)
            attempt.versionsAfter = std::array<std::string, 5>{"100", "1.04", "1.04", "100", ""};
        const SystemLogRecord record = MakeUpdateRecord(attempt);
        EXPECT_EQ(record.kind, c.kind);
        EXPECT_EQ(record.eventId, c.eventId);
        EXPECT_EQ(record.message, c.message);
        EXPECT_EQ(record.messageId, "30ef939cd78743aa8c6ecc721610507b");
        EXPECT_EQ(record.program, "orvane12-cli");
        const std::vector<std::pair<std::string, std::string>> expected = {
            {"ORVANE12_DEVICE_PATH", "usb-0000:00:14.0-2"},
            {"ORVANE12_RESULT", std::to_string(c.result)},
            {"ORVANE12_RESULT_NAME", c.result == 0 ? "ok" : "ERR_TRANSFER_FAILED"},
            {"ORVANE12_VERSIONS_BEFORE", "TIPA=100 UAMC=1.03 FWUP=1.03 FQI=100 AGPF=-"},
            {"ORVANE12_VERSIONS_AFTER", c.after},
            {"ORVANE12_IMAGE_VERSIONS", "UAMC=1.04 FWUP=1.04"},
            {"ORVANE12_VERIFIED", c.verifiedText},
            {"ORVANE12_DURATION_MS", "61234"},
            {"ORVANE12_PROGRAM", "orvane12-cli"},
        };
        EXPECT_EQ(record.fields, expected);
    }
}

// Keeps what the session writes.
class RecordingLog : public SystemLog {
public:
    bool Write(const SystemLogRecord& record) override {
        records.push_back(record);
        return true;
    }
    std::vector<SystemLogRecord> records;
};

class SessionRecordTest : public ::testing::Test {
protected:
    void SetUp() override {
        SetAnswerTimeoutCapForTesting(1000);
        SimSpeakerphone::Options options;
        options.restartMs = 30;
        m_sim = std::make_unique<SimBusDevice>(options);
        m_sim->Speakerphone().PowerOn(DEVICE_MODE_NORMAL);
        m_session = std::make_unique<UpdateSession>();
        SessionTimings& timings = m_session->Timings();
        timings.watchIntervalMs = 5;
        timings.sequence.pollIntervalMs = 5;
        timings.sequence.settleStepMs = 1;
        timings.returnWaitMs = 3000;
        m_session->SetSystemLog(&m_log);
        ASSERT_TRUE(m_session
                        ->LoadImage(imagegen::MakeImage(
                            {imagegen::MakeComponent(FIRM_KIND_UAMC, 20000, "1.04"),
                             imagegen::MakeComponent(FIRM_KIND_FWUP, 9000, "1.04")}))
                        .Ok());
        ASSERT_TRUE(m_session->WaitForFirstReport());
        ASSERT_TRUE(m_session->IsConnected());
    }
    void TearDown() override {
        m_session.reset();
        m_sim.reset();
        SetAnswerTimeoutCapForTesting(0);
    }

    int32_t Update() {
        EXPECT_EQ(m_session->StartUpdate(), UpdateStart::Started);
        return m_session->AwaitResult();
    }
    Fields OnlyRecord() {
        EXPECT_EQ(m_log.records.size(), 1u);
        return m_log.records.empty() ? Fields{} : FieldsOf(m_log.records.front());
    }

    RecordingLog m_log;
    std::unique_ptr<SimBusDevice> m_sim;
    std::unique_ptr<UpdateSession> m_session;
};

// The tool's course: the result, then the wait for the return; recorded once, with what
// was read back, and not again when the session goes.
TEST_F(SessionRecordTest, ASuccessIsRecordedOnceWhenItsVersionsAreReadBack) {
    EXPECT_EQ(Update(), ERR_OK);
    EXPECT_TRUE(m_log.records.empty()) << "not before the speakerphone is back";
    EXPECT_TRUE(m_session->WaitForReturn().verified);
    m_session.reset();
    const Fields fields = OnlyRecord();
    EXPECT_EQ(m_log.records.front().kind, SystemLogRecord::Kind::Information);
    EXPECT_EQ(fields.at("ORVANE12_DEVICE_PATH"), m_sim->Path());
    EXPECT_EQ(fields.at("ORVANE12_RESULT"), "0");
    EXPECT_EQ(fields.at("ORVANE12_VERSIONS_BEFORE"), OLD_VERSIONS);
    EXPECT_EQ(fields.at("ORVANE12_VERSIONS_AFTER"), NEW_VERSIONS);
    EXPECT_EQ(fields.at("ORVANE12_IMAGE_VERSIONS"), "UAMC=1.04 FWUP=1.04");
    EXPECT_EQ(fields.at("ORVANE12_VERIFIED"), "yes");
    EXPECT_EQ(fields.at("ORVANE12_PROGRAM"), THIS_PROGRAM);
    EXPECT_EQ(m_log.records.front().program, THIS_PROGRAM);
}

// The window's course: no wait of its own, only the mode reports; the record is written as
// the speakerphone opens again in normal mode.
TEST_F(SessionRecordTest, ASuccessIsRecordedAsTheSpeakerphoneOpensAgain) {
    EXPECT_EQ(Update(), ERR_OK);
    ASSERT_TRUE(m_session->PumpUntil([this] { return !m_log.records.empty(); }, 10000));
    EXPECT_EQ(m_session->LastMode(), DEVICE_MODE_NORMAL);
    EXPECT_EQ(OnlyRecord().at("ORVANE12_VERSIONS_AFTER"), NEW_VERSIONS);
    m_session.reset();
    EXPECT_EQ(m_log.records.size(), 1u);
}

// A failure is known at its result: recorded at once, nothing read back.
TEST_F(SessionRecordTest, AFailureIsRecordedAtItsResult) {
    m_sim->Speakerphone().Firmware().RefuseBlock(0, 1000);
    EXPECT_EQ(Update(), ERR_TRANSFER_FAILED);
    const Fields fields = OnlyRecord();
    EXPECT_EQ(m_log.records.front().kind, SystemLogRecord::Kind::Error);
    EXPECT_EQ(fields.at("ORVANE12_RESULT"), "-15");
    EXPECT_EQ(fields.at("ORVANE12_RESULT_NAME"), "ERR_TRANSFER_FAILED");
    EXPECT_EQ(fields.at("ORVANE12_VERSIONS_BEFORE"), OLD_VERSIONS);
    EXPECT_EQ(fields.at("ORVANE12_VERSIONS_AFTER"), "(not read)");
    EXPECT_EQ(fields.at("ORVANE12_VERIFIED"), "not-checked");
    m_session->WaitForReturn();
    m_session.reset();
    EXPECT_EQ(m_log.records.size(), 1u);
}

// Written, but what comes back is not what was written: a warning, with the versions it
// reports; and one that never comes back, once the wait gives up.
TEST_F(SessionRecordTest, AnUnconfirmedUpdateIsAWarning) {
    m_sim->Speakerphone().KeepOldVersions();
    EXPECT_EQ(Update(), ERR_OK);
    EXPECT_FALSE(m_session->WaitForReturn().verified);
    Fields fields = OnlyRecord();
    EXPECT_EQ(m_log.records.front().kind, SystemLogRecord::Kind::Warning);
    EXPECT_EQ(fields.at("ORVANE12_VERSIONS_AFTER"), OLD_VERSIONS);
    EXPECT_EQ(fields.at("ORVANE12_VERIFIED"), "no");

    m_log.records.clear();
    m_sim->Speakerphone().KeepOldVersions(false);
    m_sim->Speakerphone().ComeBackOnly(1);  // back in update mode, never in normal mode
    m_session->Timings().returnWaitMs = 300;
    EXPECT_EQ(Update(), ERR_OK);
    EXPECT_FALSE(m_session->WaitForReturn().back);
    fields = OnlyRecord();
    EXPECT_EQ(m_log.records.front().kind, SystemLogRecord::Kind::Warning);
    EXPECT_EQ(fields.at("ORVANE12_VERSIONS_AFTER"), "(not read)");
    EXPECT_EQ(fields.at("ORVANE12_VERIFIED"), "no");
}

// Nobody waits for the return (--no-verify, a signal): recorded as the session goes.
TEST_F(SessionRecordTest, AnUpdateNobodyWaitedForIsRecordedAsTheSessionGoes) {
    EXPECT_EQ(Update(), ERR_OK);
    EXPECT_TRUE(m_log.records.empty());
    m_session.reset();
    const Fields fields = OnlyRecord();
    EXPECT_EQ(m_log.records.front().kind, SystemLogRecord::Kind::Information);
    EXPECT_EQ(fields.at("ORVANE12_VERIFIED"), "not-checked");
    EXPECT_EQ(fields.at("ORVANE12_VERSIONS_AFTER"), "(not read)");
}

// The session going while firmware is written stops the update: recorded as stopped.
TEST_F(SessionRecordTest, AnUpdateEndedWithTheSessionIsRecordedAsStopped) {
    m_sim->Link().PaceReports(2000);
    EXPECT_EQ(m_session->StartUpdate(), UpdateStart::Started);
    ASSERT_TRUE(m_session->PumpUntil(
        [this] { return m_sim->Speakerphone().Firmware().WritingBegun(); }, 20000));
    m_session.reset();
    const Fields fields = OnlyRecord();
    EXPECT_EQ(m_log.records.front().kind, SystemLogRecord::Kind::Error);
    EXPECT_EQ(fields.at("ORVANE12_RESULT_NAME"), "ERR_STOPPED");
}

// Reading the speakerphone records nothing; each of two updates one record.
TEST_F(SessionRecordTest, OnlyUpdatesAreRecordedOnePerUpdate) {
    m_session->CloseDevice();
    EXPECT_TRUE(m_session->OpenDevice(DEVICE_MODE_NORMAL));
    EXPECT_TRUE(m_log.records.empty());
    m_sim->Speakerphone().KeepOldVersions();
    EXPECT_EQ(Update(), ERR_OK);
    EXPECT_FALSE(m_session->WaitForReturn().verified);
    m_sim->Speakerphone().KeepOldVersions(false);
    EXPECT_EQ(Update(), ERR_OK);
    EXPECT_TRUE(m_session->WaitForReturn().verified);
    m_session.reset();
    ASSERT_EQ(m_log.records.size(), 2u);
    EXPECT_EQ(FieldsOf(m_log.records[0]).at("ORVANE12_VERIFIED"), "no");
    EXPECT_EQ(FieldsOf(m_log.records[1]).at("ORVANE12_VERIFIED"), "yes");
}

}  // namespace
