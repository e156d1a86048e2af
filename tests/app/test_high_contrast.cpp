// The colours the windows use, read from the widgets and from what they draw: the alert
// status and the progress warning red in the normal palette, and in a high-contrast one
// (a theme's palette of white on black, as Qt's platform theme gives it) the theme's own
// text colour, with no red drawn; a theme changed while the window is open is followed.
#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QProgressBar>
#include <QtTest>

#include "GuiTestSupport.h"
#include "app/qt/CFirmUpProgressDlg.h"
#include "app/qt/DialogTemplate.h"

using namespace orvane;
using namespace orvane::test;

namespace {

// Windows' "High Contrast Black", as a platform theme hands it to Qt.
QPalette HighContrastBlack() {
    QPalette palette;
    const QColor black(0, 0, 0);
    const QColor white(255, 255, 255);
    for (auto role : {QPalette::Window, QPalette::Base, QPalette::Button}) {
        palette.setColor(role, black);
    }
    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
        palette.setColor(role, white);
    }
    palette.setColor(QPalette::Disabled, QPalette::WindowText, QColor(63, 242, 63));
    palette.setColor(QPalette::Highlight, QColor(26, 235, 255));
    palette.setColor(QPalette::HighlightedText, black);
    return palette;
}

// How many pixels of what the widget draws are pure red, and how many are of colour.
std::pair<int, int> CountPixels(QWidget* widget, const QColor& colour) {
    const QImage image = widget->grab().toImage();
    int red = 0;
    int matching = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QRgb pixel = image.pixel(x, y);
            red += pixel == qRgb(255, 0, 0) ? 1 : 0;
            matching += pixel == colour.rgb() ? 1 : 0;
        }
    }
    return {red, matching};
}

}  // namespace

class HighContrastTest : public QObject {
    Q_OBJECT

private slots:
    void init() {
        SetUserLocale("en_US.UTF-8");
        m_standard = QApplication::palette();
    }
    void cleanup() {
        QApplication::setPalette(m_standard);
        SetAnswerTimeoutCapForTesting(0);
    }

    void theStandardAndTheHighContrastPalettesAreToldApart() {
        QVERIFY(!IsHighContrastPalette(m_standard));
        QVERIFY(IsHighContrastPalette(HighContrastBlack()));
    }

    // The alert status ("Connect ORVANE-12 to USB port.") in the normal palette, in a
    // high-contrast one set while the window is open, and back.
    void theAlertStatusFollowsTheTheme() {
        TestUpdaterApp app;
        LicenceAnswerer answer(true);
        QVERIFY(app.InitInstance());
        const auto end = qScopeGuard([&app] { app.ExitInstance(); });
        CMainDlg* dialog = app.Dialog();
        QTRY_COMPARE(dialog->Core().StatusTextId(), 4001);
        QLabel* status = Label(dialog, IDC_STATUS);
        QCOMPARE(status->palette().color(QPalette::WindowText), QColor(255, 0, 0));
        QVERIFY(CountPixels(status, Qt::black).first > 20);

        QApplication::setPalette(HighContrastBlack());
        QTRY_COMPARE(status->palette().color(QPalette::WindowText), QColor(Qt::white));
        QCOMPARE(status->palette().color(QPalette::Window), QColor(Qt::black));
        const auto [red, white] = CountPixels(status, Qt::white);
        QCOMPARE(red, 0);
        QVERIFY(white > 20);
        // Still heavier than the rest, as an alert.
        QVERIFY(status->font().weight() > Label(dialog, IDC_HEADING)->font().weight());

        QApplication::setPalette(m_standard);
        QTRY_COMPARE(status->palette().color(QPalette::WindowText), QColor(255, 0, 0));
    }

    // Qt's own theme of a high-contrast colour scheme darkens its black button face for
    // disabled texts, which leaves them black on black: the program makes them legible,
    // and leaves a normal palette's as they are.
    void disabledTextsStayLegible() {
        QPalette derived = HighContrastBlack();
        for (auto role : {QPalette::WindowText, QPalette::ButtonText, QPalette::Text}) {
            derived.setColor(QPalette::Disabled, role, Qt::black);
        }
        QApplication::setPalette(derived);
        TestUpdaterApp app;
        LicenceAnswerer answer(true);
        QVERIFY(app.InitInstance());
        const auto end = qScopeGuard([&app] { app.ExitInstance(); });
        QPushButton* start = PushButton(app.Dialog(), IDC_START);
        QTRY_VERIFY(!start->isEnabled());
        const QPalette shown = start->palette();
        QCOMPARE(shown.color(QPalette::Disabled, QPalette::ButtonText), QColor(153, 153, 153));
        QCOMPARE(shown.color(QPalette::Disabled, QPalette::WindowText), QColor(153, 153, 153));
        QCOMPARE(shown.color(QPalette::Active, QPalette::ButtonText), QColor(Qt::white));

        QCOMPARE(WithLegibleDisabledText(m_standard), m_standard);
    }

    // The progress dialog's warning likewise; the bar keeps the theme's colours.
    void theProgressWarningFollowsTheTheme() {
        CFirmUpProgressDlg normal;
        auto* warning = Label(&normal, IDC_PROGRESS_WARNING);
        QCOMPARE(warning->palette().color(QPalette::WindowText), QColor(255, 0, 0));
        QApplication::setPalette(HighContrastBlack());
        CFirmUpProgressDlg contrast;
        warning = Label(&contrast, IDC_PROGRESS_WARNING);
        QCOMPARE(warning->palette().color(QPalette::WindowText), QColor(Qt::white));
        QCOMPARE(CountPixels(warning, Qt::white).first, 0);
        auto* bar = contrast.findChild<QProgressBar*>(QString::number(IDC_PROGRESS_BAR));
        QCOMPARE(bar->palette().color(QPalette::Highlight), QColor(26, 235, 255));
        // The open dialog follows a change back.
        QApplication::setPalette(m_standard);
        QTRY_COMPARE(warning->palette().color(QPalette::WindowText), QColor(255, 0, 0));
    }

private:
    QPalette m_standard;
};

QTEST_MAIN(HighContrastTest)
#include "test_high_contrast.moc"
