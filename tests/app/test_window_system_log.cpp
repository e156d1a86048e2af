// The window's records in the system's log, read back from a journal socket of the test's
// own: one per update started, a success once the speakerphone is back and shows its new
// versions, a failure at its result.
#include <stdlib.h>

#include <QtTest>

#include "UpdaterRun.h"
#include "platform/SystemLog.h"
#include "tests/support/linux/TestJournal.h"

using namespace orvane;
using namespace orvane::test;

namespace {

constexpr const char* OLD_VERSIONS = "TIPA=100 UAMC=1.03 FWUP=1.03 FQI=100 AGPF=100";
constexpr std::chrono::milliseconds NONE_YET{0};
constexpr std::chrono::seconds WAIT_FOR_THE_FIRST{10};

}  // namespace

class WindowSystemLogTest : public QObject {
    Q_OBJECT

private slots:
    // QtTest runs this before each test function and cleanup after it, so every test has a journal
    // of its own. The locale is set because MESSAGE is compared as English text, and the socket
    // variable must be in place before an UpdaterRun is created.
    void init() {
        SetUserLocale("en_US.UTF-8");
        m_journal = std::make_unique<TestJournal>();
        QVERIFY(m_journal->Ok());
        setenv(JOURNAL_SOCKET_VARIABLE, m_journal->SocketPath().c_str(), 1);
    }
    void cleanup() {
        // The variable goes first, so that it does not name the socket of a journal already
        // destroyed.
        unsetenv(JOURNAL_SOCKET_VARIABLE);
        m_journal.reset();
    }

    void successIsRecordedOnceItsVersionsAreBack() {
        {
            // The inner scope destroys the run before the last Take below, so that a record
            // written while the window closes would be found there.
            UpdaterRun run;
            QVERIFY(run.Started());
            QVERIFY(run.Plug());
            QTest::mouseClick(run.Start(), Qt::LeftButton);
            QVERIFY(run.WaitFinished());
            // QTRY_COMPARE runs the event loop until the cell changes, which gives the window time
            // to show the new versions after the update has finished.
            QTRY_COMPARE(run.Cell(1011)->text(), QStringLiteral("1.04"));
            const std::vector<JournalEntry> entries = m_journal->Take(WAIT_FOR_THE_FIRST);
            // A mismatch here leaves the function, so entries[0] exists below.
            QCOMPARE(entries.size(), size_t{1});
            const JournalEntry& entry = entries[0];
            QCOMPARE(entry.at("MESSAGE"),
                     std::string("The firmware of the ORVANE-12 speakerphone at virtual-1 was "
                                 "updated."));
            // Syslog's level 6 is informational; the failure in the next test is recorded at level
            // 3, an error.
            QCOMPARE(entry.at("PRIORITY"), std::string("6"));
            QCOMPARE(entry.at("SYSLOG_IDENTIFIER"), std::string("test_window_system_log"));
            QCOMPARE(entry.at("ORVANE12_VERSIONS_BEFORE"), std::string(OLD_VERSIONS));
            QCOMPARE(entry.at("ORVANE12_VERSIONS_AFTER"),
                     std::string("TIPA=100 UAMC=1.04 FWUP=1.04 FQI=100 AGPF=100"));
            QCOMPARE(entry.at("ORVANE12_VERIFIED"), std::string("yes"));
            QCOMPARE(entry.at("ORVANE12_RESULT_NAME"), std::string("ok"));
        }
        // Nothing more when the window goes.
        QVERIFY(m_journal->Take(NONE_YET).empty());
    }

    void failureIsRecordedAtItsResult() {
        UpdaterRun run;
        QVERIFY(run.Started());
        QVERIFY(run.Plug());
        // Set before the click, so that the refusal is in place when the update starts.
        run.Speakerphone().Firmware().RefuseBlock(0, 1000);
        QTest::mouseClick(run.Start(), Qt::LeftButton);
        QVERIFY(run.WaitFinished());
        const std::vector<JournalEntry> entries = m_journal->Take(WAIT_FOR_THE_FIRST);
        QCOMPARE(entries.size(), size_t{1});
        QCOMPARE(entries[0].at("PRIORITY"), std::string("3"));
        QCOMPARE(entries[0].at("ORVANE12_RESULT"), std::string("-15"));
        QCOMPARE(entries[0].at("ORVANE12_RESULT_NAME"), std::string("ERR_TRANSFER_FAILED"));
        QCOMPARE(entries[0].at("ORVANE12_VERSIONS_AFTER"), std::string("(not read)"));
    }

private:
    std::unique_ptr<TestJournal> m_journal;
};

QTEST_MAIN(WindowSystemLogTest)
#include "test_window_system_log.moc"
