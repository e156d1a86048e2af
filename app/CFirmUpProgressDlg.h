#pragma once
#include <QDialog>
#include <QFont>
#include <optional>

class QLabel;
class QProgressBar;

namespace orvane {

constexpr int IDC_PROGRESS_WARNING = 1004;
constexpr int IDC_PROGRESS_BAR = 1007;

// Shown while an update runs: a red warning not to unplug the device and a bar from
// 0 to 100 that follows the WM_APP+2 messages. Only the update flow closes it.
class CFirmUpProgressDlg : public QDialog {
    Q_OBJECT
public:
    explicit CFirmUpProgressDlg(QWidget* parent = nullptr);

    // Enter and Escape never close it.
    void accept() override {}
    void reject() override {}

    // The font made for the warning; none when the control kept the dialog's.
    std::optional<QFont> m_hWarningFont;

protected:
    bool event(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void OnInitDialog();

    QLabel* m_warning = nullptr;
    QProgressBar* m_progress = nullptr;
};

}  // namespace orvane
