// The main window and the update flow against the simulated speakerphone.
#include <sys/stat.h>
#include <unistd.h>

#include <QContextMenuEvent>
#include <QDir>
#include <QDropEvent>
#include <QMenu>
#include <QMimeData>
#include <QProgressBar>
#include <QTemporaryDir>
#include <QtTest>
#include <functional>

#include "UpdaterRun.h"
#include "app/qt/AppMessage.h"
#include "app/qt/CAboutDlg.h"
#include "firmware/FirmFile.h"
#include "platform/DeviceLock.h"
#include "sim/SimFirmwareReceiver.h"
#include "tools/ImageGen.h"
#include "workers/DeviceConnection.h"

using namespace orvane;
using namespace orvane::test;

namespace {

// The three English texts match only under the en_US locale, which init() sets before each test.
// Tests that switch to another language bring their expected texts in their data rows.
const QString ENGLISH_PRESENT =
    QStringLiteral("After closing all applications using ORVANE-12, press the \"Start\" button.");
const QString ENGLISH_ABSENT = QStringLiteral("Connect ORVANE-12 to USB port.");
// Expected both when a dropped file is refused and when Start is pressed with no image loaded.
const QString ENGLISH_BAD_IMAGE = QStringLiteral("Failed to format the updating firmware.");

// The progress positions the progress dialog receives, and its bar's value when the
// first of them arrives and when the update's result arrives.
class ProgressSpy : public QObject {
public:
    // A filter on the application object sees an event before its receiver does, so the spy can
    // read the dialogs without any hook in them.
    ProgressSpy() { qApp->installEventFilter(this); }
    ~ProgressSpy() override { qApp->removeEventFilter(this); }

    std::vector<int> m_positions;
    // -1 means that no such message came. Bar() gives -2 when there was a message but no bar to
    // read, so a failed comparison tells the two cases apart.
    int m_barAtFirst = -1;
    int m_barAtResult = -1;

protected:
    // Runs ahead of the receiver, so a bar value read here is the one left by the messages before
    // this one. It returns false on each path; returning true would swallow the message and the
    // update flow would stall.
    bool eventFilter(QObject* receiver, QEvent* event) override {
        // The type check must come first, since the cast below is valid only for events of this
        // type.
        if (event->type() != AppMessageEvent::EventType()) {
            return false;
        }
        const auto* message = static_cast<AppMessageEvent*>(event);
        if (message->m_message == WM_APP_PROGRESS) {
            if (m_positions.empty()) {
                // Progress messages go to the progress dialog itself, so the receiver is the
                // widget to search for the bar.
                m_barAtFirst = Bar(receiver);
            }
            m_positions.push_back(static_cast<int>(message->m_wparam));
        } else if (message->m_message == WM_APP_UPDATE_RESULT) {
            // The result goes to the main window, which has not handled it yet at this point. Its
            // progress dialog therefore still exists here, whereas after the update
            // ProgressDialog() is null.
            auto* dialog = qobject_cast<CMainDlg*>(receiver);
            if (dialog != nullptr && dialog->ProgressDialog()) {
                m_barAtResult = Bar(dialog->ProgressDialog());
            }
        }
        return false;
    }

private:
    // Finds the bar by its object name, which is the control's ID written as a decimal number.
    static int Bar(QObject* progress) {
        auto* bar = progress->findChild<QProgressBar*>(QString::number(IDC_PROGRESS_BAR));
        return bar != nullptr ? bar->value() : -2;
    }
};

// Tells of every device mode report the main window receives, right after it handled it.
class ModeSpy : public QObject {
public:
    explicit ModeSpy(std::function<void(int)> onMode) : m_onMode(std::move(onMode)) {
        qApp->installEventFilter(this);
    }
    ~ModeSpy() override { qApp->removeEventFilter(this); }

protected:
    // Picks mode reports addressed to the main window and lets them all pass. The callback cannot
    // be called directly from here, because the window has yet to react to the report.
    bool eventFilter(QObject* receiver, QEvent* event) override {
        if (event->type() == AppMessageEvent::EventType() &&
            static_cast<AppMessageEvent*>(event)->m_message == WM_APP_DEVICE_MODE &&
            qobject_cast<CMainDlg*>(receiver) != nullptr) {
            const auto mode = static_cast<int>(static_cast<AppMessageEvent*>(event)->m_wparam);
            // A zero timer fires once control is back in the event loop, that is, after the window
            // has handled this event. The mode is captured by value because the event is gone by
            // then, and with the spy as context a pending call is dropped if the spy is destroyed
            // first.
            QTimer::singleShot(0, this, [this, mode] { m_onMode(mode); });
        }
        return false;
    }

private:
    std::function<void(int)> m_onMode;
};

using RunningApp = UpdaterRun;

}  // namespace

// Each test builds its own RunningApp as a local, so window, message boxes and simulated
// speakerphone start afresh for each data row. The status text IDs checked throughout pair with
// these situations: 4000 speakerphone ready, 4001 absent, 4005 update succeeded, 4010 access
// denied, 4011 held by another program.
class MainDlgTest : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls init() before each test function and each data row, so a locale set by one
    // test does not leak into the next.
    void init() { SetUserLocale("en_US.UTF-8"); }

    void startsWithoutDevice() {
        RunningApp run(std::array<std::string, 5>{}, std::nullopt);  // the embedded image
        QVERIFY(run.Started());
        CMainDlg* dialog = run.Dialog();
        QVERIFY(dialog->IsWindowEnabled());
        QCOMPARE(dialog->windowTitle(), QStringLiteral("ORVANE-12 FW-Updater"));
        QCOMPARE(Label(dialog, IDC_HEADING)->text(),
                 QStringLiteral("ORVANE-12 Firmware will be updated."));
        QCOMPARE(Label(dialog, IDC_CURRENT_LABEL)->text(), QStringLiteral("Current version"));
        QCOMPARE(Label(dialog, IDC_UPDATED_LABEL)->text(), QStringLiteral("Updated version"));
        QCOMPARE(run.Start()->text(), QStringLiteral("&Start"));
        QCOMPARE(run.Close()->text(), QStringLiteral("Cancel"));

        // QTRY_COMPARE runs the event loop until the text matches or its time is up. The plain
        // checks that follow then look at a window that has already settled into the absent state.
        QTRY_COMPARE(run.Status()->text(), ENGLISH_ABSENT);
        QVERIFY(IsBold(run.Status()));
        QVERIFY(IsRed(run.Status()));
        QVERIFY(!run.Start()->isEnabled());
        QCOMPARE(run.Cell(1011)->text(), QString());
        QCOMPARE(run.Cell(1013)->text(), QStringLiteral("1.04"));

        // Of the table only cell 0 of the two version rows shows.
        for (int id : {1011, 1013}) QVERIFY(run.Cell(id)->isVisible());
        for (int id : {1012, 1014, 1015, 1016, 1017, 1018, 1022, 1023, 1024, 1025,
                       IDC_TYPE_TEMPLATE, IDC_CURRENT_TEMPLATE, IDC_UPDATED_TEMPLATE}) {
            QVERIFY2(!Label(dialog, id)->isVisible(), qPrintable(QString::number(id)));
        }
    }

    void followsTheDeviceComingAndGoing() {
        RunningApp run;
        QVERIFY(run.Started());
        // Without an active window QApplication::focusWidget() returns null, and the focus check
        // further down would fail.
        QVERIFY(run.Activate());
        // Waiting for the absent state first makes sure that the change seen next comes from
        // plugging in and not from start-up.
        QTRY_COMPARE(run.Dialog()->Core().StatusTextId(), 4001);

        QVERIFY(run.Plug());
        QCOMPARE(run.Status()->text(), ENGLISH_PRESENT);
        QVERIFY(IsBold(run.Status()));
        QVERIFY(IsRed(run.Status()));
        QVERIFY(run.Start()->isEnabled());
        // Focus goes to the close button, although Start has just become enabled.
        QCOMPARE(QApplication::focusWidget(), run.Close());
        QCOMPARE(run.Cell(1011)->text(), QStringLiteral("1.03"));

        run.Speakerphone().PowerOff();
        QTRY_COMPARE(run.Dialog()->Core().StatusTextId(), 4001);
        QCOMPARE(run.Status()->text(), ENGLISH_ABSENT);
        QVERIFY(IsRed(run.Status()));
        QVERIFY(!run.Start()->isEnabled());
        // The version must go with the device; a 1.03 left standing here would describe a
        // speakerphone that is no longer there.
        QCOMPARE(run.Cell(1011)->text(), QString());
    }

    // A speakerphone that this user may not open is not "not connected": it has a text of
    // its own, Start stays disabled, and it turns into the normal state once access comes.
    void speakerphoneThisUserMayNotOpen_data() {
        QTest::addColumn<QByteArray>("locale");
        QTest::addColumn<QString>("text");
        QTest::newRow("English") << QByteArray("en_US.UTF-8")
                                 << QStringLiteral(
                                        "ORVANE-12 is connected, but this user may not open it. "
                                        "See the udev rule and \"man orvane12-cli\".");
        QTest::newRow("Japanese") << QByteArray("ja_JP.UTF-8")
                                  << QStringLiteral(
                                         "ORVANE-12は接続されていますが、このユーザーには開く"
                                         "権限がありません。udevルールと「man orvane12-cli」を"
                                         "確認してください。");
        QTest::newRow("Chinese") << QByteArray("zh_CN.UTF-8")
                                 << QStringLiteral(
                                        "ORVANE-12 已连接，但当前用户无权打开它。请查看 udev "
                                        "规则和“man orvane12-cli”。");
    }
    // Goes from absent to access denied to ready without unplugging. QTEST compares with the
    // column of the current row, so the same steps check all three languages.
    void speakerphoneThisUserMayNotOpen() {
        QFETCH(QByteArray, locale);
        SetUserLocale(locale.constData());
        RunningApp run;
        QVERIFY(run.Started());
        QTRY_COMPARE(run.Dialog()->Core().StatusTextId(), 4001);

        // Set before power-on, so that the first attempt to open already fails. In the opposite
        // order the window might connect before the error is in place.
        run.m_sim->SetOpenError(0, HidOpenError::AccessDenied);
        run.Speakerphone().PowerOn(1);
        QTRY_COMPARE_WITH_TIMEOUT(run.Dialog()->Core().StatusTextId(), 4010, 10000);
        QTEST(run.Status()->text(), "text");
        QVERIFY(IsBold(run.Status()));
        QVERIFY(IsRed(run.Status()));
        QVERIFY(!run.Start()->isEnabled());
        QCOMPARE(run.Cell(1011)->text(), QString());
        // Denied access shows in the status text and the disabled Start button, while the state
        // stays the ordinary ready one.
        QCOMPARE(run.Dialog()->Core().State(), int32_t{STATE_READY});

        // Access granted (udev, a new group): the window is as for any speakerphone.
        run.m_sim->SetOpenError(0, HidOpenError::None);
        QTRY_COMPARE(run.Dialog()->Core().StatusTextId(), 4000);
        QVERIFY(run.Start()->isEnabled());
        QCOMPARE(run.Cell(1011)->text(), QStringLiteral("1.03"));
        QTest::qWait(100);  // the access report that follows changes nothing
        QCOMPARE(run.Dialog()->Core().StatusTextId(), 4000);
        QVERIFY(run.Start()->isEnabled());
    }

    void speakerphoneThisUserMayNotOpenUnpluggedIsAbsent() {
        RunningApp run;
        QVERIFY(run.Started());
        run.m_sim->SetOpenError(0, HidOpenError::AccessDenied);
        run.Speakerphone().PowerOn(1);
        QTRY_COMPARE_WITH_TIMEOUT(run.Dialog()->Core().StatusTextId(), 4010, 10000);
        // The open error is still set when the device goes, so the absent text must win over the
        // access text.
        run.Speakerphone().PowerOff();
        QTRY_COMPARE(run.Dialog()->Core().StatusTextId(), 4001);
        QCOMPARE(run.Status()->text(), ENGLISH_ABSENT);
        QVERIFY(!run.Start()->isEnabled());
    }

    // Another program (the tool's update, say) holds the speakerphone: the window says so,
    // in bold red, naming it, sends nothing and keeps Start disabled; once that program lets
    // go, the window takes the speakerphone by itself.
    void speakerphoneInUseByAnotherProgram_data() {
        QTest::addColumn<QByteArray>("locale");
        QTest::addColumn<QString>("text");
        QTest::newRow("English") << QByteArray("en_US.UTF-8")
                                 << QStringLiteral(
                                        "ORVANE-12 is in use by another program (%1). Close it, "
                                        "then wait.");
        QTest::newRow("Japanese") << QByteArray("ja_JP.UTF-8")
                                  << QStringLiteral(
                                         "ORVANE-12は他のプログラム（%1）が使用中です。閉じてから"
                                         "お待ちください。");
        QTest::newRow("Chinese") << QByteArray("zh_CN.UTF-8")
                                 << QStringLiteral(
                                        "ORVANE-12 正被其他程序（%1）使用。请关闭它，然后等待。");
    }
    void speakerphoneInUseByAnotherProgram() {
        QFETCH(QByteArray, locale);
        QFETCH(QString, text);
        SetUserLocale(locale.constData());
        RunningApp run;
        QVERIFY(run.Started());
        QTRY_COMPARE(run.Dialog()->Core().StatusTextId(), 4001);

        // The competing lock is held in the test's own process, so the test relies on two
        // DeviceLock objects excluding each other even within one process. It is also why the
        // expected text names this test program and its own PID.
        DeviceLock other;
        QCOMPARE(other.TryAcquire(DeviceConnection::LockKey(run.m_sim->Path(), "")),
                 DeviceLock::Status::Acquired);
        run.Speakerphone().PowerOn(1);
        QTRY_COMPARE(run.Dialog()->Core().StatusTextId(), 4011);
        // The holder's description fills the %1 of the row's text. With PID 1234 the English row
        // reads "ORVANE-12 is in use by another program (test_main_dlg, PID 1234). Close it, then
        // wait."
        QCOMPARE(run.Status()->text(),
                 text.arg(QStringLiteral("test_main_dlg, PID %1").arg(getpid())));
        QVERIFY(IsBold(run.Status()));
        QVERIFY(IsRed(run.Status()));
        QVERIFY(!run.Start()->isEnabled());
        QCOMPARE(run.Cell(1011)->text(), QString());
        // Three retry intervals leave room for several attempts, so the status is shown to stay
        // put and not merely to be right once.
        QTest::qWait(3 * static_cast<int>(DEVICE_BUSY_RETRY_MS));  // tries that find it held
        QCOMPARE(run.Dialog()->Core().StatusTextId(), 4011);
        // Counted after the retries, so they too must have sent nothing to the device: the lock is
        // tried before any request goes out.
        QCOMPARE(run.m_sim->Link().RequestCount(), size_t{0});

        other.Release();
        // Nothing is plugged or clicked after the release; one of the window's own retries has to
        // find the lock free and connect.
        QTRY_COMPARE(run.Dialog()->Core().StatusTextId(), 4000);
        QVERIFY(run.Start()->isEnabled());
        QCOMPARE(run.Cell(1011)->text(), QStringLiteral("1.03"));
        QVERIFY(run.Session().IsConnected());
    }

    // Unplugged while another program holds it: absent, and no longer tried.
    void speakerphoneInUseUnpluggedIsAbsent() {
        RunningApp run;
        QVERIFY(run.Started());
        DeviceLock other;
        QCOMPARE(other.TryAcquire(DeviceConnection::LockKey(run.m_sim->Path(), "")),
                 DeviceLock::Status::Acquired);
        run.Speakerphone().PowerOn(1);
        QTRY_COMPARE(run.Dialog()->Core().StatusTextId(), 4011);
        run.Speakerphone().PowerOff();
        QTRY_COMPARE(run.Dialog()->Core().StatusTextId(), 4001);
        QVERIFY(!run.Start()->isEnabled());
        // Releasing the lock before the wait gives the check its force: a window still retrying
        // could now get the lock and would leave the absent state.
        other.Release();
        QTest::qWait(3 * static_cast<int>(DEVICE_BUSY_RETRY_MS));
        QCOMPARE(run.Dialog()->Core().StatusTextId(), 4001);
        QVERIFY(!run.Session().IsConnected());
    }

    // The window is the program that talks to the speakerphone from its first version
    // query: another program finds it held all along the window's update, also across both
    // restarts when the window has no connection, and free once the window is gone.
    void windowHoldsTheSpeakerphoneUntilItGoes() {
        // The path and the probes live outside the inner block because they are used after the
        // window has been destroyed.
        std::string path;
        struct Probe {
            int mode;
            bool connected;
            DeviceLock::Status found;
        };
        std::vector<Probe> probes;
        {
            RunningApp run;
            QVERIFY(run.Started());
            path = run.m_sim->Path();
            // Tries the lock as a competitor would, with a fresh DeviceLock on the same key, and
            // hands back only the status.
            auto anotherTries = [&] {
                DeviceLock other;
                return other.TryAcquire(DeviceConnection::LockKey(path, ""));
            };
            QVERIFY(run.StartSlowUpdate());  // plugged in, its versions read, and Start
            // Right after the window has handled each mode report of the update.
            ModeSpy spy([&](int mode) {
                probes.push_back({mode, run.Session().IsConnected(), anotherTries()});
            });
            QVERIFY(run.WaitFinished());
            QCOMPARE(run.Dialog()->Core().StatusTextId(), 4005);
            QTRY_COMPARE(run.Session().LastMode(), 1);
            // The spy's callback for mode 1 may still be waiting on its zero timer when LastMode()
            // already says 1. Running the event loop once more lets it record first, so that the
            // -1 entry stays last.
            QTest::qWait(1);
            probes.push_back({-1, run.Session().IsConnected(), anotherTries()});
            QCOMPARE(run.Written(KIND_CODE_UAMC), SmallComponent(FIRM_KIND_UAMC));
            QCOMPARE(run.Written(KIND_CODE_FWUP), SmallComponent(FIRM_KIND_FWUP));
        }
        std::vector<int> modes;
        for (const Probe& p : probes) {
            modes.push_back(p.mode);
            QCOMPARE(p.found, DeviceLock::Status::Held);
            if (p.mode == 0) QVERIFY(!p.connected);  // the lock alone held it
        }
        // Mode 0 is the device being away, which the check above ties to having no connection. The
        // list reads: gone, back in mode 2, gone again, back in mode 1. The final -1 is no device
        // mode but the test's own mark for the probe taken after the update.
        QCOMPARE(modes, (std::vector<int>{0, 2, 0, 1, -1}));
        // The block has ended and the application with it, so the same key must now be free.
        DeviceLock after;
        QCOMPARE(after.TryAcquire(DeviceConnection::LockKey(path, "")),
                 DeviceLock::Status::Acquired);
    }

    // A device report that arrives while another window is active must not pull the focus over.
    // The window notes it in FocusCloseOnActivate(), and the next activation moves the focus to
    // the close button and clears the note, so this happens once per report.
    void reportInTheBackgroundFocusesOnActivation() {
        RunningApp run;
        QVERIFY(run.Started());
        QTRY_COMPARE(run.Dialog()->Core().StatusTextId(), 4001);
        QWidget other;
        // The other widget has to be active before the device is plugged in; otherwise the report
        // would reach an active window and the focus would move at once.
        QVERIFY(ActivateOther(other));
        QVERIFY(run.Plug());
        QCOMPARE(run.Dialog()->Core().FocusCloseOnActivate(), true);
        QVERIFY(!run.Close()->hasFocus());
        QVERIFY(run.Activate());
        QTRY_VERIFY(run.Close()->hasFocus());
        QCOMPARE(run.Dialog()->Core().FocusCloseOnActivate(), false);
    }

    void updateOfAnOlderDevice() {
        // The device's 1.03 is older than the 1.04 of the embedded image, which is why Start is
        // expected to update without asking. Tests that take the default arguments work with the
        // small components instead.
        RunningApp run(std::array<std::string, 5>{"0100", "1.03", "1.03", "0100", "0100"},
                       std::nullopt);  // the embedded image, as shipped
        QVERIFY(run.Started());
        QVERIFY(run.Activate());
        QVERIFY(run.Plug());
        // A slower settling, so that the running update can be poked at.
        run.Dialog()->Session().Timings().sequence.settleStepMs = 25;
        // Installed before Start, so that the very first position is caught.
        ProgressSpy spy;

        // The mnemonic of "&Start" presses it (a moment later, as a click shows).
        QTest::keyClick(run.Dialog(), Qt::Key_S, Qt::AltModifier);
        CMainDlg* dialog = run.Dialog();
        QTRY_COMPARE(dialog->Core().State(), int32_t{STATE_UPDATING});
        QVERIFY(run.m_boxes.m_boxes.empty());  // no question
        QCOMPARE(run.Status()->text(), QStringLiteral("Updating..."));
        QVERIFY(!IsBold(run.Status()));
        QVERIFY(!IsRed(run.Status()));
        QVERIFY(!dialog->IsWindowEnabled());
        QVERIFY(!run.Start()->isEnabled());
        QVERIFY(!run.Close()->isEnabled());
        QVERIFY(dialog->ProgressDialog() && dialog->ProgressDialog()->isVisible());
        // The main window is disabled during the update, but its progress dialog must not be
        // disabled along with it.
        QVERIFY(dialog->ProgressDialog()->isEnabled());

        // Escape and the close command do nothing while it runs.
        QTest::keyClick(dialog, Qt::Key_Escape);
        dialog->close();
        // Third way of closing, after the key and the widget's close(): the system menu command
        // takes its own route through OnSysCommand().
        dialog->OnSysCommand(CLOSE_COMMAND);
        QVERIFY(!run.m_app.IsQuitPosted());
        QCOMPARE(dialog->Core().State(), int32_t{STATE_UPDATING});

        QVERIFY(run.WaitFinished());
        QCOMPARE(run.Status()->text(), QStringLiteral("Firmware has been updated."));
        QVERIFY(!IsBold(run.Status()));
        QVERIFY(!IsRed(run.Status()));
        QVERIFY(!dialog->ProgressDialog());
        QVERIFY(dialog->IsWindowEnabled());
        QVERIFY(!run.Cell(1013)->isEnabled());
        QVERIFY(!run.Start()->isEnabled());
        QCOMPARE(run.Close()->text(), QStringLiteral("Close"));
        QVERIFY(run.Close()->isEnabled());
        // The button was disabled during the update and could not hold the focus, so the focus has
        // to be given back once the update is finished.
        QTRY_COMPARE(QApplication::focusWidget(), run.Close());

        // Both components, exactly as the image holds them.
        QCOMPARE(run.Written(KIND_CODE_UAMC), BuildComponent(FIRM_KIND_UAMC));
        QCOMPARE(run.Written(KIND_CODE_FWUP), BuildComponent(FIRM_KIND_FWUP));

        // The bar: empty at first, 0 to 10 while settling, 10 to 50 and 60 to 100 while
        // the two components are written, full at the end.
        QCOMPARE(spy.m_barAtFirst, 0);
        // By the time the result arrives the last position has already been handled, so the user
        // sees a full bar before the dialog goes.
        QCOMPARE(spy.m_barAtResult, 100);
        const std::vector<int>& p = spy.m_positions;
        QCOMPARE(p.front(), 0);
        QCOMPARE(p.back(), 100);
        // Equal neighbours are allowed, steps back are not.
        QVERIFY(std::is_sorted(p.begin(), p.end()));
        QCOMPARE(p[19], 10);  // the 20th settling step
        QVERIFY(std::find(p.begin(), p.end(), 50) != p.end());
        // Between the two components the bar jumps from 50 to 60 or more, with no position
        // reported in the gap.
        QVERIFY(std::none_of(p.begin(), p.end(), [](int v) { return v > 50 && v < 60; }));

        // The device comes back in normal mode; Start stays disabled.
        QTRY_VERIFY(run.Cell(1011)->text() == QStringLiteral("1.04"));
        QVERIFY(!run.Start()->isEnabled());
        QCOMPARE(dialog->Core().StatusTextId(), 4005);

        QTest::mouseClick(run.Close(), Qt::LeftButton);
        QVERIFY(run.m_app.IsQuitPosted());
        QCOMPARE(run.m_app.QuitCode(), QUIT_CODE_CLOSED);
    }

    // The application ending while firmware is written (the session going away, say):
    // the update stops at its next request and nothing it still reads is freed under it.
    void destroyedInTheMiddleOfAnUpdate() {
        RunningApp run;
        QVERIFY(run.Started());
        QVERIFY(run.Plug());
        run.Speakerphone().Link().PaceReports(2000);  // long enough to be caught while writing
        QTest::mouseClick(run.Start(), Qt::LeftButton);
        // Ending the application before any writing would test nothing, so the test waits for the
        // firmware to be under way. The longer timeout allows for the slowed reports.
        QTRY_VERIFY_WITH_TIMEOUT(run.Speakerphone().Firmware().WritingBegun(), 20000);
        QCOMPARE(run.Dialog()->Core().State(), int32_t{STATE_UPDATING});
        // Called directly while the update is running, past the window's refusal to close. It has
        // to wind the update down before it destroys the dialog.
        run.m_app.ExitInstance();
        QVERIFY(run.Dialog() == nullptr);
        // No FWUP component arrived, which shows that the update really was cut off and did not
        // run to its end.
        QVERIFY(run.Written(KIND_CODE_FWUP).empty());
    }

    void upToDateDeviceIsAskedFirst_data() {
        QTest::addColumn<int>("answer");
        QTest::newRow("OK updates") << IDOK;
        QTest::newRow("Cancel changes nothing") << IDCANCEL;
    }
    void upToDateDeviceIsAskedFirst() {
        QFETCH(int, answer);
        // With 1.04 on the device instead of the usual 1.03 there is nothing newer to install, and
        // Start has to ask first.
        RunningApp run({"0100", "1.04", "1.04", "0100", "0100"});
        QVERIFY(run.Started());
        QVERIFY(run.Plug());
        // The answer must be queued before the click, because the box is asked for and answered
        // while the click is being handled. That is also why the box can be checked right after it
        // without waiting.
        run.m_boxes.m_answers.push_back(answer);
        QTest::mouseClick(run.Start(), Qt::LeftButton);
        QCOMPARE(run.m_boxes.m_boxes.size(), size_t{1});
        const MessageBoxRequest& box = run.m_boxes.m_boxes[0];
        QCOMPARE(box.text, QStringLiteral("No update needed. \r\n\r\nStart update?"));
        QCOMPARE(box.caption, QStringLiteral("ORVANE-12 FW-Updater"));
        QCOMPARE(box.icon, MessageBoxIcon::Information);
        QCOMPARE(box.buttons, MessageBoxButtons::OkCancel);
        QCOMPARE(box.owner, static_cast<QWidget*>(run.Dialog()));
        // Cancel has to leave the window exactly as it was before the click: ready, enabled, Start
        // available, nothing written.
        if (answer == IDCANCEL) {
            QCOMPARE(run.Dialog()->Core().State(), int32_t{STATE_READY});
            QVERIFY(!run.Dialog()->ProgressDialog());
            QVERIFY(run.Dialog()->IsWindowEnabled());
            QVERIFY(run.Start()->isEnabled());
            QCOMPARE(run.Status()->text(), ENGLISH_PRESENT);
            QVERIFY(run.Written(KIND_CODE_UAMC).empty());
        } else {
            QCOMPARE(run.Dialog()->Core().State(), int32_t{STATE_UPDATING});
            QVERIFY(run.WaitFinished());
            QCOMPARE(run.Dialog()->Core().StatusTextId(), 4005);
            QCOMPARE(run.Written(KIND_CODE_UAMC), SmallComponent(FIRM_KIND_UAMC));
        }
    }

    void failedUpdateShowsRedAndCloses() {
        RunningApp run;
        QVERIFY(run.Started());
        QVERIFY(run.Plug());
        // Set up before Start, so that the update runs into the refusal when it begins writing.
        run.Speakerphone().Firmware().RefuseBlock(0, 1000);
        QTest::mouseClick(run.Start(), Qt::LeftButton);
        QVERIFY(run.WaitFinished());
        QCOMPARE(run.Status()->text(), QStringLiteral("Failed to update firmware."));
        QVERIFY(IsBold(run.Status()));
        QVERIFY(IsRed(run.Status()));
        // A failed update is told by the status line alone, unlike a bad image, which brings up a
        // message box.
        QVERIFY(run.m_boxes.m_boxes.empty());
        QVERIFY(!run.Start()->isEnabled());
        QVERIFY(!run.Cell(1013)->isEnabled());
        QCOMPARE(run.Close()->text(), QStringLiteral("Close"));
        // Escape reads "Close" on the button and ends the program.
        QTest::keyClick(run.Dialog(), Qt::Key_Escape);
        QVERIFY(run.m_app.IsQuitPosted());
        QCOMPARE(run.m_app.QuitCode(), QUIT_CODE_CLOSED);
    }

    void otherLanguages_data() {
        QTest::addColumn<QByteArray>("locale");
        QTest::addColumn<QString>("cancel");
        QTest::addColumn<QString>("close");
        QTest::addColumn<QString>("start");
        QTest::addColumn<QString>("done");
        QTest::newRow("Japanese") << QByteArray("ja_JP.UTF-8") << QStringLiteral("キャンセル")
                                  << QStringLiteral("閉じる") << QStringLiteral("開始(&S)")
                                  << QStringLiteral(
                                         "ファームウェアの書き込みが正常に終了しました。");
        QTest::newRow("Chinese") << QByteArray("zh_CN.UTF-8") << QStringLiteral("取消")
                                 << QStringLiteral("关闭") << QStringLiteral("开始(&S)")
                                 << QStringLiteral("固件已更新。");
    }
    void otherLanguages() {
        QFETCH(QByteArray, locale);
        SetUserLocale(locale.constData());
        RunningApp run;
        QVERIFY(run.Started());
        QCOMPARE(run.Dialog()->windowTitle(), QStringLiteral("ORVANE-12 FW-Updater"));
        QTEST(run.Close()->text(), "cancel");
        QTEST(run.Start()->text(), "start");
        QVERIFY(run.Activate());
        QVERIFY(run.Plug());
        // Alt+S works in these languages too, because their Start labels keep the mnemonic, as in
        // "开始(&S)".
        QTest::keyClick(run.Dialog(), Qt::Key_S, Qt::AltModifier);
        QVERIFY(run.WaitFinished());
        QTEST(run.Status()->text(), "done");
        QTEST(run.Close()->text(), "close");
        QCOMPARE(run.Dialog()->windowTitle(), QStringLiteral("ORVANE-12 FW-Updater"));
        // Escape goes by the text of the button, so the translated word for "Close" has to be
        // recognised as well.
        QTest::keyClick(run.Dialog(), Qt::Key_Escape);
        QVERIFY(run.m_app.IsQuitPosted());
        QCOMPARE(run.m_app.QuitCode(), QUIT_CODE_CLOSED);
    }

    void escapeAndCloseBoxEndTheProgram_data() {
        QTest::addColumn<bool>("escape");
        QTest::newRow("Escape") << true;
        QTest::newRow("close box") << false;
    }
    void escapeAndCloseBoxEndTheProgram() {
        QFETCH(bool, escape);
        RunningApp run;
        QVERIFY(run.Started());
        QVERIFY(run.Activate());
        if (escape) {
            QTest::keyClick(run.Dialog(), Qt::Key_Escape);
        } else {
            run.Dialog()->close();
        }
        QVERIFY(run.m_app.IsQuitPosted());
        QCOMPARE(run.m_app.QuitCode(), QUIT_CODE_CLOSED);
        // The state has moved on as well, so ending the program is more than a posted quit.
        QCOMPARE(run.Dialog()->Core().State(), int32_t{STATE_CLOSING});
    }

    // The rows pin down the match: case does not matter, as "cANCEL" quits, but the whole text
    // must agree, as "Cancel it" does not.
    void cancelReadsButton1006_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("quits");
        QTest::newRow("Cancel") << QStringLiteral("Cancel") << true;
        QTest::newRow("other case") << QStringLiteral("cANCEL") << true;
        QTest::newRow("Close") << QStringLiteral("CLOSE") << true;
        QTest::newRow("anything else") << QStringLiteral("Cancel it") << false;
    }
    void cancelReadsButton1006() {
        QFETCH(QString, text);
        RunningApp run;
        QVERIFY(run.Started());
        run.Close()->setText(text);
        // Calls the handler directly, so that nothing but the button's text decides the outcome.
        run.Dialog()->Core().OnCancel();
        QTEST(run.m_app.IsQuitPosted(), "quits");
    }

    void aboutFromF1AndTheContextMenu() {
        SetUserLocale("ja_JP.UTF-8");
        RunningApp run;
        QVERIFY(run.Started());
        QVERIFY(run.Activate());
        QStringList seen;
        // Closes the About box or picks the menu's only entry as soon as either shows.
        QTimer closer;
        QObject::connect(&closer, &QTimer::timeout, [&seen] {
            if (auto* about = qobject_cast<CAboutDlg*>(QApplication::activeModalWidget())) {
                seen << Label(about, IDC_ABOUT_VERSION)->text();
                about->accept();
            } else if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
                seen << menu->actions().value(0)->text();
                // Return triggers the active entry, so the entry has to be made active first.
                menu->setActiveAction(menu->actions().value(0));
                QTest::keyClick(menu, Qt::Key_Return);
            }
        });
        // Must run before F1 is sent; started afterwards, it would never get its turn, as the key
        // press would still be waiting in the About box.
        closer.start(5);
        QTest::keyClick(run.Dialog(), Qt::Key_F1);
        QContextMenuEvent context(QContextMenuEvent::Mouse, QPoint(10, 10),
                                  run.Dialog()->mapToGlobal(QPoint(10, 10)));
        QApplication::sendEvent(run.Dialog(), &context);
        const QString version = QStringLiteral("ORVANE-12 FW-Updater  Version 1.00");
        // In order: the box opened with F1, the menu's entry, and the box opened through that
        // entry. The version line stays the same under the Japanese locale.
        QCOMPARE(seen, QStringList(
                           {version, QStringLiteral("ORVANE-12 FW-Updaterについて(&A)"), version}));
    }

    void droppedImageReplacesTheTable() {
        RunningApp run;
        QVERIFY(run.Started());
        QVERIFY(run.Plug());
        QTemporaryDir dir;
        const std::vector<uint8_t> component =
            imagegen::MakeComponent(FIRM_KIND_UAMC, 24000, "1.05");
        const QString path = dir.filePath(QStringLiteral("uamc.bin"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(reinterpret_cast<const char*>(component.data()),
                   static_cast<qint64>(component.size()));
        // Closing flushes the buffered bytes to disk; the drop must find the complete file.
        file.close();

        Drop(run.Dialog(), path);
        QVERIFY(run.m_boxes.m_boxes.empty());
        QCOMPARE(run.Cell(1013)->text(), QStringLiteral("1.05"));
        QVERIFY(!run.Cell(1014)->isVisible());
        QCOMPARE(run.Cell(1011)->text(), QStringLiteral("1.03"));
        // Dropping an image loads it but does not start the update.
        QCOMPARE(run.Dialog()->Core().State(), int32_t{STATE_READY});

        QTest::mouseClick(run.Start(), Qt::LeftButton);
        // No question, since the dropped 1.05 is newer than the device's 1.03.
        QVERIFY(run.m_boxes.m_boxes.empty());
        QVERIFY(run.WaitFinished());
        QCOMPARE(run.Dialog()->Core().StatusTextId(), 4005);
        QCOMPARE(run.Written(KIND_CODE_UAMC), component);
        // The dropped file holds just a UAMC component, and nothing of the image it replaced may
        // be written in addition.
        QVERIFY(run.Written(KIND_CODE_FWUP).empty());
    }

    // A size of -1 leaves the file as its content was written, a size of 0 or more resizes it, and
    // lower values select a special case. The last column tells whether the earlier image
    // survives: files refused unread keep it, while files that were read and found bad leave no
    // image loaded.
    void droppedNonImageIsRefused_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<qint64>("size");
        QTest::addColumn<bool>("imageKept");
        QTest::newRow("text file") << QByteArray("not an image\n") << qint64(-1) << false;
        QTest::newRow("empty file") << QByteArray() << qint64(-1) << false;
        // 0x50 is 80 bytes, with the kind code in place at offset 64. The code alone must not be
        // enough for the file to pass.
        QTest::newRow("shorter than a header")
            << QByteArray(0x50, 'x').replace(0x40, 4, "UAMC") << qint64(-1) << false;
        // Missing its last 100 bytes, the image is refused as a whole; the component in front of
        // the cut is not kept either.
        QTest::newRow("second component cut short") << [] {
            const std::vector<uint8_t> image = SmallImage();
            return QByteArray(reinterpret_cast<const char*>(image.data()),
                              static_cast<qsizetype>(image.size()) - 100);
        }() << qint64(-1) << false;
        // 64 * 1024 * 1024 is 67,108,864 bytes. The cast comes first so that the product is
        // computed in 64 bits.
        QTest::newRow("too large to be an image")
            << QByteArray() << qint64(64) * 1024 * 1024 << true;
        QTest::newRow("cannot be opened") << QByteArray() << qint64(NO_FILE) << true;
        // Refused at once: a pipe nobody writes to would hold the window for ever.
        QTest::newRow("a pipe") << QByteArray() << qint64(A_PIPE) << true;
        QTest::newRow("a directory") << QByteArray() << qint64(A_DIRECTORY) << true;
    }
    void droppedNonImageIsRefused() {
        QFETCH(QByteArray, content);
        QFETCH(qint64, size);
        QFETCH(bool, imageKept);
        RunningApp run;
        QVERIFY(run.Started());
        QVERIFY(run.Plug());
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("dropped.bin"));
        if (size == A_PIPE) {
            QCOMPARE(mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        } else if (size == A_DIRECTORY) {
            QVERIFY(QDir().mkdir(path));
        } else if (size != NO_FILE) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(content);
            if (size >= 0) QVERIFY(file.resize(size));  // sparse: nothing is written
        }

        Drop(run.Dialog(), path);
        QCOMPARE(run.m_boxes.m_boxes.size(), size_t{1});
        QCOMPARE(run.m_boxes.m_boxes[0].text, ENGLISH_BAD_IMAGE);
        QCOMPARE(run.m_boxes.m_boxes[0].icon, MessageBoxIcon::Error);
        QVERIFY(!run.m_app.IsQuitPosted());
        QCOMPARE(run.Dialog()->Core().State(), int32_t{STATE_READY});
        // A refused file says nothing about the device, so the status line still shows it as
        // ready.
        QCOMPARE(run.Dialog()->Core().StatusTextId(), 4000);
        QCOMPARE(run.Dialog()->Session().Image().HasImageData(), imageKept);

        // Start with nothing loaded says so again and leaves the window usable.
        if (!imageKept) {
            // Start is still enabled without an image, so the click must be caught by the check
            // for one, before the window is disabled or a progress dialog opens.
            QTest::mouseClick(run.Start(), Qt::LeftButton);
            QCOMPARE(run.m_boxes.m_boxes.size(), size_t{2});
            QCOMPARE(run.m_boxes.m_boxes[1].text, ENGLISH_BAD_IMAGE);
            QCOMPARE(run.Dialog()->Core().State(), int32_t{STATE_READY});
            QVERIFY(run.Dialog()->IsWindowEnabled());
            QVERIFY(run.Start()->isEnabled());
            QVERIFY(run.Close()->isEnabled());
            QVERIFY(!run.Dialog()->ProgressDialog());
            QVERIFY(!run.m_app.IsQuitPosted());
        }
    }

private:
    // Sizes of droppedNonImageIsRefused that stand for something other than a file.
    static constexpr qint64 NO_FILE = -2;
    // Negative and different from -1, so these values cannot be mistaken for a real size or for
    // "leave as written".
    static constexpr qint64 A_PIPE = -3;
    static constexpr qint64 A_DIRECTORY = -4;

    // Imitates a file dragged in from a file manager: the enter event offers the file, and the
    // drop follows once it is accepted. sendEvent() delivers at once, so callers can check the
    // result right after the call.
    static void Drop(QWidget* target, const QString& path) {
        // Both events hold just a pointer to this data, so it has to outlive them.
        QMimeData data;
        data.setUrls({QUrl::fromLocalFile(path)});
        QDragEnterEvent enter(QPoint(20, 20), Qt::CopyAction, &data, Qt::LeftButton,
                              Qt::NoModifier);
        QApplication::sendEvent(target, &enter);
        // A failure here is recorded but returns from this helper only; the calling test goes on
        // to its next check.
        QVERIFY(enter.isAccepted());
        QDropEvent drop(QPointF(20, 20), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &drop);
    }
};

// Supplies main() with a QApplication, which the widgets need. The .moc include that follows is
// required because the Q_OBJECT class is defined in a source file and not in a header.
QTEST_MAIN(MainDlgTest)
#include "test_main_dlg.moc"
