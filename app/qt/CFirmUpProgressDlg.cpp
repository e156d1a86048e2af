#include "app/qt/CFirmUpProgressDlg.h"

#include <QCloseEvent>
#include <QLabel>
#include <QProgressBar>
#include <algorithm>

#include "app/core/Accessibility.h"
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
    const DialogTemplate t = DialogTemplate::BuildDialog(this, IDD_PROGRESS);
    m_warning = t.Item<QLabel>(IDC_PROGRESS_WARNING);
    m_progress = t.Item<QProgressBar>(IDC_PROGRESS_BAR);
    m_line = t.Item<QLabel>(IDC_PROGRESS_LINE);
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

    ColourAlertText(m_warning, palette(), true);
    // The bar has no text of its own: the warning above it names it, and its value says
    // how far the update is. The line under it is read out as it changes, its text being
    // its name.
    if (const std::optional<int> label = AccessibleLabelOf(IDD_PROGRESS, IDC_PROGRESS_BAR)) {
        if (const auto* text = findChild<QLabel*>(QString::number(*label))) {
            m_progress->setAccessibleName(
                QString::fromStdString(LabelledName(text->text().toStdString(), {})));
        }
    }
}

void CFirmUpProgressDlg::changeEvent(QEvent* event) {
    QDialog::changeEvent(event);
    if (event->type() == QEvent::PaletteChange && m_warning != nullptr) {
        ColourAlertText(m_warning, palette(), true);
    }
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
