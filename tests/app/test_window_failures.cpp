// The window's failure paths against the simulated speakerphone and its faults, and the
// window closed by the session (SIGTERM, SIGINT) or by its terminal going (SIGHUP).
#include <QtTest>
#include <atomic>
#include <csignal>

#include "UpdaterRun.h"
#include "platform/ThreadLaunch.h"
#include "protocol/ResultCodes.h"

using namespace orvane;
using namespace orvane::test;

namespace {

// The request code of a firmware block.
constexpr uint16_t CODE_BLOCK = 0x0901;

// ExpectFailedAndClosable looks for this text in the window's status line, while
// updateThreadCannotStart expects the same text in a message box.
const QString ENGLISH_FAILED = QStringLiteral("Failed to update firmware.");
const QString ENGLISH_BAD_IMAGE = QStringLiteral("Failed to format the updating firmware.");

// What the window shows after a failed update, and what Close then does.
void ExpectFailedAndClosable(UpdaterRun& run) {
    // A failed check in here returns from this helper only. The test is marked as failed, but the
    // caller goes on with its next line.
    CMainDlg* dialog = run.Dialog();
    QCOMPARE(dialog->Core().State(), int32_t{STATE_FINISHED});
    QCOMPARE(run.Status()->text(), ENGLISH_FAILED);
    QVERIFY(IsRed(run.Status()));
    QVERIFY(IsBold(run.Status()));
    QVERIFY(run.m_boxes.m_boxes.empty());  // said in the window, not in a box
    QVERIFY(!dialog->ProgressDialog());
    QVERIFY(dialog->IsWindowEnabled());
    QVERIFY(!run.Start()->isEnabled());
    QCOMPARE(run.Close()->text(), QStringLiteral("Close"));
    QVERIFY(run.Close()->isEnabled());
    QVERIFY(!run.Session().IsUpdating());
    // The click comes last because it posts the quit; the checks above need the window as the
    // failed update left it. The code is that of an ordinary close, although the update failed.
    QTest::mouseClick(run.Close(), Qt::LeftButton);
    QVERIFY(run.m_app.IsQuitPosted());
    QCOMPARE(run.m_app.QuitCode(), QUIT_CODE_CLOSED);
}

// Sends a signal to this process, as the session does at log-out.
void Send(int signal) { QCOMPARE(kill(getpid(), signal), 0); }

}  // namespace

// Tests that drive the window step by step use UpdaterRun. Those that need the exit code from
// Run() set up the simulator, the recorder and the application by hand, and put the answer timeout
// cap back to 0 at their end.
class WindowFailuresTest : public QObject {
    Q_OBJECT

private slots:
    void init() { SetUserLocale("en_US.UTF-8"); }
    // The refusal holds for the whole process, so it is lifted after each test, also after one
    // that failed; otherwise later updates could not start their thread.
    void cleanup() { RefuseThreadStartsForTesting(""); }

    void deviceUnpluggedWhileWriting() {
        UpdaterRun run;
        QVERIFY(run.Started());
        QVERIFY(run.Plug());
        // A slow settling, in which the device is set to vanish a few blocks into the
        // first component.
        run.Session().Timings().sequence.settleStepMs = 25;
        QTest::mouseClick(run.Start(), Qt::LeftButton);
        QTRY_COMPARE(run.Session().Progress().phase, UpdatePhase::Preparing);
        run.m_sim->Link().VanishAfterReports(200);
        QVERIFY(run.WaitFinished());
        ExpectFailedAndClosable(run);

        // Blocks went out; no component came whole.
        QVERIFY(run.Requests(CODE_BLOCK) > 0);
        QVERIFY(run.Written(KIND_CODE_UAMC).empty());
        QVERIFY(run.Written(KIND_CODE_FWUP).empty());
        QCOMPARE(run.SwitchRequests(1), size_t{0});  // nobody left to switch back
    }

    void deviceNotBackAfterTheSwitch() {
        UpdaterRun run;
        QVERIFY(run.Started());
        QVERIFY(run.Plug());
        run.Speakerphone().NeverComeBack();
        run.Session().Timings().sequence.firstWaitPolls = 40;
        QTest::mouseClick(run.Start(), Qt::LeftButton);
        QCOMPARE(run.Dialog()->Core().State(), int32_t{STATE_UPDATING});
        QVERIFY(run.WaitFinished());
        // Gone: the status stays the result's, whatever the watcher reports.
        QTRY_COMPARE(g_deviceMode.load(), int32_t{DEVICE_MODE_ABSENT});
        ExpectFailedAndClosable(run);
        // The argument 0 counts requests to switch into update mode, and 1 those to switch back.
        QCOMPARE(run.SwitchRequests(0), size_t{1});
        QVERIFY(run.Written(KIND_CODE_UAMC).empty());
    }

    void updateThreadCannotStart() {
        UpdaterRun run;
        QVERIFY(run.Started());
        QVERIFY(run.Plug());
        // Set only after the window has started and the device is plugged in, and for one thread
        // name, so that nothing but the start of the update is refused.
        RefuseThreadStartsForTesting("CFirmUpdater");
        QTest::mouseClick(run.Start(), Qt::LeftButton);
        QCOMPARE(run.m_boxes.m_boxes.size(), size_t{1});
        const MessageBoxRequest& box = run.m_boxes.m_boxes[0];
        QCOMPARE(box.text, ENGLISH_FAILED);
        QCOMPARE(box.icon, MessageBoxIcon::Error);
        QCOMPARE(box.caption, QStringLiteral("ORVANE-12 FW-Updater"));
        QCOMPARE(box.owner, static_cast<QWidget*>(run.Dialog()));
        QVERIFY(!run.Dialog()->ProgressDialog());
        // Unlike an update that fails on the way, which leaves the window open in STATE_FINISHED
        // until Close is clicked, this one closes the window at once and with the error code.
        QCOMPARE(run.Dialog()->Core().State(), int32_t{STATE_CLOSING});
        QVERIFY(run.m_app.IsQuitPosted());
        QCOMPARE(run.m_app.QuitCode(), QUIT_CODE_ERROR);
        QVERIFY(!run.Session().IsUpdating());
        // Nothing reached the device.
        QTest::qWait(50);
        QCOMPARE(run.SwitchRequests(0), size_t{0});
    }

    void questionAnsweredAfterTheDeviceLeft() {
        // The device already reports 1.04, the version that the window shows after an update, so
        // Start asks first whether to go on.
        UpdaterRun run({"0100", "1.04", "1.04", "0100", "0100"});
        QVERIFY(run.Started());
        QVERIFY(run.Plug());
        // The device is unplugged while the question is on screen; then OK.
        SetMessageBoxHook([&run](const MessageBoxRequest& box) {
            run.m_boxes.m_boxes.push_back(box);
            run.Speakerphone().PowerOff();
            QDeadlineTimer deadline(5000);
            // The wait runs inside the click on Start and handles no events, so the mode has
            // already changed when OK comes back while the window has not yet been told. The
            // deadline keeps a device that never goes absent from hanging the test; the comparison
            // of the mode below then fails.
            while (g_deviceMode.load() != DEVICE_MODE_ABSENT && !deadline.hasExpired()) {
                QThread::msleep(5);
            }
            return IDOK;
        });
        QTest::mouseClick(run.Start(), Qt::LeftButton);
        QCOMPARE(run.m_boxes.m_boxes.size(), size_t{1});
        QCOMPARE(run.m_boxes.m_boxes[0].text,
                 QStringLiteral("No update needed. \r\n\r\nStart update?"));
        QCOMPARE(g_deviceMode.load(), int32_t{DEVICE_MODE_ABSENT});
        // Nothing starts, nothing changes but what the device's leaving changes.
        QCOMPARE(run.Dialog()->Core().State(), int32_t{STATE_READY});
        QVERIFY(!run.Dialog()->ProgressDialog());
        QVERIFY(run.Dialog()->IsWindowEnabled());
        QVERIFY(!run.Session().IsUpdating());
        QVERIFY(!run.m_app.IsQuitPosted());
        // Needs a wait, because the window learns that the device has gone only when its events
        // are handled again.
        QTRY_COMPARE(run.Dialog()->Core().StatusTextId(), 4001);
        QVERIFY(!run.Start()->isEnabled());
        QCOMPARE(run.Close()->text(), QStringLiteral("Cancel"));
        QCOMPARE(run.SwitchRequests(0), size_t{0});
    }

    void startWithTheDeviceInUpdateMode() {
        UpdaterRun run;
        QVERIFY(run.Started());
        QVERIFY(run.Plug(DEVICE_MODE_UPDATE));
        QVERIFY(run.Start()->isEnabled());
        QTest::mouseClick(run.Start(), Qt::LeftButton);
        QVERIFY(run.WaitFinished());
        QCOMPARE(run.Dialog()->Core().StatusTextId(), 4005);
        QVERIFY(run.m_boxes.m_boxes.empty());
        // Written without a switch into update mode, then switched back.
        QCOMPARE(run.SwitchRequests(0), size_t{0});
        QCOMPARE(run.SwitchRequests(1), size_t{1});
        QCOMPARE(run.Written(KIND_CODE_UAMC), SmallComponent(FIRM_KIND_UAMC));
        QCOMPARE(run.Written(KIND_CODE_FWUP), SmallComponent(FIRM_KIND_FWUP));
        QTRY_COMPARE(run.Cell(1011)->text(), QStringLiteral("1.04"));
    }

    void builtInImageCannotBeSplit_data() {
        QTest::addColumn<QByteArray>("image");
        QTest::newRow("no component in it") << QByteArray(4096, '\x5A');
        const std::vector<uint8_t> image = SmallImage();
        QTest::newRow("cut in the middle of a component")
            << QByteArray(reinterpret_cast<const char*>(image.data()), 15000);
        QByteArray damaged(reinterpret_cast<const char*>(image.data()),
                           static_cast<qsizetype>(image.size()));
        // Flips the lowest bit of one byte and leaves the length as it was, so only a check of the
        // contents can tell this image from a good one.
        damaged[5000] = static_cast<char>(damaged[5000] ^ 0x01);
        QTest::newRow("a byte changed") << damaged;
    }
    void builtInImageCannotBeSplit() {
        QFETCH(QByteArray, image);
        auto sim = MakeQuickSim();
        // The speakerphone is on from the beginning, so the request count of 0 below means that it
        // was left alone, not that there was none.
        sim->Speakerphone().PowerOn(1);
        MessageBoxRecorder boxes;
        TestUpdaterApp app;
        app.m_prepare = [&image](TestUpdaterDlg& dialog) {
            dialog.m_imageOverride.emplace(image.begin(), image.end());
        };
        LicenceAnswerer accept(true);
        QCOMPARE(app.Run(), QUIT_CODE_ERROR);
        QCOMPARE(boxes.m_boxes.size(), size_t{1});
        QCOMPARE(boxes.m_boxes[0].text, ENGLISH_BAD_IMAGE);
        QCOMPARE(boxes.m_boxes[0].icon, MessageBoxIcon::Error);
        QCOMPARE(boxes.m_boxes[0].caption, QStringLiteral("ORVANE-12 FW-Updater"));
        QCOMPARE(sim->Link().RequestCount(), size_t{0});  // the device was never opened
        SetAnswerTimeoutCapForTesting(0);
    }

    void sessionClosesTheWindow_data() {
        QTest::addColumn<int>("signal");
        QTest::newRow("SIGTERM") << SIGTERM;
        QTest::newRow("SIGINT") << SIGINT;
        QTest::newRow("SIGHUP") << SIGHUP;
    }
    void sessionClosesTheWindow() {
        QFETCH(int, signal);
        auto sim = MakeQuickSim();
        MessageBoxRecorder boxes;
        TestUpdaterApp app;
        LicenceAnswerer accept(true);
        QTimer poke;
        // Run() does not return until the program ends, so the signal has to come from a timer
        // inside its event loop. The timer polls until the window exists and shows status 4001,
        // and stops before sending, so that one signal is sent.
        QObject::connect(&poke, &QTimer::timeout, [&app, &poke, signal] {
            if (app.Dialog() != nullptr && app.Dialog()->Core().StatusTextId() == 4001) {
                poke.stop();
                Send(signal);
            }
        });
        poke.start(10);
        QCOMPARE(app.Run(), QUIT_CODE_CLOSED);
        QVERIFY(boxes.m_boxes.empty());
        SetAnswerTimeoutCapForTesting(0);
    }

    void sessionClosesTheLicence() {
        auto sim = MakeQuickSim();
        MessageBoxRecorder boxes;
        TestUpdaterApp app;
        QTimer poke;
        QObject::connect(&poke, &QTimer::timeout, [&poke] {
            // No LicenceAnswerer is set up here, so the signal alone has to end the licence
            // dialog; if it did not, Run() would go on waiting.
            if (qobject_cast<CLicenseDlg*>(QApplication::activeModalWidget()) != nullptr) {
                poke.stop();
                Send(SIGTERM);
            }
        });
        poke.start(10);
        QCOMPARE(app.Run(), QUIT_CODE_CLOSED);  // as when the licence is declined
        QVERIFY(boxes.m_boxes.empty());
        SetAnswerTimeoutCapForTesting(0);
    }

    void sessionCannotCloseTheWindowWhileUpdating_data() { sessionClosesTheWindow_data(); }
    void sessionCannotCloseTheWindowWhileUpdating() {
        QFETCH(int, signal);
        UpdaterRun run;
        QVERIFY(run.Started());
        QVERIFY(run.StartSlowUpdate());
        Send(signal);
        Send(signal);
        QTest::qWait(100);
        QVERIFY(!run.m_app.IsQuitPosted());
        QCOMPARE(run.Dialog()->Core().State(), int32_t{STATE_UPDATING});

        // The update goes on to its end; then the signal closes the window.
        QVERIFY(run.WaitFinished());
        QCOMPARE(run.Dialog()->Core().StatusTextId(), 4005);
        QCOMPARE(run.Written(KIND_CODE_UAMC), SmallComponent(FIRM_KIND_UAMC));
        // The two signals sent during the update are dropped, not kept for later: the window stays
        // open after the end and closes only on the new signal sent below.
        QVERIFY(!run.m_app.IsQuitPosted());
        Send(signal);
        QTRY_VERIFY(run.m_app.IsQuitPosted());
        QCOMPARE(run.m_app.QuitCode(), QUIT_CODE_CLOSED);
        QCOMPARE(run.Dialog()->Core().State(), int32_t{STATE_CLOSING});
    }

    // Once the application has ended, the signals end a process as they did before.
    void signalsAreLetGoAtTheEnd() {
        static std::atomic<int> caught{0};
        struct sigaction count {};
        // A signal handler is a plain function pointer, so the lambda can capture nothing; the
        // counter is static for that reason, and atomic because the handler may interrupt other
        // code.
        count.sa_handler = [](int) { caught.fetch_add(1); };
        sigemptyset(&count.sa_mask);
        struct sigaction old {};
        // The counting handler goes in before the application starts. While the run lives, SIGTERM
        // reaches the application's handling and the count stays 0. Once the run is destroyed, the
        // next SIGTERM raises it to 1, which shows that the former handler was put back.
        QCOMPARE(sigaction(SIGTERM, &count, &old), 0);
        {
            UpdaterRun run;
            QVERIFY(run.Started());
            Send(SIGTERM);
            QTRY_VERIFY(run.m_app.IsQuitPosted());
            QCOMPARE(caught.load(), 0);
        }
        Send(SIGTERM);
        QCOMPARE(caught.load(), 1);
        // Puts back what was there before the test, so that the counter does not swallow a later
        // SIGTERM meant to end the process.
        sigaction(SIGTERM, &old, nullptr);
    }
};

QTEST_MAIN(WindowFailuresTest)
#include "test_window_failures.moc"
