// The licence dialog and the progress dialog on their own.
#include <QProgressBar>
#include <QRadioButton>
#include <QScrollBar>
#include <QTextEdit>
#include <QtTest>

#include "GuiTestSupport.h"
#include "app/qt/AppMessage.h"
#include "app/qt/CFirmUpProgressDlg.h"
#include "texts/Texts.h"

using namespace orvane;
using namespace orvane::test;

// Shows the licence and progress dialogs without a main window, drives them with synthetic clicks,
// keys and posted events, and reads the outcome from their child widgets. A control is found by
// its id, whose decimal form is the widget's object name. Each slot that opens a dialog creates
// the CUpdaterApp first, so the dialog is destroyed before it, and a test of another language sets
// m_language before the dialog is constructed. The slots ending in _data supply the rows for the
// slot of the same name. The decoding of the licence bytes is tested as a plain function, with no
// dialog.
class DialogsTest : public QObject {
    Q_OBJECT

    static QTextEdit* LicenceText(QWidget* dialog) {
        return dialog->findChild<QTextEdit*>(QString::number(IDC_LICENCE_TEXT));
    }

private slots:
    void licenceOkFollowsTheChoice() {
        CUpdaterApp app;
        CLicenseDlg licence;
        licence.show();
        QVERIFY(QTest::qWaitForWindowExposed(&licence));
        auto* ok = PushButton(&licence, IDC_OK);
        auto* accept = licence.findChild<QRadioButton*>(QString::number(IDC_ACCEPT));
        auto* refuse = licence.findChild<QRadioButton*>(QString::number(IDC_DO_NOT_ACCEPT));
        QVERIFY(!ok->isEnabled());
        QVERIFY(refuse->isChecked());
        // All steps act on one dialog, so each starts from the choice the last one left. The order
        // covers both changes of choice and a repeated click on either button, which must leave OK
        // as it was.
        const struct {
            QRadioButton* click;
            bool okEnabled;
        } steps[] = {{refuse, false}, {accept, true},  {accept, true},
                     {refuse, false}, {refuse, false}, {accept, true}};
        for (const auto& step : steps) {
            QTest::mouseClick(step.click, Qt::LeftButton);
            QCOMPARE(ok->isEnabled(), step.okEnabled);
        }
    }

    // The action numbers are the case labels in the test below. Result 0 means the dialog has not
    // ended; Cancel and Escape give 2 instead of QDialog::Rejected, which is 0 and could not be
    // told from a dialog still open.
    void licenceEndsWithOkOrCancel_data() {
        QTest::addColumn<int>("action");
        QTest::addColumn<int>("result");
        QTest::newRow("OK after accepting") << 0 << 1;
        QTest::newRow("Cancel") << 1 << 2;
        QTest::newRow("Escape") << 2 << 2;
        QTest::newRow("Enter before accepting") << 3 << 0;
    }
    void licenceEndsWithOkOrCancel() {
        QFETCH(int, action);
        CUpdaterApp app;
        CLicenseDlg licence;
        licence.show();
        QVERIFY(QTest::qWaitForWindowExposed(&licence));
        switch (action) {
            case 0:
                // OK stays disabled until the terms are accepted, and a click on a disabled button
                // does nothing, so this click has to come first.
                QTest::mouseClick(licence.findChild<QRadioButton*>(QString::number(IDC_ACCEPT)),
                                  Qt::LeftButton);
                QTest::mouseClick(PushButton(&licence, IDC_OK), Qt::LeftButton);
                break;
            case 1:
                QTest::mouseClick(PushButton(&licence, IDC_CANCEL_BUTTON), Qt::LeftButton);
                break;
            case 2:
                QTest::keyClick(&licence, Qt::Key_Escape);
                break;
            case 3:
                QTest::keyClick(&licence, Qt::Key_Return);
                break;
        }
        QTEST(licence.result(), "result");
        // Only Enter with OK still disabled may leave the dialog open; the other three actions
        // must hide it as well as set a result.
        QCOMPARE(licence.isVisible(), action == 3);
    }

    void licenceTextOfTheLanguage_data() {
        QTest::addColumn<int>("language");
        QTest::addColumn<QString>("secondLine");
        QTest::addColumn<QString>("ending");
        const QString english = QStringLiteral("End-User Licence Agreement");
        const QString englishEnd = QStringLiteral("the remaining terms stay in force.");
        // Indexes outside 0 to 2, here -1 and 3, must fall back to the English text.
        QTest::newRow("none yet") << -1 << english << englishEnd;
        QTest::newRow("English") << 0 << english << englishEnd;
        QTest::newRow("Japanese") << 1 << QStringLiteral("使用許諾契約書")
                                  << QStringLiteral("その他の条項は引き続き有効とします。");
        QTest::newRow("Chinese") << 2 << QStringLiteral("最终用户许可协议")
                                 << QStringLiteral("其余条款仍然有效。");
        QTest::newRow("other") << 3 << english << englishEnd;
    }
    void licenceTextOfTheLanguage() {
        QFETCH(int, language);
        CUpdaterApp app;
        app.m_language = language;
        CLicenseDlg licence;
        licence.show();
        QVERIFY(QTest::qWaitForWindowExposed(&licence));
        const QString text = LicenceText(&licence)->toPlainText();
        // The byte-order mark is not shown; the first character is.
        QVERIFY(text.startsWith(QStringLiteral("ORVANE-12 FW-Updater\n")));
        // Sections count from 0, so 1 to 1 is the second line.
        QTEST(text.section(QLatin1Char('\n'), 1, 1), "secondLine");
        // Nor is the last one lost.
        QFETCH(QString, ending);
        // Trimmed first, so line ends after the last sentence do not matter. A failure prints the
        // last 40 characters.
        QVERIFY2(text.trimmed().endsWith(ending), qPrintable(text.right(40)));
    }

    void licenceShownAt11PointFromTheTop() {
        CUpdaterApp app;
        CLicenseDlg licence;
        licence.show();
        QVERIFY(QTest::qWaitForWindowExposed(&licence));
        QTextEdit* text = LicenceText(&licence);
        QCOMPARE(text->document()->defaultFont().pointSize(), 11);
        QCOMPARE(text->textCursor().position(), 0);
        QCOMPARE(text->verticalScrollBar()->value(), 0);
        // Without something to scroll, the value 0 checked above would hold for any text and prove
        // nothing.
        QVERIFY(text->verticalScrollBar()->maximum() > 0);
        QVERIFY(text->isReadOnly());
    }

    void licenceResourceOfAnySize_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("text");
        QTest::newRow("empty") << QByteArray() << QString();
        QTest::newRow("one byte") << QByteArray("\xff", 1) << QString();
        QTest::newRow("byte-order mark only") << QByteArray("\xff\xfe", 2) << QString();
        // The length is given because the data holds a zero byte. The literal is split because A
        // is a hex digit: written in one piece, it would be read as part of the \xfe escape.
        QTest::newRow("one character") << QByteArray(
                                              "\xff\xfe"
                                              "A\0",
                                              4)
                                       << QStringLiteral("A");
        QTest::newRow("odd last byte ignored") << QByteArray(
                                                      "\xff\xfe"
                                                      "A\0B",
                                                      5)
                                               << QStringLiteral("A");
        // The first two bytes are dropped whatever they are, here x and y. The rest is read as
        // UTF-16 with the low byte first: 41 00 gives A, and 42 30 gives U+3042, あ.
        QTest::newRow("mark not checked")
            << QByteArray("xyA\0\x42\x30", 6) << QStringLiteral("Aあ");
    }
    void licenceResourceOfAnySize() {
        QFETCH(QByteArray, bytes);
        // A copy of exactly that size, so that a read past it is caught.
        std::vector<uint8_t> copy(bytes.begin(), bytes.end());
        QTEST(QString::fromStdU16String(LicenceTextFromResource(copy)), "text");
    }

    void progressDialogFollowsPositions() {
        CUpdaterApp app;
        CFirmUpProgressDlg progress;
        progress.show();
        auto* bar = progress.findChild<QProgressBar*>(QString::number(IDC_PROGRESS_BAR));
        QCOMPARE(bar->minimum(), 0);
        QCOMPARE(bar->maximum(), 100);
        QCOMPARE(bar->value(), 0);
        const struct {
            intptr_t posted;
            // Positions are clamped, not ignored: 150 shows as 100, and -3 takes the bar from 100
            // down to 0. QProgressBar itself ignores a value out of range, which would leave it at
            // 100 in the last step.
            int shown;
        } steps[] = {{10, 10}, {55, 55}, {100, 100}, {150, 100}, {-3, 0}};
        for (const auto& step : steps) {
            // The event queue takes ownership of the event and deletes it after delivery, so it
            // must come from new.
            QCoreApplication::postEvent(&progress,
                                        new AppMessageEvent(WM_APP_PROGRESS, step.posted, 0));
            QCoreApplication::processEvents();
            QCOMPARE(bar->value(), step.shown);
        }
    }

    void progressWarningIsHeavyRed() {
        CUpdaterApp app;
        app.m_language = LANG_INDEX_CHINESE;
        // This dialog is never shown, so its title, text, colour and font must be in place once it
        // is constructed.
        CFirmUpProgressDlg progress;
        QCOMPARE(progress.windowTitle(), QStringLiteral("ORVANE-12 固件正在更新..."));
        QLabel* warning = Label(&progress, IDC_PROGRESS_WARNING);
        QCOMPARE(warning->text(), QStringLiteral("!!! 不要断开 ORVANE-12 与 USB 端口的连接 !!!"));
        QCOMPARE(warning->palette().color(QPalette::WindowText), QColor(255, 0, 0));
        // For a dialog font of weight 400 this is 700.
        QCOMPARE(warning->font().weight(), progress.font().weight() + 300);
        // The red belongs to the label alone; in the dialog's own palette it would pass on to the
        // other children.
        QVERIFY(progress.palette().color(QPalette::WindowText) != QColor(255, 0, 0));
    }

    void progressDialogOnlyClosedByTheFlow() {
        CUpdaterApp app;
        CFirmUpProgressDlg progress;
        progress.show();
        QVERIFY(QTest::qWaitForWindowExposed(&progress));
        QVERIFY(!(progress.windowFlags() & Qt::WindowCloseButtonHint));
        QVERIFY(!(progress.windowFlags() & Qt::WindowSystemMenuHint));
        QTest::keyClick(&progress, Qt::Key_Escape);
        QTest::keyClick(&progress, Qt::Key_Return);
        // QWidget::close() returns false when the close event is refused, so this covers a close
        // request that comes from neither a button nor a key.
        QVERIFY(!progress.close());
        QVERIFY(progress.isVisible());
    }
};

// The class with Q_OBJECT is defined in a .cpp file, so the generated .moc has to be included
// after it.
QTEST_MAIN(DialogsTest)
#include "test_dialogs.moc"
