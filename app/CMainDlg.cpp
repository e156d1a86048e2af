/*
 * Runs the main window through its phases: licence question, loading the firmware image, waiting
 * for a device, update and result. Create builds the controls and calls OnInitDialog; from then on
 * event() receives the posted messages on the GUI thread and hands them to the handlers. m_state
 * holds the phase and decides whether a device report may change the status line and the Start
 * button. OnStart opens the progress dialog and starts the session's update; OnUpdateEnded closes
 * the dialog and shows the outcome. Leaving goes through QuitApplication, while DestroyWindow and
 * the destructor stop the session's work.
 */
#include "app/CMainDlg.h"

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

#include "app/CAboutDlg.h"
#include "app/CLicenseDlg.h"
#include "app/CUpdaterApp.h"
#include "app/DialogTemplate.h"
#include "app/MessageBox.h"
#include "app/UiText.h"
#include "firmware/VersionCompare.h"
#include "resources/Resources.h"
#include "workers/UpdatePlan.h"

namespace orvane {
namespace {

constexpr int HEAVIER = 300;
constexpr int HEAVIEST = 1000;
constexpr int CELL_GAP = 10;
constexpr int BUTTON_TEXT_LIMIT = 63;

// Control numbers for the cells of each row, left to right. A 0 leaves the last cell without an
// object name, so GetDlgItem cannot find it.
constexpr std::array<int, VERSION_CELLS> CURRENT_CELL_IDS = {1011, 1012, 1015, 1017, 0};
constexpr std::array<int, VERSION_CELLS> UPDATED_CELL_IDS = {1013, 1014, 1016, 1018, 0};
constexpr std::array<int, VERSION_CELLS> TYPE_CELL_IDS = {1022, 1023, 1024, 1025, 0};

// The wait cursor from construction to Restore or destruction, whichever comes first.
class WaitCursor {
public:
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { Restore(); }
    void Restore() {
        // Qt keeps override cursors on a stack, so a second restore would take off a cursor that
        // belongs to someone else.
        if (m_shown) {
            QApplication::restoreOverrideCursor();
            m_shown = false;
        }
    }

private:
    bool m_shown = true;
};

QString TextFromWide(const std::wstring& text) { return QString::fromStdWString(text); }

}  // namespace

// Only the session and the timer are wired here; the controls come with Create. The timer stays
// idle until OnStart starts it, and CloseProgressDialog stops it again.
CMainDlg::CMainDlg() : QDialog(nullptr) {
    // Caption, system menu and close box; no minimise or maximise box.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    m_session.SetListener(&m_progressRelay);
    m_estimateTimer.setInterval(ESTIMATE_REFRESH_MS);
    connect(&m_estimateTimer, &QTimer::timeout, this, [this] { m_session.RefreshEstimate(); });
}

// The listener and both message targets are cut off first, so that nothing is reported to a window
// that is being taken apart. Only then is the update aborted and the connection closed.
CMainDlg::~CMainDlg() {
    m_session.SetListener(nullptr);
    m_target.Detach();
    m_progressTarget.Detach();
    // An update still running stops at its next request rather than hold us up for
    // minutes; the image goes with the session, after the update thread has ended.
    m_session.AbortUpdate();
    CloseDeviceConnection();
    m_hAlertFont.reset();
    // Deleting a label also takes it out of its parent's child list, so m_client does not delete
    // it a second time.
    for (auto* row : {&m_currentVersionCells, &m_updatedVersionCells, &m_typeCells}) {
        for (QLabel*& cell : *row) {
            delete cell;
            cell = nullptr;
        }
    }
}

// Finds a control by its object name, which is its number in decimal. Gives null before Create has
// made the client widget and for a number no control has, so callers check the result.
QWidget* CMainDlg::GetDlgItem(int id) const {
    return m_client != nullptr ? m_client->findChild<QWidget*>(QString::number(id)) : nullptr;
}

QPushButton* CMainDlg::Button(int id) const { return qobject_cast<QPushButton*>(GetDlgItem(id)); }

// Before Create there is no blocker: this call then does nothing and IsWindowEnabled answers
// false.
void CMainDlg::EnableWindow(bool enable) {
    if (m_inputBlocker != nullptr) {
        m_inputBlocker->SetBlocked(!enable);
    }
}

bool CMainDlg::IsWindowEnabled() const {
    return m_inputBlocker != nullptr && !m_inputBlocker->IsBlocked();
}

// Builds the controls with English texts, which SetupDialog replaces with those of the current
// language. Attaching the target and setting m_hasWindow come before OnInitDialog, because that
// call starts the device watcher, whose messages need a receiver, and SetStatusText ignores calls
// while m_hasWindow is false.
bool CMainDlg::Create() {
    // The controls sit on a client widget of their own; a disabled window blocks their
    // input and leaves the dialogs it owns (licence, progress, About) usable.
    m_client = new QWidget(this);
    m_inputBlocker = new InputBlocker(this);
    DialogTemplate t(m_client, DialogFont());
    t.SetClientSize(171, 131);
    setFont(DialogFont());
    setFixedSize(m_client->size());

    t.AddStatic(IDC_HEADING, 8, 7, 152, 8, Qt::AlignLeft, false)
        ->setText(QStringLiteral("Firmware will be updated"));
    t.AddStatic(IDC_CURRENT_LABEL, 12, 34, 57, 8, Qt::AlignLeft, false)
        ->setText(QStringLiteral("Current version"));
    t.AddStatic(IDC_UPDATED_LABEL, 12, 50, 57, 8, Qt::AlignLeft, false)
        ->setText(QStringLiteral("Updated version"));
    QLabel* type = t.AddStatic(IDC_TYPE_TEMPLATE, 75, 19, 32, 10, Qt::AlignLeft, false);
    type->setText(QStringLiteral("(type)"));
    // BuildVersionRow copies this hidden state to the cells of the type row.
    type->hide();
    t.AddStatic(IDC_CURRENT_TEMPLATE, 75, 33, 32, 10, Qt::AlignHCenter, true);
    t.AddStatic(IDC_UPDATED_TEMPLATE, 75, 49, 32, 10, Qt::AlignHCenter, true);
    t.AddStatic(IDC_STATUS, 9, 66, 153, 29, Qt::AlignLeft, true);
    auto* start = t.Add<QPushButton>(IDC_START, 56, 110, 50, 14);
    start->setText(QStringLiteral("Start"));
    // Start waits for a device: OnDeviceModeChanged enables it.
    start->setEnabled(false);
    auto* close = t.Add<QPushButton>(IDC_CLOSE, 109, 110, 50, 14);
    close->setText(QStringLiteral("Cancel"));
    close->setDefault(true);
    connect(start, &QPushButton::clicked, this, &CMainDlg::OnStart);
    connect(close, &QPushButton::clicked, this, &CMainDlg::OnCloseButton);

    // The About entry's other door: F1, while the window takes input.
    auto* help = new QShortcut(QKeySequence::HelpContents, this);
    connect(help, &QShortcut::activated, this, [this] {
        if (IsWindowEnabled() && !m_aboutText.isEmpty()) {
            OnSysCommand(ABOUT_MENU_COMMAND);
        }
    });

    setAcceptDrops(true);
    m_target.Attach(this);
    m_hasWindow = true;
    OnInitDialog();
    // True even when OnInitDialog gave up; in that case it has already asked the application to
    // quit.
    return true;
}

// A second call does nothing, because m_hasWindow is cleared at the end of the first. OnDestroy
// runs while the window still counts as present, and the target is detached after the session has
// been stopped.
void CMainDlg::DestroyWindow() {
    if (!m_hasWindow) {
        return;
    }
    OnDestroy();
    hide();
    m_target.Detach();
    m_hasWindow = false;
}

// Brings the window from STATE_INITIALISING to STATE_READY. If the licence is refused, the image
// is bad or the watcher does not start, the state becomes STATE_CLOSING, a quit is asked for and
// the result is false.
bool CMainDlg::OnInitDialog() {
    for (auto& version : m_deviceVersions) {
        version.clear();
    }
    m_session.Image().ClearVersions();
    m_state = STATE_INITIALISING;
    m_statusTextId = 0;
    SetupDialog();

    // The window can be seen behind the licence dialog but takes no input until everything below
    // has succeeded.
    EnableWindow(false);
    show();
    if (const QScreen* screen = this->screen()) {
        move(screen->availableGeometry().center() - rect().center());
    }
    // Paints at once instead of waiting for the event loop to get round to it.
    repaint();

    CLicenseDlg licence(this);
    if (licence.DoModal() != IDOK) {
        m_state = STATE_CLOSING;
        QuitApplication(QUIT_CODE_CLOSED);
        return false;
    }

    // The rows must exist before ArrangeVersionTable, which writes the image's versions into them.
    BuildVersionRow(qobject_cast<QLabel*>(GetDlgItem(IDC_CURRENT_TEMPLATE)), m_currentVersionCells,
                    CURRENT_CELL_IDS);
    BuildVersionRow(qobject_cast<QLabel*>(GetDlgItem(IDC_UPDATED_TEMPLATE)), m_updatedVersionCells,
                    UPDATED_CELL_IDS);
    BuildVersionRow(qobject_cast<QLabel*>(GetDlgItem(IDC_TYPE_TEMPLATE)), m_typeCells,
                    TYPE_CELL_IDS);

    WaitCursor waitCursor;
    uint32_t error = 0;
    if (!m_session.LoadImage(LoadImageResource()).Ok()) {
        error = IDS_BAD_IMAGE;
    }
    // The first error wins: with a bad image the watcher is never started, so one message is shown
    // and not two.
    if (error == 0) {
        ArrangeVersionTable();
        if (!StartDeviceWatcher()) {
            error = IDS_NO_WATCHER;
        }
    }
    if (error != 0) {
        m_state = STATE_CLOSING;
        ShowErrorMessage(error);
        QuitApplication(QUIT_CODE_ERROR);
        waitCursor.Restore();
        return false;
    }
    m_state = STATE_READY;
    EnableWindow(true);
    waitCursor.Restore();
    return true;
}

std::span<const uint8_t> CMainDlg::LoadImageResource() {
    return LoadCustomResource(IMAGE_RESOURCE_TYPE, IDR_FIRMWARE_IMAGE);
}

// Lays out a row of cells that look like the template, the first exactly over it and the others to
// its right. A template 60 pixels wide gives a step of 70, so the cells start at x, x + 70, x +
// 140 and so on. Without a template the array is left as it is, which is why the users of the
// cells check for null.
void CMainDlg::BuildVersionRow(QLabel* templateCell, std::array<QLabel*, VERSION_CELLS>& cells,
                               const std::array<int, VERSION_CELLS>& ids) {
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
        // isVisibleTo tells whether the template would show if the client widget did, so the
        // answer does not depend on the window being on screen.
        cell->setVisible(templateCell->isVisibleTo(m_client));
        if (ids[i] != 0) {
            cell->setObjectName(QString::number(ids[i]));
        }
        cells[i] = cell;
        rect.translate(step, 0);
    }
    // The first cell now stands in the template's place. A hidden template keeps its geometry,
    // which FitRowLabel relies on.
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
    // For a label at x 24, 100 wide, with the cells at x 150, the room is 124. A text that wants
    // 120 gets 120 and one that wants 140 gets 124. The max below keeps the label from shrinking
    // when the room is less than its present width.
    const int room = cell != nullptr ? cell->x() - label->x() - 2 : label->width();
    const int wanted = label->fontMetrics().horizontalAdvance(label->text()) + 2;
    if (wanted > label->width()) {
        label->resize(std::min(wanted, std::max(room, label->width())), label->height());
    }
}

// Puts in the texts of the current language, the icon and the title, and prepares the two fonts
// between which SetStatusText chooses. Controls that are not found are passed over.
bool CMainDlg::SetupDialog() {
    m_aboutText = LoadText(IDS_ABOUT_MENU);
    m_hIcon = ProgramIcon();
    setWindowIcon(m_hIcon);
    setWindowTitle(AppTitle());
    if (auto* heading = qobject_cast<QLabel*>(GetDlgItem(IDC_HEADING))) {
        heading->setText(LoadText(IDS_HEADING));
    }
    for (const auto& [id, text] : {std::pair{IDC_CURRENT_LABEL, IDS_CURRENT_VERSION},
                                   std::pair{IDC_UPDATED_LABEL, IDS_UPDATED_VERSION}}) {
        if (auto* label = qobject_cast<QLabel*>(GetDlgItem(id))) {
            label->setText(LoadText(text));
            FitRowLabel(label);
        }
    }
    if (auto* start = Button(IDC_START)) {
        start->setText(LoadText(IDS_START));
    }
    if (QWidget* status = GetDlgItem(IDC_STATUS)) {
        m_hStatusFont = status->font();
        QFont alert = *m_hStatusFont;
        // A weight of 400 becomes 700, and 800 stops at 1000 instead of reaching 1100.
        alert.setWeight(static_cast<QFont::Weight>(std::min(alert.weight() + HEAVIER, HEAVIEST)));
        m_hAlertFont = alert;
    }
    if (auto* close = Button(IDC_CLOSE)) {
        close->setText(LoadText(IDS_CANCEL));
    }
    return true;
}

void CMainDlg::QuitApplication(int code) {
    if (CUpdaterApp* app = AfxGetUpdaterApp()) {
        app->PostQuitMessage(code);
    } else {
        // Queued, because QCoreApplication::exit does nothing while no event loop is running, and
        // OnInitDialog may ask to quit before the loop has started.
        QMetaObject::invokeMethod(
            qApp, [code] { QCoreApplication::exit(code); }, Qt::QueuedConnection);
    }
}

// The texts shown in the heavy font and in red. Besides the failures this includes the notice that
// a device is present.
bool CMainDlg::IsAlertStatus() const {
    return m_statusTextId == static_cast<int32_t>(IDS_DEVICE_PRESENT) ||
           m_statusTextId == static_cast<int32_t>(IDS_DEVICE_ABSENT) ||
           m_statusTextId == static_cast<int32_t>(IDS_NO_PERMISSION) ||
           m_statusTextId == static_cast<int32_t>(IDS_UPDATE_FAILED);
}

void CMainDlg::SetStatusText(uint32_t id) {
    auto* status = qobject_cast<QLabel*>(GetDlgItem(IDC_STATUS));
    // Messages handled after DestroyWindow may still lead here; they change nothing.
    if (!m_hasWindow || status == nullptr) {
        return;
    }
    // Stored before the font and colour are chosen, since IsAlertStatus reads it.
    m_statusTextId = static_cast<int32_t>(id);
    const std::optional<QFont>& font = IsAlertStatus() ? m_hAlertFont : m_hStatusFont;
    if (font) {
        status->setFont(*font);
    }
    UpdateStatusColour();
    status->setText(LoadText(id));
}

void CMainDlg::UpdateStatusColour() {
    auto* status = GetDlgItem(IDC_STATUS);
    if (status == nullptr) {
        return;
    }
    // Starts from the client's palette and not the label's own, so that the red of an earlier
    // alert is gone when an ordinary text follows.
    QPalette palette = m_client->palette();
    if (IsAlertStatus()) {
        for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
            palette.setColor(group, QPalette::WindowText, QColor(255, 0, 0));
        }
    }
    status->setPalette(palette);
}

void CMainDlg::ShowErrorMessage(uint32_t id) {
    MessageBoxRequest box;
    box.owner = this;
    box.text = LoadText(id);
    box.caption = AppTitle();
    box.icon = MessageBoxIcon::Error;
    ShowMessageBox(box);
}

// The row shows a single device version, normally that of FIRM_KIND_UAMC. With clear set the
// stored versions are emptied first, so the cell goes blank. An image without a FIRM_KIND_UAMC
// part leaves the cell's text as it was.
void CMainDlg::ShowDeviceVersion(bool clear) {
    if (clear) {
        for (auto& version : m_deviceVersions) {
            version.clear();
        }
    }
    const FirmwareImageSlots& image = m_session.Image();
    if (!image.m_imageData[FIRM_KIND_UAMC]) {
        return;
    }
    const std::wstring* shown = &m_deviceVersions[FIRM_KIND_UAMC];
    // When the UAMC versions agree and only the FWUP versions differ, the FWUP version is shown,
    // so that the difference can be seen. With UAMC 1.05 on both sides, and FWUP 1.01 in the
    // device against 1.02 in the image, the cell reads 1.01. The versions are compared parsed, not
    // as text.
    if (image.m_imageData[FIRM_KIND_FWUP] &&
        ParseVersion(m_deviceVersions[FIRM_KIND_UAMC]) ==
            ParseVersion(image.m_imageVersions[FIRM_KIND_UAMC]) &&
        ParseVersion(m_deviceVersions[FIRM_KIND_FWUP]) !=
            ParseVersion(image.m_imageVersions[FIRM_KIND_FWUP])) {
        shown = &m_deviceVersions[FIRM_KIND_FWUP];
    }
    if (m_currentVersionCells[0] != nullptr) {
        m_currentVersionCells[0]->setText(TextFromWide(*shown));
    }
}

// Hides all the cells, then shows the first of the current and updated rows. An image without data
// leaves the table untouched.
void CMainDlg::ArrangeVersionTable() {
    const FirmwareImageSlots& image = m_session.Image();
    if (!image.HasImageData()) {
        return;
    }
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
    // Slots with data fill the cells from the left without gaps: the first such slot goes to cell
    // 0 and the next to cell 1, whatever their slot numbers. ShowUpdateResult counts in the same
    // way and must stay in step.
    size_t cell = 0;
    for (int slot = 0; slot < FIRM_SLOT_COUNT; ++slot) {
        if (image.m_imageData[slot] && m_updatedVersionCells[cell] != nullptr) {
            m_updatedVersionCells[cell]->setText(TextFromWide(image.m_imageVersions[slot]));
            ++cell;
        }
    }
    update();
}

// The window shows its own wide copies of the session's versions. They do not follow by
// themselves, so this is called after session calls that may change them.
void CMainDlg::CopyDeviceVersions() {
    const auto& versions = m_session.DeviceVersions();
    for (size_t slot = 0; slot < m_deviceVersions.size(); ++slot) {
        m_deviceVersions[slot] = WidenAscii(versions[slot]);
    }
}

// A failed opening leaves the copies as they were.
bool CMainDlg::OpenDeviceConnection(int32_t mode) {
    const bool opened = m_session.OpenDevice(mode);
    if (opened) {
        CopyDeviceVersions();
    }
    return opened;
}

void CMainDlg::CloseDeviceConnection() {
    m_session.CloseDevice();
    CopyDeviceVersions();
}

bool CMainDlg::StartDeviceWatcher() { return m_session.StartWatching(); }

// Takes each AppMessageEvent as handled, also those that need no action, and passes the rest to
// QDialog. The type is registered for AppMessageEvent alone, which is what makes the cast below
// valid.
bool CMainDlg::event(QEvent* event) {
    if (event->type() != AppMessageEvent::EventType()) {
        return QDialog::event(event);
    }
    const auto* message = static_cast<AppMessageEvent*>(event);
    switch (message->m_message) {
        case WM_APP_UPDATE_RESULT:
            OnUpdateEnded(static_cast<int32_t>(message->m_wparam));
            break;
        case WM_APP_DEVICE_MODE:
            OnDeviceModeChanged(static_cast<int32_t>(message->m_wparam));
            break;
        case WM_APP_DEVICE_ACCESS:
            OnDeviceAccessChanged(message->m_wparam != 0);
            break;
        case WM_APP_UPDATE_STEP:
            // The message is only a signal; the news itself is fetched from the session.
            m_session.TakeEvents();
            break;
        default:  // device notifications need nothing here
            break;
    }
    return true;
}

void CMainDlg::FocusCloseButton() {
    if (auto* close = Button(IDC_CLOSE)) {
        close->setFocus(Qt::OtherFocusReason);
    }
}

void CMainDlg::OnDeviceModeChanged(int32_t mode) {
    // With no focused widget in the application, setting the focus now is put off: the flag makes
    // changeEvent do it when the window becomes active.
    if (QApplication::focusWidget() != nullptr) {
        FocusCloseButton();
    } else {
        m_focusCancelOnActivate = 1;
    }
    // During an update or after it, a device that comes or goes changes only the version cell. The
    // status text and Start then belong to the update flow.
    const bool waiting = m_state == STATE_INITIALISING || m_state == STATE_READY;
    m_session.OnDeviceMode(mode);
    // Must follow OnDeviceMode and come before ShowDeviceVersion, which reads the copies.
    CopyDeviceVersions();
    if (mode != DEVICE_MODE_ABSENT) {
        if (waiting) {
            SetStatusText(IDS_DEVICE_PRESENT);
            if (auto* start = Button(IDC_START)) {
                start->setEnabled(true);
            }
        }
        ShowDeviceVersion(false);
    } else {
        if (waiting) {
            SetStatusText(m_session.NoPermission() ? IDS_NO_PERMISSION : IDS_DEVICE_ABSENT);
            if (auto* start = Button(IDC_START)) {
                start->setEnabled(false);
            }
        }
        ShowDeviceVersion(true);
    }
}

// Access and mode are reported by separate messages. Here and in OnDeviceModeChanged an absent
// device leads to the same two texts, so the later report corrects the earlier one.
void CMainDlg::OnDeviceAccessChanged(bool noPermission) {
    m_session.OnDeviceAccess(noPermission);
    // Only while the window waits for a speakerphone; one that can be used says so itself.
    const bool waiting = m_state == STATE_INITIALISING || m_state == STATE_READY;
    if (!waiting || m_session.LastMode() != DEVICE_MODE_ABSENT) {
        return;
    }
    SetStatusText(noPermission ? IDS_NO_PERMISSION : IDS_DEVICE_ABSENT);
    if (auto* start = Button(IDC_START)) {
        start->setEnabled(false);
    }
}

void CMainDlg::changeEvent(QEvent* event) {
    QDialog::changeEvent(event);
    if (event->type() == QEvent::ActivationChange) {
        if (isActiveWindow() && m_focusCancelOnActivate != 0) {
            FocusCloseButton();
        }
        // Cleared on losing activation too, so a request lasts only until the next change.
        m_focusCancelOnActivate = 0;
    }
}

void CMainDlg::OnSysCommand(uint32_t command) {
    // Windows keeps the low four bits of a system command for its own use, so they are masked off:
    // 0x0013 counts as 0x0010.
    if ((command & ~0xFu) == ABOUT_MENU_COMMAND) {
        ShowAboutBox();
    } else if (command == SC_CLOSE) {
        // The window cannot be closed while an update is being written; the request is dropped and
        // not kept for later.
        if (m_state == STATE_UPDATING) {
            return;
        }
        m_state = STATE_CLOSING;
        QuitApplication(QUIT_CODE_CLOSED);
    }
}

void CMainDlg::ShowAboutBox() {
    CAboutDlg about(this);
    about.exec();
}

void CMainDlg::closeEvent(QCloseEvent* event) {
    // The window goes when the application ends, not here.
    event->ignore();
    OnSysCommand(SC_CLOSE);
}

void CMainDlg::contextMenuEvent(QContextMenuEvent* event) {
    if (!IsWindowEnabled() || m_aboutText.isEmpty()) {
        return;
    }
    QMenu menu(this);
    QAction* about = menu.addAction(m_aboutText);
    // exec gives null when the menu is dismissed, which never equals the entry.
    if (menu.exec(event->globalPos()) == about) {
        OnSysCommand(ABOUT_MENU_COMMAND);
    }
}

// The state changes first, so that device reports no longer count as awaited. The progress dialog
// goes next, which detaches its target while the session can still post.
void CMainDlg::OnDestroy() {
    m_state = STATE_CLOSING;
    CloseProgressDialog();
    // Closing the connection waits for the command under way; an update still running
    // would hold it for minutes, so it is stopped at its next request first.
    m_session.AbortUpdate();
    m_session.StopWatching();
    CloseDeviceConnection();
}

// ---- The update flow -------------------------------------------------------------------

void CMainDlg::OnStart() {
    // A refused dropped file leaves nothing to compare or write: say so and stay as we are.
    if (!m_session.Image().HasImageData()) {
        ShowErrorMessage(IDS_BAD_IMAGE);
        return;
    }
    // Nothing to update is not the end: OK carries on with the update and Cancel leaves the window
    // as it is.
    if (!m_session.AnySlotNeedsUpdate()) {
        MessageBoxRequest box;
        box.owner = this;
        box.text = LoadText(IDS_NO_UPDATE_NEEDED);
        box.caption = AppTitle();
        box.icon = MessageBoxIcon::Information;
        box.buttons = MessageBoxButtons::OkCancel;
        // The message box runs its own event loop, so the device may have gone or the window begun
        // to close in the meantime. Both are checked again before going on.
        if (ShowMessageBox(box) != IDOK || g_deviceMode.load() == DEVICE_MODE_ABSENT ||
            m_state == STATE_CLOSING) {
            return;
        }
    }

    if (OpenProgressDialog()) {
        // No slot to write is not a failure: the dialog closes, the state stays as it was and
        // Start can be pressed again.
        if (m_session.WrittenSlots().empty()) {
            CloseProgressDialog();
            return;
        }
        // The dialog's target is already attached, so the update's first message finds its
        // receiver. If the update does not start, control falls through to the error message and
        // the application quits with QUIT_CODE_ERROR.
        if (m_hasWindow && m_session.StartUpdate(&m_progressTarget) == UpdateStart::Started) {
            m_state = STATE_UPDATING;
            SetStatusText(IDS_UPDATING);
            m_estimateTimer.start();
            return;
        }
        CloseProgressDialog();
    }
    ShowErrorMessage(IDS_UPDATE_FAILED);
    m_state = STATE_CLOSING;
    QuitApplication(QUIT_CODE_ERROR);
}

// Start and Cancel are disabled as well as the window's input being blocked; CloseProgressDialog
// undoes both. The hook is set before the target is attached, so that the first position message
// already finds it.
bool CMainDlg::OpenProgressDialog() {
    m_progressDlg = std::make_unique<CFirmUpProgressDlg>(this);
    // The bar moves on WM_APP+2; the line follows with the news that came with it.
    m_progressDlg->SetPositionHook([this] { m_session.TakeEvents(); });
    m_progressTarget.Attach(m_progressDlg.get());
    m_progressDlg->show();
    m_progressDlg->move(geometry().center() - m_progressDlg->rect().center());
    EnableWindow(false);
    if (auto* start = Button(IDC_START)) {
        start->setEnabled(false);
    }
    if (auto* close = Button(IDC_CLOSE)) {
        close->setEnabled(false);
    }
    return true;
}

// Also called when no dialog is open, as from OnDestroy; the controls are then simply enabled.
// Because Start is enabled here, a caller that wants it off must disable it afterwards.
void CMainDlg::CloseProgressDialog() {
    m_estimateTimer.stop();
    if (m_progressDlg) {
        // Detached before the dialog is deleted, so that no worker can post to a dead receiver.
        m_progressTarget.Detach();
        m_progressDlg.reset();
    }
    EnableWindow(true);
    if (auto* start = Button(IDC_START)) {
        start->setEnabled(true);
    }
    if (auto* close = Button(IDC_CLOSE)) {
        close->setEnabled(true);
    }
}

void CMainDlg::ProgressRelay::Show(const UpdateProgress& progress) {
    // Progress that arrives before the dialog opens or after it has closed is dropped.
    if (m_owner.m_progressDlg) {
        m_owner.m_progressDlg->ShowProgress(progress);
    }
}

// STATE_FINISHED is set first, so that the device's return is not taken for an awaited one and
// does not enable Start again. ShowUpdateResult comes after CloseProgressDialog because it has to
// disable the Start button which that call enables.
void CMainDlg::OnUpdateEnded(int32_t result) {
    m_state = STATE_FINISHED;
    // Releases the sequence, the sleep lock and the connection, and watches for the
    // device's return.
    m_session.OnUpdateEnded(result);
    ShowDeviceVersion(true);
    CloseProgressDialog();
    // The progress dialog was the active window; its owner takes over, as on the
    // system the program was made for.
    raise();
    activateWindow();
    ShowUpdateResult(result);
}

// A result of 0 is success and any other value a failure. The updated versions are greyed either
// way, and Start stays off.
void CMainDlg::ShowUpdateResult(int32_t result) {
    SetStatusText(result == 0 ? IDS_UPDATE_SUCCEEDED : IDS_UPDATE_FAILED);
    size_t cell = 0;
    for (int slot = 0; slot < FIRM_SLOT_COUNT; ++slot) {
        if (m_session.Image().m_imageData[slot] && m_updatedVersionCells[cell] != nullptr) {
            m_updatedVersionCells[cell++]->setEnabled(false);
        }
    }
    if (auto* start = Button(IDC_START)) {
        start->setEnabled(false);
    }
    if (auto* close = Button(IDC_CLOSE)) {
        // OnCancel compares this caption, so the button must keep one of the two texts it knows.
        close->setText(LoadText(IDS_CLOSE));
    }
    FocusCloseButton();
}

// Does not look for a running update: OpenProgressDialog has disabled the button for as long as
// one lasts.
void CMainDlg::OnCloseButton() {
    m_state = STATE_CLOSING;
    QuitApplication(QUIT_CODE_CLOSED);
}

void CMainDlg::reject() {
    // A disabled window takes no keys: Escape must not end a running update.
    if (IsWindowEnabled()) {
        OnCancel();
    }
}

// Escape acts like the button, but only while its caption reads Close or Cancel in the current
// language, in capitals or not. Without the button nothing happens.
void CMainDlg::OnCancel() {
    auto* close = Button(IDC_CLOSE);
    if (close == nullptr) {
        return;
    }
    const QString text = close->text().left(BUTTON_TEXT_LIMIT);
    if (text.compare(LoadText(IDS_CLOSE), Qt::CaseInsensitive) == 0 ||
        text.compare(LoadText(IDS_CANCEL), Qt::CaseInsensitive) == 0) {
        m_state = STATE_CLOSING;
        QuitApplication(QUIT_CODE_CLOSED);
    }
}

// Qt delivers a drop only after the drag has been accepted here. Only the first URL is looked at,
// as it is the one dropEvent uses.
void CMainDlg::dragEnterEvent(QDragEnterEvent* event) {
    if (IsWindowEnabled() && event->mimeData()->hasUrls() && !event->mimeData()->urls().isEmpty() &&
        event->mimeData()->urls().first().isLocalFile()) {
        event->acceptProposedAction();
    }
}

void CMainDlg::dropEvent(QDropEvent* event) {
    const QList<QUrl> urls = event->mimeData()->urls();
    // Checked again, because the window may have been blocked since the drag came in.
    if (!IsWindowEnabled() || urls.isEmpty()) {
        return;
    }
    event->acceptProposedAction();
    // Only the first file of a drop counts.
    OnDropFile(urls.first().toLocalFile());
}

void CMainDlg::OnDropFile(const QString& path) {
    // A file that cannot be read leaves the image as it was; one that yields no
    // component leaves none.
    if (m_session.LoadImageFile(QFile::encodeName(path).toStdString()).Ok()) {
        // The updated row is filled from the new image, then the current cell is chosen afresh,
        // since which version it shows depends on the image. Passing false keeps the device
        // versions already read.
        ArrangeVersionTable();
        ShowDeviceVersion(false);
    } else {
        ShowErrorMessage(IDS_BAD_IMAGE);
    }
}

}  // namespace orvane
