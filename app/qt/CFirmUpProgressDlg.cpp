#include "app/qt/CFirmUpProgressDlg.h"

#include <QCloseEvent>
#include <QLabel>
#include <QProgressBar>
#include <algorithm>

#include "app/core/ProgressDlgCore.h"
#include "app/qt/AppMessage.h"
#include "app/qt/DialogTemplate.h"
#include "app/qt/UiText.h"

namespace orvane {
namespace {
constexpr int HEAVIER = 300;
constexpr int HEAVIEST = 1000;
}  // namespace

CFirmUpProgressDlg::CFirmUpProgressDlg(QWidget* parent) : QDialog(parent) {
    // Caption without a close box.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    DialogTemplate t(this, DialogFont());
    // Taller than the template by the line under the bar, which is a little more than
    // a line high so that the Chinese and Japanese faces keep their descents.
    t.SetClientSize(275, 70);
    m_warning = t.AddStatic(IDC_PROGRESS_WARNING, 8, 9, 260, 20, Qt::AlignHCenter, false);
    m_progress = t.Add<QProgressBar>(IDC_PROGRESS_BAR, 8, 36, 260, 13);
    m_progress->setTextVisible(false);
    m_line = t.AddStatic(IDC_PROGRESS_LINE, 8, 53, 260, 10, Qt::AlignHCenter, false);
    m_line->setWordWrap(false);
    OnInitDialog();
}

void CFirmUpProgressDlg::OnInitDialog() {
    const ProgressDlgTexts texts = ProgressDialogTexts(CurrentLanguage());
    setWindowTitle(QString::fromStdString(texts.caption));
    m_warning->setText(QString::fromStdString(texts.warning));
    m_progress->setRange(PROGRESS_BAR_MIN, PROGRESS_BAR_MAX);
    m_progress->setValue(PROGRESS_BAR_MIN);
    ShowLine(QString::fromStdString(ProgressLine(CurrentLanguage(), UpdateProgress{})));

    QFont font = m_warning->font();
    font.setWeight(static_cast<QFont::Weight>(std::min(font.weight() + HEAVIER, HEAVIEST)));
    m_hWarningFont = font;
    m_warning->setFont(font);

    // Red in every state, also while the owner is disabled.
    QPalette palette = m_warning->palette();
    for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        palette.setColor(group, QPalette::WindowText, QColor(255, 0, 0));
    }
    m_warning->setPalette(palette);
}

bool CFirmUpProgressDlg::event(QEvent* event) {
    if (event->type() == AppMessageEvent::EventType()) {
        const auto* message = static_cast<AppMessageEvent*>(event);
        if (message->m_message == WM_APP_PROGRESS) {
            m_progress->setValue(ProgressBarPosition(message->m_wparam));
            if (m_positionHook) {
                m_positionHook();
            }
        }
        return true;
    }
    return QDialog::event(event);
}

void CFirmUpProgressDlg::ShowLine(const QString& line) { m_line->setText(line); }

void CFirmUpProgressDlg::closeEvent(QCloseEvent* event) { event->ignore(); }

}  // namespace orvane
