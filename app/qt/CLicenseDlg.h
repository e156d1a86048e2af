#pragma once
#include <QDialog>

#include "app/core/LicenceDlgCore.h"
#include "app/qt/DialogTemplate.h"

class QPushButton;
class QRadioButton;
class QTextEdit;

namespace orvane {

// The end-user licence agreement; OK can be pressed only after choosing to accept.
// Ends with 1 (OK) or 2 (Cancel, Escape or the close box).
class CLicenseDlg : public QDialog {
    Q_OBJECT
public:
    explicit CLicenseDlg(QWidget* parent = nullptr);
    int DoModal();

    void reject() override;

private:
    void OnInitDialog();

    QTextEdit* m_text = nullptr;
    QRadioButton* m_accept = nullptr;
    QRadioButton* m_doNotAccept = nullptr;
    QPushButton* m_ok = nullptr;
    QPushButton* m_cancel = nullptr;
    LicenceDlgCore m_core;
};

}  // namespace orvane
