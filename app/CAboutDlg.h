#pragma once
#include <QDialog>
#include <QIcon>

class QLabel;

namespace orvane {

constexpr int IDC_ABOUT_ICON = 1008;
constexpr int IDC_ABOUT_VERSION = 1015;

// "%s  Version %d.%d%d": the product name and its version, 1.0.0.0 reading "1.00".
QString AboutVersionText(const QString& productName, int32_t major, int32_t minor, int32_t build);

// The program's icon (resource 128) at the given size in pixels.
QIcon ProgramIcon();

// The About box: icon, product name and version, the maker's notice, OK.
class CAboutDlg : public QDialog {
    Q_OBJECT
public:
    explicit CAboutDlg(QWidget* parent = nullptr);

    QIcon m_hIcon;

private:
    void OnInitDialog();

    QLabel* m_icon = nullptr;
    QLabel* m_version = nullptr;
};

}  // namespace orvane
