#pragma once
#include <QDialog>
#include <QIcon>

#include "app/core/DialogIds.h"

class QLabel;

namespace orvane {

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
