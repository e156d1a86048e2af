#include "app/qt/CLicenseDlg.h"

#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QTextEdit>

#include "app/qt/MessageBox.h"
#include "app/qt/UiText.h"
#include "resources/Resources.h"
#include "texts/Texts.h"

namespace orvane {
namespace {
constexpr int LICENCE_POINT_SIZE = 11;
}  // namespace

CLicenseDlg::CLicenseDlg(QWidget* parent) : QDialog(parent), m_core(CurrentLanguage()) {
    const DialogTemplate t = DialogTemplate::BuildDialog(this, IDD_LICENCE);
    m_text = t.Item<QTextEdit>(IDC_LICENCE_TEXT);
    m_text->setAcceptRichText(false);
    m_accept = t.Item<QRadioButton>(IDC_ACCEPT);
    m_doNotAccept = t.Item<QRadioButton>(IDC_DO_NOT_ACCEPT);
    m_ok = t.Item<QPushButton>(IDC_OK);
    m_cancel = t.Item<QPushButton>(IDC_CANCEL_BUTTON);

    // Toggled, not clicked: a screen reader's "toggle" action checks the choice without a
    // click. The two are exclusive, so the accept's state is the choice.
    connect(m_accept, &QRadioButton::toggled, this, [this](bool accepted) {
        if (accepted) {
            m_core.OnAccept();
        } else {
            m_core.OnDoNotAccept();
        }
        m_ok->setEnabled(m_core.OkEnabled());
    });
    connect(m_ok, &QPushButton::clicked, this, [this] { done(IDOK); });
    connect(m_cancel, &QPushButton::clicked, this, &CLicenseDlg::reject);

    OnInitDialog();
}

int CLicenseDlg::DoModal() { return exec(); }

void CLicenseDlg::reject() { done(IDCANCEL); }

void CLicenseDlg::OnInitDialog() {
    const LicenceDlgCore::Texts texts = m_core.DialogTexts();
    setWindowTitle(QString::fromStdString(texts.caption));
    m_doNotAccept->setChecked(true);
    m_ok->setEnabled(m_core.OkEnabled());

    QString text = QString::fromStdU16String(m_core.LicenceText());
    // The rich-edit control keeps a paragraph break as one character.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    m_text->setPlainText(text);
    m_text->setAccessibleName(QString::fromStdString(m_core.LicenceTextName()));

    QFont font = this->font();
    font.setPointSize(LICENCE_POINT_SIZE);
    m_text->document()->setDefaultFont(font);

    QTextCursor cursor = m_text->textCursor();
    cursor.setPosition(0);
    m_text->setTextCursor(cursor);
    m_text->verticalScrollBar()->setValue(0);

    m_accept->setText(QString::fromStdString(texts.accept));
    m_doNotAccept->setText(QString::fromStdString(texts.doNotAccept));
    m_ok->setText(QString::fromStdString(texts.ok));
    m_cancel->setText(QString::fromStdString(texts.cancel));
}

}  // namespace orvane
