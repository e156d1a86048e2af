/*
 * Turns dialog template units into pixels and places controls by them. The units come from the
 * font given to the constructor, and SetClientSize gives the dialog that same font, so that texts
 * fit the mapped rectangles.
 */
#include "app/DialogTemplate.h"

#include <QApplication>
#include <QFontMetrics>

namespace orvane {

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
    // Dividing by 26 gives twice the average, and adding 1 before halving rounds it: 338 pixels
    // give 13, then 14 / 2 = 7.
    return {(width / 26 + 1) / 2, metrics.height()};
}

DialogTemplate::DialogTemplate(QWidget* dialog, const QFont& font)
    : m_dialog(dialog), m_font(font), m_units(BaseUnitsForFont(font)) {}

// Integer division truncates: with base units 7 and 15, a width of 50 becomes 350 / 4 = 87 and a
// height of 14 becomes 210 / 8 = 26.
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
    // Without this, QLabel guesses the format and could render a text containing tags as markup.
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
    // Id 0 marks a control that is placed but cannot be looked up later.
    if (id != 0) {
        control->setObjectName(QString::number(id));
        m_items.insert(id, control);
    }
}

}  // namespace orvane
