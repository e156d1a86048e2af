// orvane12-screenshots: renders every dialog and the main window's states in the
// language of the user's locale, for docs/screenshots (scripts/screenshots runs it under
// Xvfb with a window manager, once per language). Each window is taken once it shows the
// state it is named after (the status text the window shows, its cells); a state not
// reached is named on stderr, taken by no file, and the exit code is 1.
//
//   orvane12-screenshots OUTPUT_DIR SUFFIX
#include <QApplication>
#include <QDir>
#include <QMessageBox>
#include <QProgressBar>
#include <QScreen>
#include <QTimer>
#include <QtTest>
#include <cstdio>
#include <functional>
#include <set>

#include "GuiTestSupport.h"
#include "app/qt/CAboutDlg.h"
#include "app/qt/CFirmUpProgressDlg.h"
#include "sim/SimFirmwareReceiver.h"
#include "texts/TextIds.h"
#include "texts/Texts.h"

using namespace orvane;
using namespace orvane::test;

namespace {

QString g_outputDir;
QString g_suffix;
int g_failures = 0;
std::set<QString> g_saved;

// The windows with their frames as the window manager draws them, where there is one.
void Save(const QString& name, std::initializer_list<QWidget*> windows) {
    QRect area;
    for (QWidget* w : windows) {
        area = area.united(w->frameGeometry());
    }
    QPixmap shot;
    if (QGuiApplication::platformName() == QLatin1String("xcb")) {
        shot = windows.begin()[0]->screen()->grabWindow(0, area.x(), area.y(), area.width(),
                                                        area.height());
    } else {
        shot = windows.begin()[0]->grab();
    }
    const QString path =
        QDir(g_outputDir).filePath(name + QLatin1Char('-') + g_suffix + QStringLiteral(".png"));
    if (!shot.save(path)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        ++g_failures;
    } else {
        std::printf("%s\n", qPrintable(path));
        g_saved.insert(name);
    }
}

// Whether the state named so is reached (done true) within ms; says so when not.
bool WaitFor(const char* state, const std::function<bool()>& done, int ms = 20000) {
    if (QTest::qWaitFor(done, ms)) {
        QTest::qWait(300);  // let the window manager draw the frames
        return true;
    }
    std::fprintf(stderr, "not reached: %s\n", state);
    ++g_failures;
    return false;
}

// The status text the window shows, against the text of that number in the user's
// language (the no-permission text with this system's advice).
bool StatusShows(CMainDlg* dialog, uint32_t id) {
    const std::string text = id == IDS_NO_PERMISSION ? NoPermissionWords(CurrentLanguage())
                                                     : LoadLocalizedString(CurrentLanguage(), id);
    return Label(dialog, IDC_STATUS)->text() == QString::fromStdString(text);
}

// Runs action on the modal window of type T once it shows.
template <class T>
void WhenModal(std::function<void(T*)> action) {
    auto* timer = new QTimer;
    QObject::connect(timer, &QTimer::timeout, [timer, action] {
        if (auto* w = qobject_cast<T*>(QApplication::activeModalWidget());
            w != nullptr && w->isVisible()) {
            timer->stop();
            timer->deleteLater();
            QTest::qWait(400);
            action(w);
        }
    });
    timer->start(20);
}

void Accept(QMessageBox* box) {
    for (QAbstractButton* button : box->buttons()) {
        if (box->buttonRole(button) == QMessageBox::AcceptRole) {
            button->click();
        }
    }
}

// One run of the application: the licence, no device, About, a device this user may not
// open, device present, updating, and the result, success or failure.
void Run(bool fail) {
    // The failing run's device is up to date already, so that Start asks first.
    auto sim = fail ? MakeQuickSim({"0100", "1.04", "1.04", "0100", "0100"}) : MakeQuickSim();
    TestUpdaterApp app;
    app.m_prepare = [](TestUpdaterDlg& dialog) {
        // Slow enough to be caught while it runs.
        dialog.Session().Timings().sequence.settleStepMs = 50;
    };
    // The succeeding run at the demo's pace, close to a full-speed link's, so that the
    // progress line shows a time left as the device would give it.
    sim->Link().PaceReports(fail ? 20 : 800);
    WhenModal<CLicenseDlg>([fail](CLicenseDlg* licence) {
        if (!fail) {
            Save(QStringLiteral("licence"), {licence});
        }
        licence->findChild<QAbstractButton*>(QString::number(IDC_ACCEPT))->click();
        licence->findChild<QAbstractButton*>(QString::number(IDC_OK))->click();
    });
    if (!app.InitInstance()) {
        ++g_failures;
        return;
    }
    CMainDlg* dialog = app.Dialog();
    if (!fail) {
        if (WaitFor("main-no-device", [&] { return StatusShows(dialog, IDS_DEVICE_ABSENT); })) {
            Save(QStringLiteral("main-no-device"), {dialog});
        }
        WhenModal<CAboutDlg>([](CAboutDlg* about) {
            Save(QStringLiteral("about"), {about});
            about->accept();
        });
        dialog->OnSysCommand(ABOUT_MENU_COMMAND);
        // A speakerphone that this user may not open; then access is granted, and from
        // there on it is as any speakerphone.
        sim->SetOpenError(0, HidOpenError::AccessDenied);
        sim->Speakerphone().PowerOn(1);
        if (WaitFor("main-no-permission", [&] { return StatusShows(dialog, IDS_NO_PERMISSION); })) {
            Save(QStringLiteral("main-no-permission"), {dialog});
        }
        sim->SetOpenError(0, HidOpenError::None);
    } else {
        sim->Speakerphone().PowerOn(1);
    }
    const bool present = WaitFor("main-device-present", [&] {
        return StatusShows(dialog, IDS_DEVICE_PRESENT) && !Label(dialog, 1011)->text().isEmpty();
    });
    if (!fail) {
        if (present) {
            Save(QStringLiteral("main-device-present"), {dialog});
        }
    } else {
        sim->Speakerphone().Firmware().RefuseBlock(2, 1000);
        WhenModal<QMessageBox>([](QMessageBox* box) {
            Save(QStringLiteral("message-bad-image"), {box});
            Accept(box);
        });
        dialog->OnDropFile(QStringLiteral("/nonexistent/image.bin"));
        WhenModal<QMessageBox>([](QMessageBox* box) {
            Save(QStringLiteral("message-no-update-needed"), {box});
            Accept(box);
        });
    }
    PushButton(dialog, IDC_START)->click();
    if (!fail) {
        // Writing, a third through, with the time left on show.
        const bool writing = WaitFor(
            "progress, a third through",
            [&] {
                auto* bar = dialog->ProgressDialog()
                                ? dialog->ProgressDialog()->findChild<QProgressBar*>(
                                      QString::number(IDC_PROGRESS_BAR))
                                : nullptr;
                const UpdateProgress& progress = dialog->Session().Progress();
                return bar != nullptr && bar->value() >= 30 &&
                       progress.phase == UpdatePhase::Writing && progress.secondsLeft > 0 &&
                       StatusShows(dialog, IDS_UPDATING);
            },
            120000);  // at the link's pace, a third of the image takes a while
        if (CFirmUpProgressDlg* progress = writing ? dialog->ProgressDialog() : nullptr) {
            Save(QStringLiteral("progress"), {progress});
            // The window beside its progress dialog, so that both show whole.
            const QRect frame = dialog->frameGeometry();
            progress->move(frame.left() + (frame.width() - progress->frameGeometry().width()) / 2,
                           frame.bottom() + 12);
            QTest::qWait(300);
            Save(QStringLiteral("main-updating"), {dialog, progress});
        }
        sim->Link().PaceReports(20);  // the rest quickly
    }
    const QString result = fail ? QStringLiteral("main-failed") : QStringLiteral("main-succeeded");
    if (WaitFor(
            qPrintable(result),
            [&] {
                return dialog->Core().State() == STATE_FINISHED &&
                       StatusShows(dialog, fail ? IDS_UPDATE_FAILED : IDS_UPDATE_SUCCEEDED);
            },
            120000)) {
        Save(result, {dialog});
    }
    app.ExitInstance();
}

}  // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s OUTPUT_DIR SUFFIX\n", argv[0]);
        return 2;
    }
    g_outputDir = QString::fromLocal8Bit(argv[1]);
    g_suffix = QString::fromLocal8Bit(argv[2]);
    QDir().mkpath(g_outputDir);
    Run(false);
    Run(true);
    // The shots taken when a window shows (the licence, About, the message boxes) too.
    for (const char* name : {"licence", "main-no-device", "about", "main-no-permission",
                             "main-device-present", "progress", "main-updating", "main-succeeded",
                             "message-bad-image", "message-no-update-needed", "main-failed"}) {
        if (g_saved.count(QString::fromLatin1(name)) == 0) {
            std::fprintf(stderr, "not taken: %s\n", name);
            ++g_failures;
        }
    }
    return g_failures == 0 ? 0 : 1;
}
