// The Qt dialogs are their layouts, row for row: each control of the table is there, of its
// kind, under its number, at its place (dialog units through the dialog font's measure) and
// with its text; each window has the table's size, caption and frame. (The Windows build
// reads its compiled templates back against the same table.)
#include <QProgressBar>
#include <QRadioButton>
#include <QTextEdit>
#include <QtTest>
#include <memory>

#include "UpdaterRun.h"
#include "app/qt/CAboutDlg.h"
#include "app/qt/CFirmUpProgressDlg.h"
#include "app/qt/DialogTemplate.h"
#include "texts/Texts.h"

using namespace orvane;
using namespace orvane::test;

namespace {

// A rectangle of dialog units in pixels: a quarter of the font's average character width
// across, an eighth of its line down.
QRect InPixels(const DialogRect& r, const DialogBaseUnits& units) {
    return {r.x * units.cx / 4, r.y * units.cy / 8, r.cx * units.cx / 4, r.cy * units.cy / 8};
}

bool IsVersionCell(int id) {
    for (const int(*row)[VERSION_CELLS] : {&CURRENT_CELL_IDS, &UPDATED_CELL_IDS, &TYPE_CELL_IDS}) {
        for (const int cell : *row) {
            if (cell != 0 && cell == id) return true;
        }
    }
    return false;
}

QString TemplateText(const DialogControl& row) {
    return QString::fromStdString(DialogControlText(row, LANG_INDEX_ENGLISH));
}

// Whether the widget is a control of the row's kind and styles, as the Qt dialogs make them.
QString KindMismatch(QWidget* w, const DialogControl& row) {
    const bool sunken = (row.style & CONTROL_SUNKEN) != 0;
    switch (row.kind) {
        case ControlKind::TEXT_LEFT:
        case ControlKind::TEXT_CENTRED: {
            auto* label = qobject_cast<QLabel*>(w);
            if (label == nullptr) return QStringLiteral("not a label");
            const Qt::Alignment wanted =
                row.kind == ControlKind::TEXT_LEFT ? Qt::AlignLeft : Qt::AlignHCenter;
            if ((label->alignment() & Qt::AlignHorizontal_Mask) != wanted) {
                return QStringLiteral("aligned otherwise");
            }
            const bool isSunken =
                label->frameShape() == QFrame::Panel && label->frameShadow() == QFrame::Sunken;
            if (isSunken != sunken) return QStringLiteral("sunken or not, against the row");
            return {};
        }
        case ControlKind::ICON: {
            auto* label = qobject_cast<QLabel*>(w);
            if (label == nullptr || label->pixmap().isNull()) return QStringLiteral("no icon");
            return {};
        }
        case ControlKind::PUSH_BUTTON:
        case ControlKind::DEFAULT_PUSH_BUTTON: {
            auto* button = qobject_cast<QPushButton*>(w);
            if (button == nullptr) return QStringLiteral("not a push button");
            // A button with the focus is the default while it has it.
            if (row.kind == ControlKind::DEFAULT_PUSH_BUTTON && !button->isDefault()) {
                return QStringLiteral("not the default button");
            }
            if (row.kind == ControlKind::PUSH_BUTTON && button->isDefault() &&
                !button->hasFocus()) {
                return QStringLiteral("the default button");
            }
            return {};
        }
        case ControlKind::RADIO_BUTTON:
            return qobject_cast<QRadioButton*>(w) != nullptr ? QString()
                                                             : QStringLiteral("not a radio button");
        case ControlKind::RICH_EDIT: {
            auto* edit = qobject_cast<QTextEdit*>(w);
            if (edit == nullptr) return QStringLiteral("not a text box");
            if (edit->isReadOnly() != ((row.style & CONTROL_READ_ONLY) != 0)) {
                return QStringLiteral("read-only or not, against the row");
            }
            const bool scrolls = edit->verticalScrollBarPolicy() == Qt::ScrollBarAlwaysOn;
            if (scrolls != ((row.style & CONTROL_VERTICAL_SCROLL) != 0)) {
                return QStringLiteral("a scroll bar or not, against the row");
            }
            return {};
        }
        case ControlKind::PROGRESS_BAR:
            return qobject_cast<QProgressBar*>(w) != nullptr ? QString()
                                                             : QStringLiteral("not a progress bar");
    }
    return QStringLiteral("a kind the test does not know");
}

QString ShownText(QWidget* w) {
    if (auto* label = qobject_cast<QLabel*>(w)) return label->text();
    if (auto* button = qobject_cast<QAbstractButton*>(w)) return button->text();
    return {};
}

}  // namespace

class DialogLayoutsTest : public QObject {
    Q_OBJECT

    // window: the dialog; controls: what the controls sit on (the dialog, or the main
    // window's client widget).
    static void CompareWithLayout(QWidget* window, QWidget* controls, const DialogLayout& layout) {
        const DialogBaseUnits units = BaseUnitsForFont(DialogFont(layout.pointSize));
        QVERIFY(units.cx > 0 && units.cy > 0);

        QCOMPARE(window->size(), InPixels(layout.box, units).size());
        QCOMPARE(window->windowTitle(),
                 QString::fromStdString(DialogCaption(layout, LANG_INDEX_ENGLISH)));
        const bool taskBar = (layout.style & DIALOG_TASK_BAR) != 0;
        QCOMPARE(window->windowType(), taskBar ? Qt::Window : Qt::Dialog);
        const bool closeBox = (layout.style & DIALOG_SYSTEM_MENU) != 0;
        QCOMPARE(window->windowFlags().testFlag(Qt::WindowCloseButtonHint), closeBox);
        QVERIFY(!window->windowFlags().testFlag(Qt::WindowMinimizeButtonHint));

        for (const DialogControl& row : layout.controls) {
            const QRect place = InPixels(row.rect, units);
            const QString what =
                QStringLiteral("control %1 at %2,%3").arg(row.id).arg(row.rect.x).arg(row.rect.y);
            QWidget* w = nullptr;
            if (row.id > 0) {
                // Found by its number, as the dialogs find it; the only one with it.
                const auto found = controls->findChildren<QWidget*>(QString::number(row.id));
                QVERIFY2(found.size() == 1, qPrintable(what));
                w = found.first();
            } else {
                // One without a number: the control of its kind at its place with its text.
                for (QWidget* child : controls->findChildren<QWidget*>()) {
                    if (child->geometry() == place && ShownText(child) == TemplateText(row)) {
                        w = child;
                    }
                }
                QVERIFY2(w != nullptr, qPrintable(what));
            }
            QVERIFY2(w->parentWidget() == controls, qPrintable(what));
            const QString mismatch = KindMismatch(w, row);
            QVERIFY2(mismatch.isEmpty(), qPrintable(what + ": " + mismatch));
            if (row.kind == ControlKind::ICON) {
                // A static icon takes the size of its icon; its place stays.
                QCOMPARE(w->pos(), place.topLeft());
            } else if (row.id == IDC_CURRENT_LABEL || row.id == IDC_UPDATED_LABEL) {
                // A row label whose text is wider than its place takes the room up to the
                // version cells, and no more.
                const DialogControl* cell = FindDialogControl(layout, IDC_CURRENT_TEMPLATE);
                QVERIFY(cell != nullptr);
                QCOMPARE(w->pos(), place.topLeft());
                QCOMPARE(w->height(), place.height());
                QVERIFY2(w->width() >= place.width(), qPrintable(what));
                QVERIFY2(w->geometry().right() < InPixels(cell->rect, units).left(),
                         qPrintable(what));
            } else {
                QVERIFY2(w->geometry() == place,
                         qPrintable(what + QStringLiteral(": %1,%2 %3x%4 against %5,%6 %7x%8")
                                               .arg(w->x())
                                               .arg(w->y())
                                               .arg(w->width())
                                               .arg(w->height())
                                               .arg(place.x())
                                               .arg(place.y())
                                               .arg(place.width())
                                               .arg(place.height())));
            }
            if (row.kind != ControlKind::ICON && (row.textId != 0 || row.text != nullptr)) {
                // English: the text it shows at the start is the row's.
                QCOMPARE(ShownText(w), TemplateText(row));
            }
            if ((row.style & CONTROL_HIDDEN) != 0) {
                QVERIFY2(!w->isVisibleTo(window), qPrintable(what));
            }
        }
        // Nothing numbered that the table does not hold, but the version table's cells,
        // which the main window makes from its templates.
        for (QWidget* child : controls->findChildren<QWidget*>()) {
            bool numbered = false;
            const int id = child->objectName().toInt(&numbered);
            if (numbered) {
                QVERIFY2(FindDialogControl(layout, id) != nullptr || IsVersionCell(id),
                         qPrintable(QStringLiteral("control %1").arg(id)));
            }
        }
    }

private slots:
    void init() { SetUserLocale("en_US.UTF-8"); }

    void eachWindowIsItsLayout_data() {
        QTest::addColumn<int>("dialog");
        for (const DialogLayout& layout : DialogLayouts()) {
            QTest::newRow(qPrintable(QString::number(layout.id))) << layout.id;
        }
    }
    void eachWindowIsItsLayout() {
        QFETCH(int, dialog);
        const DialogLayout* layout = FindDialogLayout(dialog);
        QVERIFY(layout != nullptr);
        if (dialog == IDD_MAIN) {
            UpdaterRun run;
            QVERIFY(run.Started());
            QTRY_COMPARE(run.Dialog()->Core().StatusTextId(), 4001);
            QWidget* controls = run.Dialog()->GetDlgItem(IDC_HEADING)->parentWidget();
            CompareWithLayout(run.Dialog(), controls, *layout);
            return;
        }
        CUpdaterApp app;
        std::unique_ptr<QDialog> window;
        if (dialog == IDD_LICENCE) {
            window = std::make_unique<CLicenseDlg>();
        } else if (dialog == IDD_PROGRESS) {
            window = std::make_unique<CFirmUpProgressDlg>();
        } else {
            window = std::make_unique<CAboutDlg>();
        }
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        CompareWithLayout(window.get(), window.get(), *layout);
    }
};

QTEST_MAIN(DialogLayoutsTest)
#include "test_dialog_layouts.moc"
