// The line under the progress bar, and the main window while an update runs: its texts
// keep their colours and it takes no input.
#include <QContextMenuEvent>
#include <QDragEnterEvent>
#include <QMenu>
#include <QMimeData>
#include <QProgressBar>
#include <QRegularExpression>
#include <QtTest>

#include "UpdaterRun.h"
#include "app/core/ProgressDlgCore.h"
#include "app/qt/AppMessage.h"
#include "app/qt/CAboutDlg.h"
#include "app/qt/CFirmUpProgressDlg.h"
#include "texts/Texts.h"

using namespace orvane;
using namespace orvane::test;

// Lets the phase travel in a QVariant, which addColumn and QFETCH need for a type of the program's
// own. The macro must stand at global scope, so the name is qualified.
Q_DECLARE_METATYPE(orvane::UpdatePhase)

namespace {

// The regular expression in lineFollowsALiveUpdate spells out the same separator, so a change here
// has to be made there too.
const QString DOT = QStringLiteral("  \u00B7  ");

// The progress line's text whenever a window message arrives during an update: what
// the line showed just before it.
class LineSpy : public QObject {
public:
    // The filter sits on the application, so it sees a message before the window does; the line it
    // reads is therefore the one shown until then.
    explicit LineSpy(CMainDlg* dialog) : m_dialog(dialog) { qApp->installEventFilter(this); }
    ~LineSpy() override { qApp->removeEventFilter(this); }
    QStringList m_lines;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        // Messages that come before the progress dialog is open or after it has gone have no line
        // to read and are passed over.
        if (event->type() == AppMessageEvent::EventType() && m_dialog->ProgressDialog()) {
            const QString line = Label(m_dialog->ProgressDialog(), IDC_PROGRESS_LINE)->text();
            // Only changes are kept: messages that find 5%, 5% and 6% leave two entries, not
            // three.
            if (m_lines.isEmpty() || m_lines.back() != line) m_lines << line;
        }
        return false;
    }

private:
    // Not owned. The dialog has to outlive the spy, so a test declares the spy after the run it
    // watches.
    CMainDlg* m_dialog;
};

// Counts the input events that reach a widget past the application's filters.
class InputSpy : public QObject {
public:
    // Application filters come before a widget's own, so an event they swallow does not get here.
    // No destructor is needed, as Qt forgets a filter object once it is destroyed.
    explicit InputSpy(QWidget* widget) { widget->installEventFilter(this); }
    int m_inputs = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        // A mouse click counts as two, its press and its release, but a key click as one, since
        // key releases are not counted.
        switch (event->type()) {
            case QEvent::MouseButtonPress:
            case QEvent::MouseButtonRelease:
            case QEvent::KeyPress:
            case QEvent::Wheel:
                ++m_inputs;
                break;
            default:
                break;
        }
        return false;
    }
};

// Records and closes every menu and About box that shows.
class PopupCloser {
public:
    // A modal box or a menu may run an event loop of its own and hold up the test's next line. The
    // timer still fires inside that loop, so it can note what is open and close it.
    PopupCloser() {
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            if (auto* about = qobject_cast<CAboutDlg*>(QApplication::activeModalWidget())) {
                m_seen << QStringLiteral("about");
                about->accept();
            } else if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
                m_seen << QStringLiteral("menu");
                menu->close();
            }
        });
        m_timer.start(5);
    }
    QStringList m_seen;

private:
    QTimer m_timer;
};

}  // namespace

class ProgressLineTest : public QObject {
    Q_OBJECT

private slots:
    // Runs before each data row too. The tests that start the whole program compare English texts,
    // so the machine's own locale must not decide.
    void init() { SetUserLocale("en_US.UTF-8"); }

    // The index counts from 0 and the text from 1, so index 1 gives "2 of 2". A secondsLeft of -1
    // means no estimate and leaves the last part out; the position is the percentage itself.
    void lineInEachLanguage_data() {
        QTest::addColumn<int>("language");
        QTest::addColumn<UpdatePhase>("phase");
        QTest::addColumn<int>("index");
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("position");
        QTest::addColumn<int>("secondsLeft");
        QTest::addColumn<QString>("line");
        const int en = LANG_INDEX_ENGLISH;
        const int ja = LANG_INDEX_JAPANESE;
        const int zh = LANG_INDEX_CHINESE;
        QTest::newRow("before the first step")
            << en << UpdatePhase::Idle << 0 << int{FIRM_KIND_UAMC} << 0 << -1 << "0%";
        QTest::newRow("switching")
            << en << UpdatePhase::SwitchingToUpdateMode << 0 << int{FIRM_KIND_UAMC} << 0 << -1
            << "0%" + DOT + "switching to update mode";
        QTest::newRow("waiting") << en << UpdatePhase::WaitingForDevice << 0 << int{FIRM_KIND_UAMC}
                                 << 0 << -1 << "0%" + DOT + "waiting for the speakerphone";
        QTest::newRow("preparing") << en << UpdatePhase::Preparing << 0 << int{FIRM_KIND_UAMC} << 7
                                   << -1 << "7%" + DOT + "preparing";
        QTest::newRow("writing, no estimate yet")
            << en << UpdatePhase::Writing << 0 << int{FIRM_KIND_UAMC} << 12 << -1
            << "12%" + DOT + "writing UAMC (1 of 2)";
        // 65 seconds are 1 minute and 5, written 1:05 with the seconds padded to two digits. The 9
        // seconds further down give 0:09, and 600 give 10:00.
        QTest::newRow("writing with time left")
            << en << UpdatePhase::Writing << 1 << int{FIRM_KIND_FWUP} << 87 << 65
            << "87%" + DOT + "writing FWUP (2 of 2)" + DOT + "1:05 left";
        QTest::newRow("switching back")
            << en << UpdatePhase::SwitchingBack << 1 << int{FIRM_KIND_FWUP} << 100 << -1
            << "100%" + DOT + "switching back";
        QTest::newRow("other locale")
            << int{LANG_INDEX_OTHER} << UpdatePhase::Writing << 0 << int{FIRM_KIND_UAMC} << 30 << 9
            << "30%" + DOT + "writing UAMC (1 of 2)" + DOT + "0:09 left";
        QTest::newRow("Japanese writing")
            << ja << UpdatePhase::Writing << 0 << int{FIRM_KIND_UAMC} << 37 << 42
            << "37%" + DOT + QStringLiteral("UAMCを書き込み中（1/2）") + DOT +
                   QStringLiteral("残り 0:42");
        QTest::newRow("Japanese waiting")
            << ja << UpdatePhase::WaitingForDevice << 0 << int{FIRM_KIND_UAMC} << 0 << -1
            << "0%" + DOT + QStringLiteral("ORVANE-12を待っています");
        QTest::newRow("Japanese switching back")
            << ja << UpdatePhase::SwitchingBack << 1 << int{FIRM_KIND_FWUP} << 100 << -1
            << "100%" + DOT + QStringLiteral("通常モードに切り替え中");
        QTest::newRow("Chinese writing")
            << zh << UpdatePhase::Writing << 1 << int{FIRM_KIND_FWUP} << 75 << 600
            << "75%" + DOT + QStringLiteral("正在写入 FWUP（2/2）") + DOT +
                   QStringLiteral("剩余 10:00");
        QTest::newRow("Chinese preparing")
            << zh << UpdatePhase::Preparing << 0 << int{FIRM_KIND_UAMC} << 3 << -1
            << "3%" + DOT + QStringLiteral("正在准备");
    }
    void lineInEachLanguage() {
        QFETCH(int, language);
        CUpdaterApp app;
        app.m_language = language;
        CFirmUpProgressDlg progress;
        QLabel* line = Label(&progress, IDC_PROGRESS_LINE);
        QVERIFY(line != nullptr);
        QCOMPARE(line->text(), QStringLiteral("0%"));  // as it opens

        UpdateProgress p;
        QFETCH(UpdatePhase, phase);
        QFETCH(int, index);
        QFETCH(int, kind);
        QFETCH(int, position);
        QFETCH(int, secondsLeft);
        p.phase = phase;
        p.componentIndex = static_cast<uint32_t>(index);
        p.componentCount = 2;
        p.componentKind = kind;
        p.position = static_cast<uint32_t>(position);
        p.secondsLeft = secondsLeft;
        progress.ShowLine(QString::fromStdString(ProgressLine(language, p)));
        QTEST(line->text(), "line");
    }

    // The line sits under the bar, inside the dialog, and leaves the bar and the
    // warning where they were.
    void lineUnderTheBar() {
        CUpdaterApp app;
        CFirmUpProgressDlg progress;
        QWidget* warning = Label(&progress, IDC_PROGRESS_WARNING);
        QWidget* bar = progress.findChild<QProgressBar*>(QString::number(IDC_PROGRESS_BAR));
        QWidget* line = Label(&progress, IDC_PROGRESS_LINE);
        // QRect::bottom() is the last row inside the rectangle, so the strict comparison rules out
        // a shared row: a warning with top 10 and height 20 ends at 29, and the bar may start at
        // 30.
        QVERIFY(warning->geometry().bottom() < bar->geometry().top());
        QVERIFY(bar->geometry().bottom() < line->geometry().top());
        QVERIFY(progress.rect().contains(line->geometry()));
        QCOMPARE(line->x(), bar->x());
        QCOMPARE(line->width(), bar->width());
        QCOMPARE(line->palette().color(QPalette::WindowText),
                 progress.palette().color(QPalette::WindowText));  // not red
    }

    void lineFollowsALiveUpdate() {
        UpdaterRun run;
        QVERIFY(run.Started());
        QVERIFY(run.Plug());
        // Reports at a tenth of a millisecond, so that each component's writing spans
        // several window messages.
        run.m_sim->Link().PaceReports(100);
        LineSpy spy(run.Dialog());
        QTest::mouseClick(run.Start(), Qt::LeftButton);
        QVERIFY(run.WaitFinished());
        QCOMPARE(run.Dialog()->Core().StatusTextId(), 4005);

        // The phases, each in its turn; a quick one may pass between two messages.
        const QStringList order = {
            QString(),
            QStringLiteral("switching to update mode"),
            QStringLiteral("waiting for the speakerphone"),
            QStringLiteral("preparing"),
            QStringLiteral("writing UAMC (1 of 2)"),
            QStringLiteral("writing FWUP (2 of 2)"),
            QStringLiteral("switching back"),
        };
        QStringList phases;
        int lastPercent = 0;
        // Group 1 is the percentage, group 2 the phase, group 3 the time left: "37%  ·  writing
        // UAMC (1 of 2)  ·  0:42 left" gives 37, "writing UAMC (1 of 2)" and "0:42 left". For a
        // bare "0%" group 2 is empty, which equals the first entry of the order list.
        static const QRegularExpression lineShape(QStringLiteral(
            "^(\\d+)%(?:  \u00B7  ([^\u00B7]+))?(?:  \u00B7  (\\d+:\\d\\d left))?$"));
        for (const QString& line : spy.m_lines) {
            const QRegularExpressionMatch m = lineShape.match(line);
            QVERIFY2(m.hasMatch(), qPrintable(line));
            const int percent = m.captured(1).toInt();
            // The percentage covers the update as a whole: it must not start again at 0 when the
            // second component begins.
            QVERIFY2(percent >= lastPercent && percent <= 100, qPrintable(line));
            lastPercent = percent;
            if (phases.isEmpty() || phases.back() != m.captured(2)) phases << m.captured(2);
        }
        // Each search starts where the last phase was found, so phases may be skipped but not go
        // back: "preparing" is found at 3 and "writing UAMC (1 of 2)" at 4, and a second
        // "preparing" after that, searched from 4, gives -1.
        qsizetype at = 0;
        for (const QString& phase : phases) {
            const qsizetype found = order.indexOf(phase, at);
            QVERIFY2(found >= 0, qPrintable(phases.join(QLatin1Char('|'))));
            at = found;
        }
        // Entries 0 to 2 may have passed between two messages, but from "preparing" on each phase
        // must have been seen. This also makes sure that the spy's list is not empty when back()
        // is called below.
        for (int required = 3; required < order.size(); ++required) {
            QVERIFY2(phases.contains(order[required]),
                     qPrintable(spy.m_lines.join(QLatin1Char('|'))));
        }
        QCOMPARE(spy.m_lines.back(), "100%" + DOT + "switching back");
    }

    void windowKeepsItsColoursAndTakesNoInput() {
        UpdaterRun run;
        QVERIFY(run.Started());
        QVERIFY(run.Activate());
        QVERIFY(run.Plug());
        CMainDlg* dialog = run.Dialog();
        QList<QWidget*> texts = {Label(dialog, IDC_HEADING),
                                 Label(dialog, IDC_CURRENT_LABEL),
                                 Label(dialog, IDC_UPDATED_LABEL),
                                 run.Status(),
                                 run.Cell(1011),
                                 run.Cell(1013)};
        const QImage heading = texts[0]->grab().toImage();
        const QImage label = texts[1]->grab().toImage();
        InputSpy headingInput(texts[0]);
        InputSpy windowInput(dialog);

        // A slow settling, so that the running update can be looked at.
        run.Session().Timings().sequence.settleStepMs = 25;
        QTest::mouseClick(run.Start(), Qt::LeftButton);
        QCOMPARE(dialog->Core().State(), int32_t{STATE_UPDATING});
        // Qt reports a child as disabled when its parent window is, so the enabled texts below
        // show that the window refuses input without being disabled in Qt's sense, which would
        // grey them.
        QVERIFY(!dialog->IsWindowEnabled());
        for (QWidget* text : texts) {
            QVERIFY2(text->isEnabled(), qPrintable(text->objectName()));
        }
        QCOMPARE(texts[0]->grab().toImage(), heading);  // drawn as before, not grey
        QCOMPARE(texts[1]->grab().toImage(), label);
        QCOMPARE(run.Status()->palette().color(QPalette::WindowText),
                 dialog->palette().color(QPalette::Active, QPalette::WindowText));

        // Mouse, keys, the context menu, F1 and drops do nothing.
        PopupCloser closer;
        QTest::mouseClick(texts[0], Qt::LeftButton);
        QTest::keyClick(dialog, Qt::Key_Tab);
        QTest::keyClick(dialog, Qt::Key_F1);
        QContextMenuEvent context(QContextMenuEvent::Mouse, QPoint(10, 10),
                                  dialog->mapToGlobal(QPoint(10, 10)));
        // sendEvent also passes through the application's filters, so events delivered by hand
        // meet the same barrier as real ones.
        QApplication::sendEvent(dialog, &context);
        QMimeData data;
        data.setUrls({QUrl::fromLocalFile(QStringLiteral("/nonexistent/image.bin"))});
        QDragEnterEvent enter(QPoint(20, 20), Qt::CopyAction, &data, Qt::LeftButton,
                              Qt::NoModifier);
        QApplication::sendEvent(dialog, &enter);
        QVERIFY(!enter.isAccepted());
        // After a refused enter Qt would send no drop, so the drop is sent by hand to try it by
        // itself.
        QDropEvent drop(QPointF(20, 20), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(dialog, &drop);
        QTest::qWait(50);
        QCOMPARE(headingInput.m_inputs, 0);
        QCOMPARE(windowInput.m_inputs, 0);
        QCOMPARE(closer.m_seen, QStringList());
        QVERIFY(run.m_boxes.m_boxes.empty());  // the dropped file was not even opened
        QCOMPARE(dialog->Core().State(), int32_t{STATE_UPDATING});

        // The progress dialog, a window of its own, still takes its keys (and ignores them).
        InputSpy progressInput(dialog->ProgressDialog());
        QTest::keyClick(dialog->ProgressDialog(), Qt::Key_Escape);
        QCOMPARE(progressInput.m_inputs, 1);
        QVERIFY(dialog->ProgressDialog()->isVisible());

        // Afterwards the window takes input again.
        QVERIFY(run.WaitFinished());
        QVERIFY(dialog->IsWindowEnabled());
        QTest::mouseClick(texts[0], Qt::LeftButton);
        // Press and release make 2. The count stood at 0 until now, so no click from during the
        // update was delivered late.
        QCOMPARE(headingInput.m_inputs, 2);
        // Sent again with the update over, the same event opens the menu. That shows that the
        // closer works, and so that its empty list during the update meant something.
        QApplication::sendEvent(dialog, &context);
        QCOMPARE(closer.m_seen, QStringList{QStringLiteral("menu")});
    }
};

QTEST_MAIN(ProgressLineTest)
#include "test_progress_line.moc"
