#pragma once
#include <QDialog>

#include "app/DialogTemplate.h"

class QPushButton;
class QRadioButton;
class QTextEdit;

namespace orvane {

// Licence texts: resources of type 23, one per language.
constexpr int IDR_LICENCE = 130;

constexpr int IDC_LICENCE_TEXT = 1001;
constexpr int IDC_ACCEPT = 1002;
constexpr int IDC_DO_NOT_ACCEPT = 1003;

// The licence number for a language index: Japanese and Chinese have their own.
int LicenceResourceId(int32_t language);

// The text of a licence resource: UTF-16LE with its first unit (the byte-order mark)
// skipped unchecked; an odd last byte is ignored. Empty for a resource of fewer than
// two units.
QString LicenceTextFromResource(const uint8_t* bytes, size_t size);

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
};

}  // namespace orvane
