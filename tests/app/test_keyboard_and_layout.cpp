// The whole flow from the keyboard alone, and every text of every dialog whole in its
// control in the three languages. CTest runs it at the scale factors 1 and 2
// (QT_SCALE_FACTOR).
#include <QAbstractButton>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QProgressBar>
#include <QRadioButton>
#include <QScopeGuard>
#include <QStyle>
#include <QTextEdit>
#include <QtTest>
#include <functional>
#include <memory>

#include "UpdaterRun.h"
#include "app/core/ProgressDlgCore.h"
#include "app/qt/CAboutDlg.h"
#include "app/qt/CFirmUpProgressDlg.h"
#include "app/qt/UiText.h"
#include "platform/DeviceLock.h"
#include "texts/Texts.h"
#include "workers/DeviceConnection.h"

using namespace orvane;
using namespace orvane::test;

namespace {

// A key as the user presses it: to whatever has the keyboard focus.
void Press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QWidget* target = QApplication::focusWidget();
    // Without a focus widget the key goes to the active window, as a desktop would deliver it.
    if (target == nullptr) {
        target = QApplication::activeWindow();
    }
    // A failed check returns from this helper only; the calling test is marked as failed but runs
    // on.
    QVERIFY2(target != nullptr, "nothing takes the keyboard");
    QTest::keyClick(target, key, modifiers);
}

// Runs action once a modal window of type T is shown and active, from the event loop
// that shows it; gives up after ten seconds.
template <class T>
void OnModal(std::function<void(T*)> action) {
    // Call this before the code that opens the window, since that code may block in the window's
    // own event loop, where the timer then fires. The timer has no parent and outlives this call,
    // so it deletes itself in either branch. Whatever the action captures by reference must live
    // until then.
    auto* timer = new QTimer;
    auto started = std::make_shared<QElapsedTimer>();
    started->start();
    QObject::connect(timer, &QTimer::timeout, [timer, started, action] {
        // The cast gives null for a modal window of another type, so an unexpected one is waited
        // on until the time runs out.
        auto* window = qobject_cast<T*>(QApplication::activeModalWidget());
        if (window != nullptr && window->isVisible() && window->isActiveWindow()) {
            // Stopped before the action runs, because the action may process events and another
            // tick would start it a second time. The timer is inside its own signal here, hence
            // deleteLater() and not delete.
            timer->stop();
            timer->deleteLater();
            action(window);
        } else if (started->hasExpired(10000)) {
            // Never left open: a test that fails must not hang.
            qWarning("no active %s: %s is the modal window, %s the active one",
                     T::staticMetaObject.className(),
                     QApplication::activeModalWidget()
                         ? QApplication::activeModalWidget()->metaObject()->className()
                         : "none",
                     QApplication::activeWindow()
                         ? QApplication::activeWindow()->metaObject()->className()
                         : "none");
            timer->stop();
            timer->deleteLater();
            // Rejects whatever dialog is modal, of type T or not, so that the blocked caller
            // returns and its own check that the action ran can fail.
            if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
                dialog->reject();
            }
        }
    });
    timer->start(10);
}

QString WithoutMnemonic(QString text) {
    // Each match takes the ampersand and the character after it, and keeps the latter: "&Start"
    // becomes "Start", and "&&" becomes the single "&" that is drawn. Left in, the marker would be
    // counted in the width.
    text.replace(QRegularExpression(QStringLiteral("&(.)")), QStringLiteral("\\1"));
    return text;
}

// What of the window does not fit: a text larger than its control, or a control that
// reaches out of the window.
QStringList Clipped(QWidget* window, const char* what) {
    QStringList problems;
    const QRect inside = window->rect();
    for (QWidget* w : window->findChildren<QWidget*>()) {
        // findChildren() is recursive and also finds the contents of child dialogs, which are
        // windows of their own and have no place in this one's rectangle.
        if (!w->isVisibleTo(window) || w->window() != window) {
            continue;
        }
        const QString name = QStringLiteral("%1: %2 %3")
                                 .arg(QLatin1String(what),
                                      QLatin1String(w->metaObject()->className()), w->objectName());
        // A widget's own position is relative to its parent; mapping it to the window makes nested
        // controls comparable with the window's rectangle.
        const QRect placed(w->mapTo(window, QPoint(0, 0)), w->size());
        if (!inside.contains(placed)) {
            problems << name + QStringLiteral(" reaches out of the window");
        }
        const QFontMetrics metrics = w->fontMetrics();
        QString text;
        // A default QSize is -1 by -1, so a widget that is none of the kinds below, or a label
        // without text, never counts as too small; only its position is checked.
        QSize needed;
        QSize room = w->size();
        if (auto* label = qobject_cast<QLabel*>(w); label != nullptr && !label->text().isEmpty()) {
            // The text gets only what the frame and the margin leave, so this box, not the
            // widget's size, is the room to compare with.
            const QRect box = label->contentsRect().adjusted(label->margin(), label->margin(),
                                                             -label->margin(), -label->margin());
            // With word wrap the text is broken at the box width and a long one shows up as too
            // high; without it, as too wide.
            const int flags =
                static_cast<int>(label->alignment()) | (label->wordWrap() ? Qt::TextWordWrap : 0);
            text = label->text();
            needed = metrics.boundingRect(box, flags, text).size();
            room = box.size();
        } else if (auto* radio = qobject_cast<QRadioButton*>(w)) {
            const QStyle* style = radio->style();
            text = radio->text();
            // The round indicator and the gap beside it take width from the text, so they count as
            // needed.
            needed = {style->pixelMetric(QStyle::PM_ExclusiveIndicatorWidth, nullptr, radio) +
                          style->pixelMetric(QStyle::PM_RadioButtonLabelSpacing, nullptr, radio) +
                          metrics.horizontalAdvance(WithoutMnemonic(text)),
                      metrics.height()};
        } else if (auto* button = qobject_cast<QPushButton*>(w)) {
            text = button->text();
            needed = {metrics.horizontalAdvance(WithoutMnemonic(text)) +
                          button->style()->pixelMetric(QStyle::PM_ButtonMargin, nullptr, button),
                      metrics.height()};
        }
        if (needed.width() > room.width() || needed.height() > room.height()) {
            problems << QStringLiteral("%1 \"%2\" needs %3x%4 in %5x%6")
                            .arg(name, text)
                            .arg(needed.width())
                            .arg(needed.height())
                            .arg(room.width())
                            .arg(room.height());
        }
    }
    return problems;
}

}  // namespace

// Both tests run the complete application against a simulated speakerphone: one works through the
// flow by keys, the other brings up one window state after another and measures the texts.
class KeyboardAndLayoutTest : public QObject {
    Q_OBJECT

private slots:
    // Runs before each test and each data row, so the language of one row does not carry over to
    // the next.
    void init() { SetUserLocale("en_US.UTF-8"); }
    void cleanup() { SetAnswerTimeoutCapForTesting(0); }

    // Licence, Start, the question and Close, with nothing but keys.
    void wholeFlowFromTheKeyboard() {
        auto sim = MakeQuickSim({"0100", "1.04", "1.04", "0100", "0100"});  // up to date
        sim->Speakerphone().PowerOn(1);
        TestUpdaterApp app;
        bool licenceDone = false;
        // Has to be set up before InitInstance(), which shows the licence and returns only once it
        // is closed.
        OnModal<CLicenseDlg>([&licenceDone](CLicenseDlg* licence) {
            // Whatever fails below, the licence must not stay open.
            const auto closer = qScopeGuard([licence] {
                if (licence->isVisible()) licence->reject();
            });
            auto* ok = PushButton(licence, IDC_OK);
            auto* accept = licence->findChild<QRadioButton*>(QString::number(IDC_ACCEPT));
            // Tab from the text to "accept", Space to choose it, Enter for OK.
            QCOMPARE(QApplication::focusWidget(),
                     static_cast<QWidget*>(licence->findChild<QTextEdit*>()));
            Press(Qt::Key_Tab);
            QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(accept));
            QVERIFY(!ok->isEnabled());
            Press(Qt::Key_Space);
            QVERIFY(accept->isChecked());
            QVERIFY(ok->isEnabled());
            Press(Qt::Key_Return);
            QVERIFY(!licence->isVisible());
            // A failed check above leaves the lambda early, so the flag is set only if every step
            // passed. Checks in the lambda cannot end the test itself; the flag tells it.
            licenceDone = true;
        });
        QVERIFY(app.InitInstance());
        const auto end = qScopeGuard([&app] { app.ExitInstance(); });
        QVERIFY(licenceDone);
        CMainDlg* dialog = app.Dialog();
        // The desktop gives the focus back to the window when the licence closes; the
        // offscreen platform leaves that to us.
        dialog->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(dialog));
        QTRY_COMPARE(dialog->Core().StatusTextId(), 4000);
        QTRY_COMPARE(QApplication::focusWidget(),
                     static_cast<QWidget*>(PushButton(dialog, IDC_CLOSE)));

        // Alt+S is Start; the question is answered with Enter (OK).
        bool asked = false;
        // Armed before the key is pressed, so it works even if the key press does not return until
        // the box is closed.
        OnModal<QMessageBox>([&asked](QMessageBox* box) {
            const auto closer = qScopeGuard([box] {
                if (box->isVisible()) box->reject();
            });
            QCOMPARE(box->text(), QStringLiteral("No update needed. \n\nStart update?"));
            Press(Qt::Key_Return);
            QVERIFY(!box->isVisible());
            asked = true;
        });
        // The focus is on Close, so the key reaches Start only through its mnemonic, not because
        // Start has the focus.
        Press(Qt::Key_S, Qt::AltModifier);
        QTRY_VERIFY(asked);
        QTRY_COMPARE(dialog->Core().State(), int32_t{STATE_FINISHED});
        QCOMPARE(dialog->Core().StatusTextId(), 4005);
        // The question said that no update was needed; bytes written show that confirming it still
        // ran a real update.
        QCOMPARE(sim->Speakerphone().Firmware().Written(KIND_CODE_UAMC).empty(), false);

        // The focus is on Close; Enter closes.
        QTRY_COMPARE(QApplication::focusWidget(),
                     static_cast<QWidget*>(PushButton(dialog, IDC_CLOSE)));
        Press(Qt::Key_Return);
        QVERIFY(app.IsQuitPosted());
        QCOMPARE(app.QuitCode(), QUIT_CODE_CLOSED);
    }

    void nothingClipped_data() {
        QTest::addColumn<QByteArray>("locale");
        QTest::newRow("English") << QByteArray("en_US.UTF-8");
        QTest::newRow("Japanese") << QByteArray("ja_JP.UTF-8");
        QTest::newRow("Chinese") << QByteArray("zh_CN.UTF-8");
    }
    void nothingClipped() {
        QFETCH(QByteArray, locale);
        // Replaces the locale from init(), and must come before the application is created.
        SetUserLocale(locale.constData());
        auto sim = MakeQuickSim();
        TestUpdaterApp app;
        bool licenceSeen = false;
        QStringList licenceClipped;
        OnModal<CLicenseDlg>([&licenceSeen, &licenceClipped](CLicenseDlg* licence) {
            // Runs however the lambda ends, so that InitInstance() can return. Accept is clicked
            // first because OK is disabled until then.
            const auto accept = qScopeGuard([licence] {
                licence->findChild<QAbstractButton*>(QString::number(IDC_ACCEPT))->click();
                licence->findChild<QAbstractButton*>(QString::number(IDC_OK))->click();
            });
            // The licence exists only while InitInstance() runs, so it is measured here and the
            // result kept for later.
            licenceClipped = Clipped(licence, "licence");
            licenceSeen = true;
        });
        QVERIFY(app.InitInstance());
        const auto end = qScopeGuard([&app] { app.ExitInstance(); });
        QVERIFY(licenceSeen);
        // Problems from all windows are gathered and judged once at the end, so a single run lists
        // every text that does not fit.
        QStringList clipped = licenceClipped;
        CMainDlg* dialog = app.Dialog();
        QTRY_COMPARE(dialog->Core().StatusTextId(), 4001);
        clipped << Clipped(dialog, "main window, no device");
        // Set directly, so no real permission failure has to be arranged to see the text.
        dialog->Core().SetStatusText(IDS_NO_PERMISSION);
        clipped << Clipped(dialog, "main window, no permission");
        // In use by another program, which the text names.
        auto other = std::make_unique<DeviceLock>();
        // The lock is taken before the device is powered on, so the application finds it already
        // in use when it first appears.
        QCOMPARE(other->TryAcquire(DeviceConnection::LockKey(sim->Path(), "")),
                 DeviceLock::Status::Acquired);
        sim->Speakerphone().PowerOn(1);
        QTRY_COMPARE(dialog->Core().StatusTextId(), 4011);
        clipped << Clipped(dialog, "main window, in use by another program");
        // Once the lock is released, the application must pick the device up by itself, without it
        // being plugged in again.
        other.reset();
        // Waits for the label as well as the status, since Clipped() does not measure an empty
        // label and would pass without testing it.
        QTRY_VERIFY(dialog->Core().StatusTextId() == 4000 &&
                    !Label(dialog, 1011)->text().isEmpty());
        clipped << Clipped(dialog, "main window, device present");

        // The progress dialog with the longest line it shows.
        QVERIFY(dialog->Core().OpenProgressDialog());
        UpdateProgress longest;
        longest.phase = UpdatePhase::Writing;
        longest.componentIndex = 1;
        longest.componentCount = 2;
        longest.componentKind = FIRM_KIND_FWUP;
        longest.position = 100;
        // This is 3599 seconds, or 59 minutes 59 seconds: the longest time with two digits each
        // for minutes and seconds.
        longest.secondsLeft = 59 * 60 + 59;
        dialog->ProgressDialog()->ShowLine(
            QString::fromStdString(ProgressLine(CurrentLanguage(), longest)));
        clipped << Clipped(dialog->ProgressDialog(), "progress, writing");
        // The other values stay, so only the wording of the phase changes.
        longest.phase = UpdatePhase::WaitingForDevice;
        dialog->ProgressDialog()->ShowLine(
            QString::fromStdString(ProgressLine(CurrentLanguage(), longest)));
        clipped << Clipped(dialog->ProgressDialog(), "progress, waiting");
        dialog->Core().CloseProgressDialog();

        // Results are passed in directly, a negative one for failure and 0 for success, so no
        // update has to run. The progress dialog is closed by now.
        dialog->Core().ShowUpdateResult(-7);
        clipped << Clipped(dialog, "main window, failed");
        dialog->Core().ShowUpdateResult(0);
        clipped << Clipped(dialog, "main window, succeeded");

        // A local object may have a parent here because it is destroyed first, before the guard
        // calls ExitInstance(). It is opened with show(), which does not block as exec() would.
        CAboutDlg about(dialog);
        about.show();
        clipped << Clipped(&about, "About");
        QVERIFY2(clipped.isEmpty(), qPrintable(clipped.join(QLatin1Char('\n'))));
    }
};

QTEST_MAIN(KeyboardAndLayoutTest)
#include "test_keyboard_and_layout.moc"
