/*
 * Builds the About box and fills it with the program's icon, the translated texts and the version
 * held by the application object. The constructor lays out the controls and calls OnInitDialog
 * last, because that step writes into controls which must already exist. ProgramIcon and
 * AboutVersionText stand outside the class and need no dialog; the main window takes its own icon
 * from ProgramIcon too.
 */
#include "app/CAboutDlg.h"

#include <QLabel>
#include <QPushButton>

#include "app/CUpdaterApp.h"
#include "app/DialogTemplate.h"
#include "app/UiText.h"

// The icons live in a static library, whose resources must be registered by hand.
static void InitUpdaterResources() { Q_INIT_RESOURCE(updater); }

namespace orvane {
namespace {
constexpr int ABOUT_ICON_SIZE = 48;
// The maker's notice: fixed, in every language.
constexpr char NOTICE_LINE_1[] = "Firmware updater for the ORVANE-12.";
constexpr char NOTICE_LINE_2[] = "Made by the ORVANE-12 team.";
}  // namespace

// Minor and build are joined with no point between them: 2, 1 and 3 read "Version 2.13".
QString AboutVersionText(const QString& productName, int32_t major, int32_t minor, int32_t build) {
    // One pass, so that a name holding "%2" stays as it is.
    return QStringLiteral("%1  Version %2.%3%4")
        .arg(productName, QString::number(major), QString::number(minor), QString::number(build));
}

QIcon ProgramIcon() {
    // The static's initialiser runs once, on the first call, and registers the resources before
    // the paths below are used. The comma expression only supplies a value to keep.
    static const bool registered = (InitUpdaterResources(), true);
    Q_UNUSED(registered);
    QIcon icon;
    icon.addFile(QStringLiteral(":/icons/128/16.png"), QSize(16, 16));
    icon.addFile(QStringLiteral(":/icons/128/32.png"), QSize(32, 32));
    icon.addFile(QStringLiteral(":/icons/128/48.png"), QSize(48, 48));
    return icon;
}

CAboutDlg::CAboutDlg(QWidget* parent) : QDialog(parent) {
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    DialogTemplate t(this, DialogFont());
    t.SetClientSize(230, 79);
    m_icon = t.Add<QLabel>(IDC_ABOUT_ICON, 14, 15, 20, 20);
    m_version = t.AddStatic(IDC_ABOUT_VERSION, 55, 11, 141, 8, Qt::AlignLeft, false);
    m_version->setWordWrap(false);
    QLabel* line1 = t.AddStatic(0, 55, 29, 162, 8, Qt::AlignLeft, false);
    line1->setText(QString::fromUtf8(NOTICE_LINE_1));
    QLabel* line2 = t.AddStatic(0, 55, 39, 141, 8, Qt::AlignLeft, false);
    line2->setText(QString::fromUtf8(NOTICE_LINE_2));
    auto* ok = t.Add<QPushButton>(IDC_OK, 90, 58, 50, 16);
    ok->setText(QStringLiteral("OK"));
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    OnInitDialog();
}

void CAboutDlg::OnInitDialog() {
    m_hIcon = ProgramIcon();
    if (m_icon != nullptr) {
        // A static icon takes the size of its icon.
        m_icon->resize(ABOUT_ICON_SIZE, ABOUT_ICON_SIZE);
        m_icon->setPixmap(m_hIcon.pixmap(ABOUT_ICON_SIZE, ABOUT_ICON_SIZE));
    }
    setWindowTitle(LoadText(IDS_ABOUT_CAPTION));
    // Controls carry their number as object name, so the button is found without a member of its
    // own.
    if (auto* ok = findChild<QPushButton*>(QString::number(IDC_OK))) {
        ok->setText(LoadText(IDS_OK));
    }
    const CUpdaterApp* app = AfxGetUpdaterApp();
    if (app != nullptr) {
        m_version->setText(AboutVersionText(app->m_productName, app->m_productVersionMajor,
                                            app->m_productVersionMinor,
                                            app->m_productVersionBuild));
    } else {
        // With no application object the line reads "Version 0.00" after an empty name.
        m_version->setText(AboutVersionText(QString(), 0, 0, 0));
    }
}

}  // namespace orvane
