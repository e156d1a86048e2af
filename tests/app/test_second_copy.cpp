// A second copy still says that one runs, and brings the running copy to the front
// through the single-instance lock.
#include <QtTest>

#include "UpdaterRun.h"

using namespace orvane;
using namespace orvane::test;

class SecondCopyTest : public QObject {
    Q_OBJECT

private slots:
    void init() { SetUserLocale("en_US.UTF-8"); }

    void bringsTheRunningWindowToTheFront() {
        UpdaterRun run;
        QVERIFY(run.Started());
        QTRY_COMPARE(run.Dialog()->Core().StatusTextId(), 4001);
        QWidget other;
        QVERIFY(ActivateOther(other));
        QVERIFY(!run.Dialog()->isActiveWindow());

        // The running copy comes forward once the message has been read, not under it.
        int knocksWhileAsked = -1;
        SetMessageBoxHook([&run, &knocksWhileAsked](const MessageBoxRequest& box) {
            run.m_boxes.m_boxes.push_back(box);
            knocksWhileAsked = run.m_app.m_hMutex->TakeKnocks();
            return IDOK;
        });
        CUpdaterApp second;
        QVERIFY(!second.InitInstance());
        QCOMPARE(second.ExitInstance(), 0);
        QCOMPARE(run.m_boxes.m_boxes.size(), size_t{1});
        QCOMPARE(run.m_boxes.m_boxes[0].text,
                 QStringLiteral("ORVANE-12 FW-Updater is already running."));
        QVERIFY(run.m_boxes.m_boxes[0].owner == nullptr);
        QCOMPARE(knocksWhileAsked, 0);

        QTRY_VERIFY(run.Dialog()->isActiveWindow());
        // Otherwise the running copy goes on as it was.
        QVERIFY(!run.m_app.IsQuitPosted());
        QCOMPARE(run.Dialog()->Core().State(), int32_t{STATE_READY});
        QVERIFY(run.Dialog()->IsWindowEnabled());
    }

    // What must wait for the single-instance lock (the trace file, opened for writing) is
    // done by the copy that holds it, before its window, and never by one refused; an exit
    // code it gives ends the program there.
    void onlyTheCopyThatRunsStartsItsTrace() {
        int asked = 0;
        {
            CUpdaterApp only;
            only.m_afterSingleInstance = [&asked]() -> std::optional<int> {
                ++asked;
                return 2;
            };
            QVERIFY(!only.InitInstance());
            QCOMPARE(asked, 1);
            QVERIFY(only.m_pMainWnd == nullptr);
            QCOMPARE(only.ExitInstance(), 2);
        }

        UpdaterRun run;
        QVERIFY(run.Started());
        SetMessageBoxHook([&run](const MessageBoxRequest& box) {
            run.m_boxes.m_boxes.push_back(box);
            return IDOK;
        });
        CUpdaterApp second;
        second.m_afterSingleInstance = [&asked]() -> std::optional<int> {
            ++asked;
            return std::nullopt;
        };
        QVERIFY(!second.InitInstance());
        second.ExitInstance();
        QCOMPARE(run.m_boxes.m_boxes.size(), size_t{1});
        QCOMPARE(asked, 1);
    }

    // The tests take their lock where no updater of this user does: one running on this
    // machine, holding the real lock, stops none of them.
    void aRunningUpdaterDoesNotStopTheTests() {
        const QByteArray ours = qgetenv("XDG_RUNTIME_DIR");
        if (g_runtimeDir.Original()) {
            qputenv("XDG_RUNTIME_DIR", QByteArray::fromStdString(*g_runtimeDir.Original()));
        } else {
            qunsetenv("XDG_RUNTIME_DIR");
        }
        SingleInstanceLock real;
        qputenv("XDG_RUNTIME_DIR", ours);
        QVERIFY(real.Directory() != g_runtimeDir.Path());
        // Ours now, or an updater's that runs: either way the real lock is held.
        QVERIFY(real.Acquire() != SingleInstanceLock::Status::FAILED);

        UpdaterRun run;
        QVERIFY(run.Started());
        QVERIFY(run.m_boxes.m_boxes.empty());
        QVERIFY(run.m_app.m_hMutex->IsHeld());
        QCOMPARE(run.m_app.m_hMutex->Directory(), g_runtimeDir.Path());
    }

    void duringAnUpdateTheProgressComesForward() {
        UpdaterRun run;
        QVERIFY(run.Started());
        QVERIFY(run.StartSlowUpdate());
        QWidget other;
        QVERIFY(ActivateOther(other));

        CUpdaterApp second;
        QVERIFY(!second.InitInstance());
        second.ExitInstance();
        QCOMPARE(run.m_boxes.m_boxes.size(), size_t{1});
        QTRY_VERIFY(run.Dialog()->ProgressDialog() &&
                    run.Dialog()->ProgressDialog()->isActiveWindow());
        // The update is not disturbed.
        QCOMPARE(run.Dialog()->Core().State(), int32_t{STATE_UPDATING});
        QVERIFY(!run.Dialog()->IsWindowEnabled());
        QVERIFY(run.WaitFinished());
        QCOMPARE(run.Dialog()->Core().StatusTextId(), 4005);
    }
};

QTEST_MAIN(SecondCopyTest)
#include "test_second_copy.moc"
