// The tool's records in the system's log, read back from a journal socket of the test's
// own: one per update it starts, with what it found before and after, and none for what
// only reads.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/SystemLog.h"
#include "tests/support/CliProcess.h"
#include "tests/support/linux/TestJournal.h"

using namespace orvane;
using orvane::test::ChildProcess;
using orvane::test::JournalEntry;
using orvane::test::TestJournal;

namespace {

// The version slots on one line, as kind=version pairs. The built-in image holds only UAMC and
// FWUP, so an update moves those two from 1.03 to 1.04 and the other slots keep 100.
constexpr const char* OLD_VERSIONS = "TIPA=100 UAMC=1.03 FWUP=1.03 FQI=100 AGPF=100";
constexpr const char* NEW_VERSIONS = "TIPA=100 UAMC=1.04 FWUP=1.04 FQI=100 AGPF=100";

class CliSystemLogTest : public ::testing::Test {
protected:
    // A fatal failure here makes GoogleTest skip the test body, so no tool is run without a socket
    // to receive its records.
    void SetUp() override { ASSERT_TRUE(m_journal.Ok()); }

    // Runs the tool against the simulated speakerphone, its records sent to the test's
    // journal; its exit code.
    int Run(const std::vector<std::string>& args) {
        // --simulate goes first because args ends with the subcommand and what belongs to it.
        std::vector<std::string> all = {"--simulate"};
        all.insert(all.end(), args.begin(), args.end());
        ChildProcess tool(
            ORVANE12_CLI_PATH, all,
            {{"ORVANE12_TEST_TIMINGS", "1"}, {JOURNAL_SOCKET_VARIABLE, m_journal.SocketPath()}});
        // EXPECT rather than ASSERT: the ASSERT macros return without a value, which a function
        // returning int does not allow.
        EXPECT_TRUE(tool.Started());
        const int exitCode = tool.WaitAtMost();
        // Taken after the tool has ended, so that a wrong exit code can be shown together with
        // what the tool said.
        m_err = tool.Err();
        return exitCode;
    }

    TestJournal m_journal;
    std::string m_err;
};

TEST_F(CliSystemLogTest, ASuccessfulUpdateLeavesOneInformationRecord) {
    EXPECT_EQ(Run({"--json", "update"}), 0) << m_err;
    const std::vector<JournalEntry> entries = m_journal.Take();
    ASSERT_EQ(entries.size(), 1u);
    // A copy, since the duration differs from run to run: it is checked for digits and erased, and
    // what remains is compared whole, so that a missing or an additional field fails too.
    JournalEntry entry = entries[0];
    EXPECT_FALSE(entry.at("ORVANE12_DURATION_MS").empty());
    // An empty text would also give npos here, hence the check for emptiness before it.
    EXPECT_EQ(entry.at("ORVANE12_DURATION_MS").find_first_not_of("0123456789"), std::string::npos);
    entry.erase("ORVANE12_DURATION_MS");
    EXPECT_EQ(
        entry,
        (JournalEntry{
            {"MESSAGE", "The firmware of the ORVANE-12 speakerphone at virtual-1 was updated."},
            {"MESSAGE_ID", "30ef939cd78743aa8c6ecc721610507b"},
            {"PRIORITY", "6"},
            {"SYSLOG_IDENTIFIER", "orvane12-cli"},
            {"ORVANE12_DEVICE_PATH", "virtual-1"},
            {"ORVANE12_RESULT", "0"},
            {"ORVANE12_RESULT_NAME", "ok"},
            {"ORVANE12_VERSIONS_BEFORE", OLD_VERSIONS},
            {"ORVANE12_VERSIONS_AFTER", NEW_VERSIONS},
            {"ORVANE12_IMAGE_VERSIONS", "UAMC=1.04 FWUP=1.04"},
            {"ORVANE12_VERIFIED", "yes"},
            {"ORVANE12_PROGRAM", "orvane12-cli"},
        }));
}

TEST_F(CliSystemLogTest, AFailedUpdateLeavesOneErrorRecordWithItsResult) {
    EXPECT_EQ(Run({"--sim-fault", "refuse-switch", "--json", "update"}), 4) << m_err;
    EXPECT_NE(m_err.find("Failed to update firmware (ERR_DEVICE_STATUS)."), std::string::npos)
        << m_err;
    const std::vector<JournalEntry> entries = m_journal.Take();
    ASSERT_EQ(entries.size(), 1u);
    const JournalEntry& entry = entries[0];
    EXPECT_EQ(entry.at("MESSAGE"),
              "The firmware update of the ORVANE-12 speakerphone at virtual-1 failed: "
              "ERR_DEVICE_STATUS (-13).");
    EXPECT_EQ(entry.at("PRIORITY"), "3");
    EXPECT_EQ(entry.at("ORVANE12_RESULT"), "-13");
    EXPECT_EQ(entry.at("ORVANE12_RESULT_NAME"), "ERR_DEVICE_STATUS");
    EXPECT_EQ(entry.at("ORVANE12_VERSIONS_BEFORE"), OLD_VERSIONS);
    // The versions before were read, but the update failed before any were read again, so the
    // record says that in place of versions and calls the verification not-checked.
    EXPECT_EQ(entry.at("ORVANE12_VERSIONS_AFTER"), "(not read)");
    EXPECT_EQ(entry.at("ORVANE12_VERIFIED"), "not-checked");
}

// update --all: a record per speakerphone updated, in the order they were taken.
TEST_F(CliSystemLogTest, UpdateAllLeavesARecordPerSpeakerphone) {
    EXPECT_EQ(Run({"--sim-second", "update", "--json", "update", "--all"}), 0) << m_err;
    const std::vector<JournalEntry> entries = m_journal.Take();
    ASSERT_EQ(entries.size(), 2u);
    // --sim-second put virtual-2 in update mode, and such a speakerphone is taken before
    // virtual-1, so the first record is about it.
    EXPECT_EQ(entries[0].at("ORVANE12_DEVICE_PATH"), "virtual-2");
    EXPECT_EQ(entries[1].at("ORVANE12_DEVICE_PATH"), "virtual-1");
    for (const JournalEntry& entry : entries) EXPECT_EQ(entry.at("ORVANE12_VERIFIED"), "yes");
}

// What only reads, or finds nothing to write, or is refused before it starts, leaves nothing.
TEST_F(CliSystemLogTest, NothingButUpdatesIsRecorded) {
    const std::vector<std::vector<std::string>> runs = {
        {"list"},
        {"versions"},
        {"check"},
        {"command", "11", "--params", "21"},
        {"--sim-fault", "absent", "update"},
        {"--sim-fault", "no-permission", "update"},
    };
    for (const std::vector<std::string>& args : runs) {
        SCOPED_TRACE(args.back());
        // The exit code is not looked at, because these runs end differently: a check that finds
        // an update with 1, an update without a speakerphone with 3.
        Run(args);
    }
    EXPECT_TRUE(m_journal.Take().empty());
    EXPECT_EQ(m_journal.Malformed(), 0u);
}

}  // namespace
