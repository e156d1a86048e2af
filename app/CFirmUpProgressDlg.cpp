#include "app/CFirmUpProgressDlg.h"

#include <QCloseEvent>
#include <QLabel>
#include <QProgressBar>
#include <algorithm>

#include "app/AppMessage.h"
#include "app/DialogTemplate.h"
#include "app/ProgressText.h"
#include "app/UiText.h"

namespace orvane {
namespace {
constexpr int PROGRESS_MIN = 0;
constexpr int PROGRESS_MAX = 100;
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
    setWindowTitle(LoadText(IDS_PROGRESS_CAPTION));
    m_warning->setText(LoadText(IDS_DO_NOT_DISCONNECT));
    m_progress->setRange(PROGRESS_MIN, PROGRESS_MAX);
    m_progress->setValue(PROGRESS_MIN);
    ShowProgress(UpdateProgress{});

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
            // The bar keeps within its range, as the system's bar does.
            const auto position =
                std::clamp<intptr_t>(message->m_wparam, PROGRESS_MIN, PROGRESS_MAX);
            m_progress->setValue(static_cast<int>(position));
            if (m_positionHook) {
                m_positionHook();
            }
        }
        return true;
    }
    return QDialog::event(event);
}

void CFirmUpProgressDlg::ShowProgress(const UpdateProgress& progress) {
    m_line->setText(ProgressLineText(progress));
}

void CFirmUpProgressDlg::closeEvent(QCloseEvent* event) { event->ignore(); }

}  // namespace orvane
