// orvane12-bench-gui: how quickly the desktop application shows its first dialog, and
// how much memory the demo takes over a whole update.
//
//   gui_startup_ms: from the process's start to the licence dialog shown (offscreen),
//                   the median of several starts, with their spread.
//   demo_update_peak_rss_mb: the peak resident set of the application on the simulated
//                   speakerphone over a whole update of the embedded image, with the
//                   waits shortened.
//
// Each figure is taken in a child process (this program run again), so that one does
// not colour the other.
#include <sys/resource.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "app/qt/CLicenseDlg.h"
#include "app/qt/CUpdaterApp.h"
#include "bench/BenchRuns.h"
#include "tests/app/GuiTestSupport.h"

using namespace orvane;

namespace {

constexpr int STARTUP_RUNS = 5;
constexpr char STARTUP_CHILD[] = "--startup-child";
constexpr char UPDATE_CHILD[] = "--update-child";

// Prints "shown" once the licence dialog is on screen, and ends the process there.
int StartupChild(int argc, char** argv) {
    QApplication application(argc, argv);
    CUpdaterApp app;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [] {
        auto* licence = qobject_cast<CLicenseDlg*>(QApplication::activeModalWidget());
        if (licence != nullptr && licence->isVisible()) {
            std::puts("shown");
            std::fflush(stdout);
            std::_Exit(0);
        }
    });
    poll.start(1);
    app.InitInstance();
    return 1;
}

// Runs a whole update and prints the peak resident set in kB.
int UpdateChild(int argc, char** argv) {
    QApplication application(argc, argv);
    test::MessageBoxRecorder boxes;
    auto sim = test::MakeQuickSim();
    sim->Link().KeepLog(false);
    test::TestUpdaterApp app;
    {
        test::LicenceAnswerer accept(true);
        if (!app.InitInstance()) return 1;
    }
    CMainDlg* dialog = app.Dialog();
    sim->Speakerphone().PowerOn(1);
    if (!QTest::qWaitFor([&] { return dialog->Core().StatusTextId() == 4000; }, 10000)) return 1;
    test::PushButton(dialog, IDC_START)->click();
    if (!QTest::qWaitFor([&] { return dialog->Core().State() == STATE_FINISHED; }, 300000))
        return 1;
    if (dialog->Core().StatusTextId() != 4005) return 1;
    app.ExitInstance();
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("%ld\n", usage.ru_maxrss);
    return 0;
}

QProcess* Child(const char* mode) {
    auto* child = new QProcess;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    child->setProcessEnvironment(env);
    child->setProgram(QCoreApplication::applicationFilePath());
    child->setArguments(
        {QString::fromLatin1(mode), QStringLiteral("-platform"), QStringLiteral("offscreen")});
    return child;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::string_view(argv[1]) == STARTUP_CHILD) return StartupChild(argc, argv);
    if (argc > 1 && std::string_view(argv[1]) == UPDATE_CHILD) return UpdateChild(argc, argv);

    QCoreApplication application(argc, argv);
    std::vector<double> startups;
    for (int i = 0; i < STARTUP_RUNS; ++i) {
        std::unique_ptr<QProcess> child(Child(STARTUP_CHILD));
        QElapsedTimer timer;
        timer.start();
        child->start();
        if (!child->waitForReadyRead(30000) || !child->readAll().startsWith("shown")) {
            std::fprintf(stderr, "the application did not show its licence dialog\n");
            return 1;
        }
        startups.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e6);
        child->waitForFinished(10000);
    }
    bench::PrintFigure("gui_startup_ms", startups, "ms", 1);

    std::unique_ptr<QProcess> child(Child(UPDATE_CHILD));
    child->start();
    if (!child->waitForFinished(600000) || child->exitCode() != 0) {
        std::fprintf(stderr, "the update did not succeed\n");
        return 1;
    }
    const double kilobytes = child->readAllStandardOutput().trimmed().toDouble();
    std::printf("demo_update_peak_rss_mb %.1f MB\n", kilobytes / 1024.0);
    return 0;
}
