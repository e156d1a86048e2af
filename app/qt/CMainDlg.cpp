#include "app/qt/CMainDlg.h"

#include <QApplication>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QUrl>
#include <algorithm>

#include "app/core/Accessibility.h"
#include "app/qt/CAboutDlg.h"
#include "app/qt/CLicenseDlg.h"
#include "app/qt/CUpdaterApp.h"
#include "app/qt/DialogTemplate.h"
#include "app/qt/MessageBox.h"
#include "app/qt/UiText.h"
#include "resources/Resources.h"

namespace orvane {
namespace {

constexpr int HEAVIER = 300;
constexpr int HEAVIEST = 1000;
constexpr int CELL_GAP = 10;

QString FromUtf8(const std::string& text) { return QString::fromStdString(text); }

}  // namespace

CMainDlg::CMainDlg() : QDialog(nullptr), m_core(*this, m_target, CurrentLanguage()) {
    setWindowFlags(DialogWindowFlags(DialogLayoutOf(IDD_MAIN)));
    m_estimateTimer.setInterval(ESTIMATE_REFRESH_MS);
    connect(&m_estimateTimer, &QTimer::timeout, this, [this] { m_core.OnEstimateTimer(); });
    m_busyTimer.setInterval(static_cast<int>(DEVICE_BUSY_RETRY_MS));
    connect(&m_busyTimer, &QTimer::timeout, this, [this] { m_core.OnBusyTimer(); });
}

CMainDlg::~CMainDlg() {
    // Nothing the workers post from here on reaches the window.
    m_target.Detach();
    m_progressTarget.Detach();
    SetWaitCursor(false);
    m_hAlertFont.reset();
    for (auto* row : {&m_currentVersionCells, &m_updatedVersionCells, &m_typeCells}) {
        for (QLabel*& cell : *row) {
            delete cell;
            cell = nullptr;
        }
    }
}

QWidget* CMainDlg::GetDlgItem(int id) const {
    return m_client != nullptr ? m_client->findChild<QWidget*>(QString::number(id)) : nullptr;
}

QPushButton* CMainDlg::Button(int id) const { return qobject_cast<QPushButton*>(GetDlgItem(id)); }

void CMainDlg::EnableWindow(bool enable) {
    if (m_inputBlocker != nullptr) {
        m_inputBlocker->SetBlocked(!enable);
    }
}

bool CMainDlg::IsWindowEnabled() const {
    return m_inputBlocker != nullptr && !m_inputBlocker->IsBlocked();
}

bool CMainDlg::Create() {
    // The controls sit on a client widget of their own; a disabled window blocks their
    // input and leaves the dialogs it owns (licence, progress, About) usable.
    m_client = new QWidget(this);
    m_inputBlocker = new InputBlocker(this);
    DialogTemplate t(m_client, DialogLayoutOf(IDD_MAIN));
    t.Build();
    setFont(m_client->font());
    setFixedSize(m_client->size());
    auto* start = t.Item<QPushButton>(IDC_START);
    auto* close = t.Item<QPushButton>(IDC_CLOSE);
    connect(start, &QPushButton::clicked, this, [this] { m_core.OnStart(); });
    connect(close, &QPushButton::clicked, this, [this] { m_core.OnCloseButton(); });

    // The About entry's other door: F1, while the window takes input.
    auto* help = new QShortcut(QKeySequence::HelpContents, this);
    connect(help, &QShortcut::activated, this, [this] {
        if (IsWindowEnabled() && !m_aboutText.isEmpty()) {
            m_core.OnSysCommand(ABOUT_MENU_COMMAND);
        }
    });

    setAcceptDrops(true);
    m_target.Attach(this);
    m_hasWindow = true;
    m_core.OnInitDialog();
    return true;
}

void CMainDlg::DestroyWindow() {
    if (!m_hasWindow) {
        return;
    }
    m_core.OnDestroy();
    hide();
    m_target.Detach();
    m_hasWindow = false;
}

std::span<const uint8_t> CMainDlg::LoadImageResource() { return LoadFirmwareImageResource(); }

// ---- MainDlgView -----------------------------------------------------------------------

void CMainDlg::SetupWindow(const std::string& caption, const std::string& aboutEntry) {
    m_aboutText = FromUtf8(aboutEntry);
    m_hIcon = ProgramIcon();
    setWindowIcon(m_hIcon);
    setWindowTitle(FromUtf8(caption));
    if (QWidget* status = GetDlgItem(IDC_STATUS)) {
        m_hStatusFont = status->font();
        QFont alert = *m_hStatusFont;
        alert.setWeight(static_cast<QFont::Weight>(std::min(alert.weight() + HEAVIER, HEAVIEST)));
        m_hAlertFont = alert;
    }
}

void CMainDlg::SetControlText(int id, const std::string& text) {
    QWidget* control = GetDlgItem(id);
    if (auto* label = qobject_cast<QLabel*>(control)) {
        label->setText(FromUtf8(text));
        if (id == IDC_CURRENT_LABEL || id == IDC_UPDATED_LABEL) {
            FitRowLabel(label);
            NameVersionCells();
        }
    } else if (auto* button = qobject_cast<QPushButton*>(control)) {
        button->setText(FromUtf8(text));
    }
}

std::string CMainDlg::ControlText(int id) const {
    if (auto* button = Button(id)) {
        return button->text().toStdString();
    }
    if (auto* label = qobject_cast<QLabel*>(GetDlgItem(id))) {
        return label->text().toStdString();
    }
    return {};
}

void CMainDlg::EnableControl(int id, bool enable) {
    if (QWidget* control = GetDlgItem(id)) {
        control->setEnabled(enable);
    }
}

void CMainDlg::FocusControl(int id) {
    if (QWidget* control = GetDlgItem(id)) {
        control->setFocus(Qt::OtherFocusReason);
    }
}

bool CMainDlg::HasKeyboardFocus() const { return QApplication::focusWidget() != nullptr; }

void CMainDlg::ShowStatus(const std::string& text, bool alert) {
    auto* status = qobject_cast<QLabel*>(GetDlgItem(IDC_STATUS));
    if (status == nullptr) {
        return;
    }
    m_alert = alert;
    const std::optional<QFont>& font = alert ? m_hAlertFont : m_hStatusFont;
    if (font) {
        status->setFont(*font);
    }
    ColourStatus();
    // Its text is its accessible name: Qt tells a screen reader of the change.
    status->setText(FromUtf8(text));
}

void CMainDlg::ColourStatus() {
    if (QWidget* status = GetDlgItem(IDC_STATUS)) {
        ColourAlertText(status, palette(), m_alert);
    }
}

void CMainDlg::ShowWindow() {
    show();
    if (const QScreen* screen = this->screen()) {
        move(screen->availableGeometry().center() - rect().center());
    }
    repaint();
}

void CMainDlg::BringToTop() {
    raise();
    activateWindow();
}

void CMainDlg::BuildVersionTable() {
    BuildVersionRow(qobject_cast<QLabel*>(GetDlgItem(IDC_CURRENT_TEMPLATE)), m_currentVersionCells,
                    CURRENT_CELL_IDS);
    BuildVersionRow(qobject_cast<QLabel*>(GetDlgItem(IDC_UPDATED_TEMPLATE)), m_updatedVersionCells,
                    UPDATED_CELL_IDS);
    BuildVersionRow(qobject_cast<QLabel*>(GetDlgItem(IDC_TYPE_TEMPLATE)), m_typeCells,
                    TYPE_CELL_IDS);
}

void CMainDlg::BuildVersionRow(QLabel* templateCell, std::array<QLabel*, VERSION_CELLS>& cells,
                               const int (&ids)[VERSION_CELLS]) {
    if (templateCell == nullptr) {
        return;
    }
    QRect rect = templateCell->geometry();
    const int step = rect.width() + CELL_GAP;
    for (int i = 0; i < VERSION_CELLS; ++i) {
        auto* cell = new QLabel(m_client);
        cell->setTextFormat(templateCell->textFormat());
        cell->setAlignment(templateCell->alignment());
        cell->setWordWrap(templateCell->wordWrap());
        cell->setFrameStyle(templateCell->frameStyle());
        cell->setLineWidth(templateCell->lineWidth());
        cell->setGeometry(rect);
        cell->setVisible(templateCell->isVisibleTo(m_client));
        if (ids[i] != 0) {
            cell->setObjectName(QString::number(ids[i]));
        }
        cells[i] = cell;
        rect.translate(step, 0);
    }
    if (templateCell->objectName() != QString::number(IDC_TYPE_TEMPLATE)) {
        templateCell->hide();
    }
}

void CMainDlg::FitRowLabel(QLabel* label) {
    // The row labels are one line high. Where a language's text is wider than the
    // template's width (the Japanese fonts here are wider than those the template was
    // made for), the label takes the room up to the version cells rather than lose
    // its end.
    const QWidget* cell = GetDlgItem(IDC_CURRENT_TEMPLATE);
    const int room = cell != nullptr ? cell->x() - label->x() - 2 : label->width();
    const int wanted = label->fontMetrics().horizontalAdvance(label->text()) + 2;
    if (wanted > label->width()) {
        label->resize(std::min(wanted, std::max(room, label->width())), label->height());
    }
}

void CMainDlg::ShowVersionTable(const std::vector<std::string>& updatedVersions) {
    for (auto* row : {&m_currentVersionCells, &m_updatedVersionCells, &m_typeCells}) {
        for (QLabel* cell : *row) {
            if (cell != nullptr) {
                cell->hide();
            }
        }
    }
    if (m_currentVersionCells[0] != nullptr) {
        m_currentVersionCells[0]->show();
    }
    if (m_updatedVersionCells[0] != nullptr) {
        m_updatedVersionCells[0]->show();
    }
    for (size_t cell = 0; cell < updatedVersions.size() && cell < m_updatedVersionCells.size();
         ++cell) {
        if (m_updatedVersionCells[cell] != nullptr) {
            m_updatedVersionCells[cell]->setText(FromUtf8(updatedVersions[cell]));
        }
    }
    NameVersionCells();
    update();
}

void CMainDlg::ShowCurrentVersion(const std::string& version) {
    if (m_currentVersionCells[0] != nullptr) {
        m_currentVersionCells[0]->setText(FromUtf8(version));
    }
    NameVersionCells();
}

void CMainDlg::NameVersionCells() {
    // A cell's text alone ("1.03") says nothing: its label names it.
    for (const AccessibleLabel& named : AccessibleLabels()) {
        auto* cell = named.dialogId == IDD_MAIN ? qobject_cast<QLabel*>(GetDlgItem(named.controlId))
                                                : nullptr;
        auto* label = cell != nullptr ? qobject_cast<QLabel*>(GetDlgItem(named.labelId)) : nullptr;
        if (label == nullptr) {
            continue;
        }
        label->setBuddy(cell);
        cell->setAccessibleName(
            FromUtf8(LabelledName(label->text().toStdString(), cell->text().toStdString())));
    }
}

void CMainDlg::EnableUpdatedVersions(size_t count, bool enable) {
    for (size_t cell = 0; cell < count && cell < m_updatedVersionCells.size(); ++cell) {
        if (m_updatedVersionCells[cell] != nullptr) {
            m_updatedVersionCells[cell]->setEnabled(enable);
        }
    }
}

bool CMainDlg::ShowLicence() {
    CLicenseDlg licence(this);
    return licence.DoModal() == IDOK;
}

void CMainDlg::ShowAboutBox() {
    CAboutDlg about(this);
    about.exec();
}

int CMainDlg::ShowBox(const std::string& text, const std::string& caption, MessageBoxIcon icon,
                      MessageBoxButtons buttons) {
    MessageBoxRequest box;
    box.owner = this;
    box.text = FromUtf8(text);
    box.caption = FromUtf8(caption);
    box.icon = icon;
    box.buttons = buttons;
    return ShowMessageBox(box);
}

void CMainDlg::ShowError(const std::string& text, const std::string& caption) {
    ShowBox(text, caption, MessageBoxIcon::Error, MessageBoxButtons::Ok);
}

bool CMainDlg::AskOkCancel(const std::string& text, const std::string& caption) {
    return ShowBox(text, caption, MessageBoxIcon::Information, MessageBoxButtons::OkCancel) == IDOK;
}

void CMainDlg::SetWaitCursor(bool wait) {
    if (wait == m_waitCursor) {
        return;
    }
    m_waitCursor = wait;
    if (wait) {
        QApplication::setOverrideCursor(Qt::WaitCursor);
    } else {
        QApplication::restoreOverrideCursor();
    }
}

bool CMainDlg::OpenProgressDialog() {
    m_progressDlg = std::make_unique<CFirmUpProgressDlg>(this);
    // The bar moves on WM_APP+2; the line follows with the news that came with it.
    m_progressDlg->SetPositionHook([this] { m_core.OnProgressPosted(); });
    m_progressTarget.Attach(m_progressDlg.get());
    m_progressDlg->show();
    m_progressDlg->move(geometry().center() - m_progressDlg->rect().center());
    return true;
}

void CMainDlg::CloseProgressDialog() {
    // Nothing more reaches the dialog; none open is fine.
    m_progressTarget.Detach();
    m_progressDlg.reset();
}

void CMainDlg::ShowProgressLine(const std::string& line) {
    if (m_progressDlg) {
        m_progressDlg->ShowLine(FromUtf8(line));
    }
}

void CMainDlg::RunEstimateTimer(bool run) {
    if (run) {
        m_estimateTimer.start();
    } else {
        m_estimateTimer.stop();
    }
}

void CMainDlg::RunBusyTimer(bool run) {
    if (!run) {
        m_busyTimer.stop();
    } else if (!m_busyTimer.isActive()) {
        m_busyTimer.start();
    }
}

void CMainDlg::Quit(int code) {
    if (CUpdaterApp* app = AfxGetUpdaterApp()) {
        app->PostQuitMessage(code);
    } else {
        QMetaObject::invokeMethod(
            qApp, [code] { QCoreApplication::exit(code); }, Qt::QueuedConnection);
    }
}

// ---- Qt's events -----------------------------------------------------------------------

bool CMainDlg::event(QEvent* event) {
    if (event->type() != AppMessageEvent::EventType()) {
        return QDialog::event(event);
    }
    const auto* message = static_cast<AppMessageEvent*>(event);
    m_core.OnMessage(message->m_message, message->m_wparam, message->m_lparam);
    return true;
}

void CMainDlg::changeEvent(QEvent* event) {
    QDialog::changeEvent(event);
    if (event->type() == QEvent::ActivationChange) {
        m_core.OnActivate(isActiveWindow());
    } else if (event->type() == QEvent::PaletteChange && m_client != nullptr) {
        // The user changed the theme: the status takes its colours again.
        ColourStatus();
    }
}

void CMainDlg::closeEvent(QCloseEvent* event) {
    // The window goes when the application ends, not here.
    event->ignore();
    m_core.OnSysCommand(CLOSE_COMMAND);
}

void CMainDlg::contextMenuEvent(QContextMenuEvent* event) {
    if (!IsWindowEnabled() || m_aboutText.isEmpty()) {
        return;
    }
    QMenu menu(this);
    QAction* about = menu.addAction(m_aboutText);
    if (menu.exec(event->globalPos()) == about) {
        m_core.OnSysCommand(ABOUT_MENU_COMMAND);
    }
}

void CMainDlg::reject() {
    // A disabled window takes no keys: Escape must not end a running update.
    if (IsWindowEnabled()) {
        m_core.OnCancel();
    }
}

void CMainDlg::dragEnterEvent(QDragEnterEvent* event) {
    if (IsWindowEnabled() && event->mimeData()->hasUrls() && !event->mimeData()->urls().isEmpty() &&
        event->mimeData()->urls().first().isLocalFile()) {
        event->acceptProposedAction();
    }
}

void CMainDlg::dropEvent(QDropEvent* event) {
    const QList<QUrl> urls = event->mimeData()->urls();
    if (!IsWindowEnabled() || urls.isEmpty()) {
        return;
    }
    event->acceptProposedAction();
    // Only the first file of a drop counts.
    OnDropFile(urls.first().toLocalFile());
}

void CMainDlg::OnDropFile(const QString& path) {
    m_core.OnDropFile(QFile::encodeName(path).toStdString());
}

}  // namespace orvane
