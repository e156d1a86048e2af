/*
 * Builds the About dialog from its template and fills it with the program's icon, name and
 * version. The constructor finds the controls and then calls OnInitDialog, which takes its values
 * from the application object.
 */
#include "app/qt/CAboutDlg.h"

#include <QLabel>
#include <QPushButton>

#include "app/core/AboutDlgCore.h"
#include "app/qt/CUpdaterApp.h"
#include "app/qt/DialogTemplate.h"
#include "app/qt/UiText.h"
#include "texts/Texts.h"

// The icons live in a static library, whose resources must be registered by hand.
static void InitUpdaterResources() { Q_INIT_RESOURCE(updater); }

namespace orvane {
namespace {
// Equal to the largest file ProgramIcon adds; QIcon does not enlarge a pixmap, so a greater size
// would not be filled.
constexpr int ABOUT_ICON_SIZE = 48;
}  // namespace

QIcon ProgramIcon() {
    // A static initialiser runs once, so the first call registers the resources before any icon
    // path is used; the comma expression only supplies a value to store.
    static const bool registered = (InitUpdaterResources(), true);
    Q_UNUSED(registered);
    QIcon icon;
    icon.addFile(QStringLiteral(":/icons/128/16.png"), QSize(16, 16));
    icon.addFile(QStringLiteral(":/icons/128/32.png"), QSize(32, 32));
    icon.addFile(QStringLiteral(":/icons/128/48.png"), QSize(48, 48));
    return icon;
}

CAboutDlg::CAboutDlg(QWidget* parent) : QDialog(parent) {
    const DialogTemplate t = DialogTemplate::BuildDialog(this, IDD_ABOUT);
    m_icon = t.Item<QLabel>(IDC_ABOUT_ICON);
    m_version = t.Item<QLabel>(IDC_ABOUT_VERSION);
    m_version->setWordWrap(false);
    connect(t.Item<QPushButton>(IDC_OK), &QPushButton::clicked, this, &QDialog::accept);
    // Comes last because it uses the labels found above.
    OnInitDialog();
}

void CAboutDlg::OnInitDialog() {
    m_hIcon = ProgramIcon();
    if (m_icon != nullptr) {
        // A static icon takes the size of its icon.
        m_icon->resize(ABOUT_ICON_SIZE, ABOUT_ICON_SIZE);
        m_icon->setPixmap(m_hIcon.pixmap(ABOUT_ICON_SIZE, ABOUT_ICON_SIZE));
    }
    // Without an application object the dialog still gets texts, with no product name and version
    // 0.0.0.
    const CUpdaterApp* app = AfxGetUpdaterApp();
    const AboutDlgTexts texts =
        app != nullptr
            ? AboutDialogTexts(app->m_language,
                               QString::fromStdU16String(app->m_productName).toStdString(),
                               app->m_productVersionMajor, app->m_productVersionMinor,
                               app->m_productVersionBuild)
            : AboutDialogTexts(LANG_INDEX_NONE, std::string(), 0, 0, 0);
    setWindowTitle(QString::fromStdString(texts.caption));
    // Looks the button up by its object name, the control's number in decimal; if there is none,
    // the text is skipped.
    if (auto* ok = findChild<QPushButton*>(QString::number(IDC_OK))) {
        ok->setText(QString::fromStdString(texts.ok));
    }
    m_version->setText(QString::fromStdString(texts.version));
}

}  // namespace orvane
