// The system's log on Linux: each record one datagram of the journal's native protocol on
// the journal's socket, here a socket of the test's own (ORVANE12_JOURNAL_SOCKET).
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

#include "platform/SystemLog.h"
#include "tests/support/linux/TestJournal.h"

using namespace orvane;
using orvane::test::TestJournal;

namespace {

class JournalTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_journal.Ok());
        setenv(JOURNAL_SOCKET_VARIABLE, m_journal.SocketPath().c_str(), 1);
    }
    void TearDown() override { unsetenv(JOURNAL_SOCKET_VARIABLE); }

    TestJournal m_journal;
};

// The bytes of a record: the journal's own fields first, then the record's in their order;
// a value with a line end in the protocol's binary form.
TEST_F(JournalTest, WritesARecordInTheNativeProtocol) {
    SystemLogRecord record;
    record.kind = SystemLogRecord::Kind::Error;
    record.eventId = 2;
    record.messageId = "30ef939cd78743aa8c6ecc721610507b";
    record.message = "It failed.";
    record.program = "orvane12-cli";
    record.fields = {{"ORVANE12_RESULT", "-7"}, {"ORVANE12_NOTE", "two\nlines"}};
    EXPECT_TRUE(TheSystemLog().Write(record));
    const std::vector<std::string> datagrams = m_journal.TakeDatagrams();
    ASSERT_EQ(datagrams.size(), 1u);
    const std::string expected =
        "MESSAGE=It failed.\n"
        "MESSAGE_ID=30ef939cd78743aa8c6ecc721610507b\n"
        "PRIORITY=3\n"
        "SYSLOG_IDENTIFIER=orvane12-cli\n"
        "ORVANE12_RESULT=-7\n"
        "ORVANE12_NOTE\n" +
        std::string("\x09\x00\x00\x00\x00\x00\x00\x00", 8) + "two\nlines\n";
    EXPECT_EQ(datagrams[0], expected);
}

// The journal's priorities: 6 info, 4 warning, 3 error.
TEST_F(JournalTest, GivesEachKindItsPriority) {
    const struct {
        SystemLogRecord::Kind kind;
        const char* priority;
    } cases[] = {{SystemLogRecord::Kind::Information, "6"},
                 {SystemLogRecord::Kind::Warning, "4"},
                 {SystemLogRecord::Kind::Error, "3"}};
    for (const auto& c : cases) {
        SystemLogRecord record;
        record.kind = c.kind;
        record.message = "m";
        EXPECT_TRUE(TheSystemLog().Write(record));
        const auto entries = m_journal.Take();
        ASSERT_EQ(entries.size(), 1u);
        EXPECT_EQ(entries[0].at("PRIORITY"), c.priority);
    }
    EXPECT_EQ(m_journal.Malformed(), 0u);
}

// No journal there (a container, a system without systemd): nothing is written, nothing
// waits, and the program goes on.
TEST_F(JournalTest, WithoutAJournalNothingIsWritten) {
    for (const std::string& path :
         {m_journal.SocketPath() + "-none", "/" + std::string(200, 'x') + "/socket"}) {
        SCOPED_TRACE(path);
        setenv(JOURNAL_SOCKET_VARIABLE, path.c_str(), 1);
        SystemLogRecord record;
        record.message = "m";
        EXPECT_FALSE(TheSystemLog().Write(record));
    }
    EXPECT_TRUE(m_journal.Take().empty());
}

}  // namespace
