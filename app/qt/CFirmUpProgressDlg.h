#pragma once
#include <QDialog>
#include <QFont>
#include <functional>
#include <optional>

#include "app/core/DialogIds.h"

class QLabel;
class QProgressBar;

namespace orvane {

// Shown while an update runs: a red warning not to unplug the device, a bar from 0 to
// 100 that follows the WM_APP+2 messages, and under it a line that says in words where
// the update is and how long it has left. Only the update flow closes it.
class CFirmUpProgressDlg : public QDialog {
    Q_OBJECT
public:
    explicit CFirmUpProgressDlg(QWidget* parent = nullptr);

    // Enter and Escape never close it.
    void accept() override {}
    void reject() override {}

    // The line under the bar: percentage, phase, time left.
    void ShowLine(const QString& line);
    // Called after each WM_APP+2 has moved the bar: the owner takes the update's news
    // with it, so that the line keeps up with the bar.
    void SetPositionHook(std::function<void()> hook) { m_positionHook = std::move(hook); }

    // The font made for the warning; none when the control kept the dialog's.
    std::optional<QFont> m_hWarningFont;

protected:
    bool event(QEvent* event) override;
    // A theme changed: the warning takes its colours again.
    void changeEvent(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void OnInitDialog();

    QLabel* m_warning = nullptr;
    QProgressBar* m_progress = nullptr;
    QLabel* m_line = nullptr;
    std::function<void()> m_positionHook;
};

}  // namespace orvane
