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
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    DialogTemplate t(this, DialogFont());
    t.SetClientSize(329, 198);
    m_text = t.Add<QTextEdit>(IDC_LICENCE_TEXT, 7, 7, 315, 134);
    m_text->setReadOnly(true);
    m_text->setAcceptRichText(false);
    m_text->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_text->setFocusPolicy(Qt::StrongFocus);
    m_accept = t.Add<QRadioButton>(IDC_ACCEPT, 7, 151, 205, 10);
    m_accept->setText(QStringLiteral("Accept all terms of the license agreement"));
    m_doNotAccept = t.Add<QRadioButton>(IDC_DO_NOT_ACCEPT, 7, 165, 205, 10);
    m_doNotAccept->setText(QStringLiteral("Don't accept the license agreement"));
    m_ok = t.Add<QPushButton>(IDC_OK, 217, 177, 50, 14);
    m_ok->setText(QStringLiteral("OK"));
    m_ok->setDefault(true);
    m_cancel = t.Add<QPushButton>(IDC_CANCEL_BUTTON, 272, 177, 50, 14);
    m_cancel->setText(QStringLiteral("Cancel"));

    connect(m_accept, &QRadioButton::clicked, this, [this] {
        m_core.OnAccept();
        m_ok->setEnabled(m_core.OkEnabled());
    });
    connect(m_doNotAccept, &QRadioButton::clicked, this, [this] {
        m_core.OnDoNotAccept();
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

    QFont font = DialogFont();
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
