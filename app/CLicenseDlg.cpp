/*
 * Shows the licence agreement in the current language and ends with IDOK or IDCANCEL. The
 * constructor lays out the controls with English texts and connects them, then OnInitDialog picks
 * the resource, decodes it, loads the translated texts and sets the starting choice. The two radio
 * buttons alone decide whether OK is enabled.
 */
#include "app/CLicenseDlg.h"

#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QTextEdit>

#include "app/MessageBox.h"
#include "app/Texts.h"
#include "app/UiText.h"
#include "resources/Resources.h"

namespace orvane {
namespace {
constexpr char LICENCE_RESOURCE_TYPE[] = "23";
constexpr int LICENCE_POINT_SIZE = 11;
}  // namespace

// Japanese gives 10130, Chinese 20130 and any other index 130.
int LicenceResourceId(int32_t language) {
    switch (language) {
        case LANG_INDEX_JAPANESE:
            return IDR_LICENCE + 10000;
        case LANG_INDEX_CHINESE:
            return IDR_LICENCE + 20000;
        default:
            return IDR_LICENCE;
    }
}

// Joins each pair of bytes low byte first, so neither the alignment of the data nor the host's
// byte order matters. The bytes FF FE 41 00 42 00 are three units and give "AB".
QString LicenceTextFromResource(const uint8_t* bytes, size_t size) {
    const size_t units = size / 2;
    // Also keeps units - 1 from wrapping round when size is 0 or 1.
    if (bytes == nullptr || units < 2) {
        return {};
    }
    QString text;
    text.reserve(static_cast<qsizetype>(units - 1));
    for (size_t i = 1; i < units; ++i) {
        text.append(QChar(static_cast<char16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8))));
    }
    return text;
}

CLicenseDlg::CLicenseDlg(QWidget* parent) : QDialog(parent) {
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

    // clicked comes from the user's click and not from setChecked, so OnInitDialog has to set the
    // state of OK itself.
    connect(m_accept, &QRadioButton::clicked, this, [this] { m_ok->setEnabled(true); });
    connect(m_doNotAccept, &QRadioButton::clicked, this, [this] { m_ok->setEnabled(false); });
    connect(m_ok, &QPushButton::clicked, this, [this] { done(IDOK); });
    connect(m_cancel, &QPushButton::clicked, this, &CLicenseDlg::reject);

    OnInitDialog();
}

int CLicenseDlg::DoModal() { return exec(); }

// Qt calls this for Escape and the close box as well; without it they would end with QDialog's own
// code 0 instead of IDCANCEL.
void CLicenseDlg::reject() { done(IDCANCEL); }

void CLicenseDlg::OnInitDialog() {
    setWindowTitle(LoadText(IDS_LICENCE_CAPTION));
    m_doNotAccept->setChecked(true);
    m_ok->setEnabled(false);

    const auto licence =
        LoadCustomResource(LICENCE_RESOURCE_TYPE, LicenceResourceId(CurrentLanguage()));
    QString text = LicenceTextFromResource(licence.data(), licence.size());
    // The rich-edit control keeps a paragraph break as one character.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    m_text->setPlainText(text);

    QFont font = DialogFont();
    font.setPointSize(LICENCE_POINT_SIZE);
    m_text->document()->setDefaultFont(font);

    // The reader starts at the first line, with both the cursor and the view at the top.
    QTextCursor cursor = m_text->textCursor();
    cursor.setPosition(0);
    m_text->setTextCursor(cursor);
    m_text->verticalScrollBar()->setValue(0);

    m_accept->setText(LoadText(IDS_ACCEPT));
    m_doNotAccept->setText(LoadText(IDS_DO_NOT_ACCEPT));
    m_ok->setText(LoadText(IDS_OK));
    m_cancel->setText(LoadText(IDS_CANCEL));
}

}  // namespace orvane
