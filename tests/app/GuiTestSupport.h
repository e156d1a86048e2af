#pragma once
#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QtTest>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "app/qt/CLicenseDlg.h"
#include "app/qt/CMainDlg.h"
#include "app/qt/CUpdaterApp.h"
#include "app/qt/MessageBox.h"
#include "protocol/Timeouts.h"
#include "sim/SimBusDevice.h"
#include "tests/support/PrivateRuntimeDir.h"

namespace orvane::test {

// Each test program takes the updater's single-instance lock in a runtime directory of
// its own, made before its main runs: a running updater, or another test, never stops it.
inline PrivateRuntimeDir g_runtimeDir;

// Records every message box and answers it: from the queued answers, else OK.
class MessageBoxRecorder {
public:
    MessageBoxRecorder() {
        SetMessageBoxHook([this](const MessageBoxRequest& box) {
            m_boxes.push_back(box);
            int answer = IDOK;
            if (!m_answers.empty()) {
                answer = m_answers.front();
                m_answers.pop_front();
            }
            return answer;
        });
    }
    ~MessageBoxRecorder() { SetMessageBoxHook({}); }
    MessageBoxRecorder(const MessageBoxRecorder&) = delete;
    MessageBoxRecorder& operator=(const MessageBoxRecorder&) = delete;

    std::vector<MessageBoxRequest> m_boxes;
    std::deque<int> m_answers;
};

// Answers the licence dialog as soon as it is shown modally: accept and OK, or Cancel.
class LicenceAnswerer {
public:
    explicit LicenceAnswerer(bool accept) {
        QObject::connect(&m_timer, &QTimer::timeout, [this, accept] {
            auto* licence = qobject_cast<CLicenseDlg*>(QApplication::activeModalWidget());
            if (licence == nullptr) {
                return;
            }
            m_timer.stop();
            if (accept) {
                licence->findChild<QAbstractButton*>(QString::number(IDC_ACCEPT))->click();
                licence->findChild<QAbstractButton*>(QString::number(IDC_OK))->click();
            } else {
                licence->findChild<QAbstractButton*>(QString::number(IDC_CANCEL_BUTTON))->click();
            }
        });
        m_timer.start(5);
    }

private:
    QTimer m_timer;
};

// The main dialog with a quick watcher and a quick update sequence.
class TestUpdaterDlg : public CUpdaterDlg {
public:
    TestUpdaterDlg() {
        SessionTimings& timings = Session().Timings();
        timings.watchIntervalMs = 10;
        timings.sequence.pollIntervalMs = 5;
        timings.sequence.settleStepMs = 2;
        timings.sequence.firstWaitPolls = 400;
    }

    // Replaces the embedded image; an empty one stands for a missing resource.
    std::optional<std::vector<uint8_t>> m_imageOverride;

protected:
    std::span<const uint8_t> LoadImageResource() override {
        if (m_imageOverride) {
            return *m_imageOverride;
        }
        return CUpdaterDlg::LoadImageResource();
    }
};

class TestUpdaterApp : public CUpdaterApp {
public:
    // Runs on the new dialog before its window is built.
    std::function<void(TestUpdaterDlg&)> m_prepare;

    CUpdaterDlg* NewMainDialog() override {
        auto* dialog = new TestUpdaterDlg();
        if (m_prepare) {
            m_prepare(*dialog);
        }
        return dialog;
    }
    TestUpdaterDlg* Dialog() const { return static_cast<TestUpdaterDlg*>(m_pMainWnd); }
};

inline QLabel* Label(QWidget* dialog, int id) {
    return dialog->findChild<QLabel*>(QString::number(id));
}
inline QPushButton* PushButton(QWidget* dialog, int id) {
    return dialog->findChild<QPushButton*>(QString::number(id));
}

// The quick simulated speakerphone, and answer time-outs that do not hold a test up.
inline std::unique_ptr<SimBusDevice> MakeQuickSim(std::array<std::string, 5> versions = {
                                                      "0100", "1.03", "1.03", "0100", "0100"}) {
    SetAnswerTimeoutCapForTesting(500);
    SimSpeakerphone::Options options;
    options.restartMs = 30;
    options.versions = std::move(versions);
    return std::make_unique<SimBusDevice>(options);
}

// Sets the user's locale for the next start-up.
inline void SetUserLocale(const char* locale) {
    qputenv("LC_ALL", locale);
    qunsetenv("LC_MESSAGES");
    qunsetenv("LANG");
}

}  // namespace orvane::test
