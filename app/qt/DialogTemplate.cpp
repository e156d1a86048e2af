#include "app/qt/DialogTemplate.h"

#include <QApplication>
#include <QFontMetrics>
#include <algorithm>

#include "app/qt/UiText.h"

namespace orvane {

namespace {
// Room enough for the sample line never to wrap.
constexpr int SAMPLE_ROOM = 1 << 16;
}  // namespace

QFont DialogFont() {
    QFont font = QApplication::font();
    font.setPointSize(9);
    return font;
}

DialogBaseUnits BaseUnitsForFont(const QFont& font) {
    // The average width of the 52 Latin letters, rounded, as the system measures it.
    const QFontMetrics metrics(font);
    const int width = metrics.horizontalAdvance(
        QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    // The height of a line of the language's own text. Japanese and Chinese are drawn
    // in a face of their own whose lines are taller than the desktop face's; the
    // system the dialogs were made for takes its dialog font from that face, so that
    // a control a line high holds a line of it.
    const QString sample = LoadText(IDS_HEADING);
    const int line = metrics
                         .boundingRect(QRect(0, 0, SAMPLE_ROOM, SAMPLE_ROOM),
                                       Qt::AlignLeft | Qt::AlignTop, sample)
                         .height();
    return {(width / 26 + 1) / 2, std::max(metrics.height(), line)};
}

DialogTemplate::DialogTemplate(QWidget* dialog, const QFont& font)
    : m_dialog(dialog), m_font(font), m_units(BaseUnitsForFont(font)) {}

QRect DialogTemplate::Map(int x, int y, int width, int height) const {
    auto mapX = [this](int v) { return v * m_units.cx / 4; };
    auto mapY = [this](int v) { return v * m_units.cy / 8; };
    return {mapX(x), mapY(y), mapX(width), mapY(height)};
}

void DialogTemplate::SetClientSize(int width, int height) {
    m_dialog->setFont(m_font);
    m_dialog->setFixedSize(Map(0, 0, width, height).size());
}

QLabel* DialogTemplate::AddStatic(int id, int x, int y, int width, int height, Qt::Alignment align,
                                  bool sunken, QWidget* parent) {
    auto* label = Add<QLabel>(id, x, y, width, height, parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setAlignment(align | Qt::AlignTop);
    if (sunken) {
        label->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        label->setLineWidth(1);
    }
    return label;
}

void DialogTemplate::Place(QWidget* control, int id, int x, int y, int width, int height) {
    control->setGeometry(Map(x, y, width, height));
    if (id != 0) {
        control->setObjectName(QString::number(id));
        m_items.insert(id, control);
    }
}

}  // namespace orvane
