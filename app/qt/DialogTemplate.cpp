/*
 * Turns a layout in dialog units into Qt widgets and adjusts palettes for legibility. Constructing
 * a DialogTemplate fixes the font and measures the base units from it; Build then sizes the
 * dialog, has Add create each control, places it through Map and files it by number for Item.
 * BuildDialog does all this for a window of its own, setting its flags first. The palette helpers
 * stand apart: they read the theme passed in and take their colours from the shared accessibility
 * functions.
 */
#include "app/qt/DialogTemplate.h"

#include <QApplication>
#include <QFontMetrics>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTextEdit>
#include <algorithm>
#include <optional>

#include "app/core/Accessibility.h"
#include "app/qt/UiText.h"
#include "texts/Texts.h"

namespace orvane {

namespace {
// Room enough for the sample line never to wrap.
constexpr int SAMPLE_ROOM = 1 << 16;
// QColor gives its components as ints from 0 to 255, so the narrowing loses nothing.
Rgb RgbOf(const QColor& colour) {
    return {static_cast<uint8_t>(colour.red()), static_cast<uint8_t>(colour.green()),
            static_cast<uint8_t>(colour.blue())};
}

}  // namespace

bool IsHighContrastPalette(const QPalette& palette) {
    return IsHighContrastTheme(false, RgbOf(palette.color(QPalette::Active, QPalette::Window)),
                               RgbOf(palette.color(QPalette::Active, QPalette::WindowText)));
}

void ColourAlertText(QWidget* widget, const QPalette& theme, bool alert) {
    // Red for an alert, in every state, also while the window is disabled; the theme's own
    // colours in a high-contrast theme.
    QPalette palette = theme;
    const std::optional<Rgb> red =
        alert ? AlertTextColour(IsHighContrastPalette(theme)) : std::nullopt;
    // Without a red the widget gets the theme unchanged, so a call with alert false also takes
    // back an earlier red.
    if (red) {
        for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
            palette.setColor(group, QPalette::WindowText, QColor(red->r, red->g, red->b));
        }
    }
    widget->setPalette(palette);
}

QPalette WithLegibleDisabledText(const QPalette& theme) {
    QPalette palette = theme;
    const bool highContrast = IsHighContrastPalette(theme);
    const QColor text = theme.color(QPalette::Active, QPalette::WindowText);
    const struct {
        QPalette::ColorRole text;
        QPalette::ColorRole background;
    } pairs[] = {{QPalette::WindowText, QPalette::Window},
                 {QPalette::ButtonText, QPalette::Button},
                 {QPalette::Text, QPalette::Base}};
    // Each disabled text is judged against the background it is drawn on, with the active window
    // text offered for all three pairs. Colours are read from theme, not palette, so one
    // replacement cannot influence the next.
    for (const auto& pair : pairs) {
        const std::optional<Rgb> legible = LegibleDisabledText(
            highContrast, RgbOf(theme.color(QPalette::Disabled, pair.background)), RgbOf(text),
            RgbOf(theme.color(QPalette::Disabled, pair.text)));
        if (legible) {
            palette.setColor(QPalette::Disabled, pair.text,
                             QColor(legible->r, legible->g, legible->b));
        }
    }
    return palette;
}

QFont DialogFont(int pointSize) {
    QFont font = QApplication::font();
    font.setPointSize(pointSize);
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
    // Dividing by 26, adding one and halving rounds the average over 52 letters: a width of 364
    // gives (14 + 1) / 2 = 7, and 390, an average of 7.5, gives (15 + 1) / 2 = 8.
    return {(width / 26 + 1) / 2, std::max(metrics.height(), line)};
}

Qt::WindowFlags DialogWindowFlags(const DialogLayout& layout) {
    Qt::WindowFlags flags = (layout.style & DIALOG_TASK_BAR) != 0 ? Qt::Window : Qt::Dialog;
    // CustomizeWindowHint switches off the default caption buttons, so only those hinted here are
    // asked for.
    flags |= Qt::CustomizeWindowHint | Qt::WindowTitleHint;
    if ((layout.style & DIALOG_SYSTEM_MENU) != 0) {
        flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
    }
    return flags;
}

// Members are initialised in the order of their declaration, so m_font must stay declared before
// m_units, which is measured from it. The measuring uses the language current at this moment. The
// layout is kept by reference and must outlive the template.
DialogTemplate::DialogTemplate(QWidget* dialog, const DialogLayout& layout)
    : m_dialog(dialog),
      m_layout(layout),
      m_font(DialogFont(layout.pointSize)),
      m_units(BaseUnitsForFont(m_font)) {}

DialogTemplate DialogTemplate::BuildDialog(QWidget* dialog, int dialogId) {
    const DialogLayout& layout = DialogLayoutOf(dialogId);
    dialog->setWindowFlags(DialogWindowFlags(layout));
    DialogTemplate t(dialog, layout);
    t.Build();
    return t;
}

// Multiplying before dividing keeps the fraction of a unit: with cx at 7, 50 units give 350 / 4 =
// 87 pixels, where 7 / 4 taken first would give 50. Position and size round down separately, so x
// 5 with width 5 ends at 8 + 8 = 16, though x 10 maps to 17.
QRect DialogTemplate::Map(const DialogRect& rect) const {
    auto mapX = [this](int v) { return v * m_units.cx / 4; };
    auto mapY = [this](int v) { return v * m_units.cy / 8; };
    return {mapX(rect.x), mapY(rect.y), mapX(rect.cx), mapY(rect.cy)};
}

void DialogTemplate::Build() {
    m_dialog->setFont(m_font);
    m_dialog->setFixedSize(Map(m_layout.box).size());
    for (const DialogControl& control : m_layout.controls) {
        QWidget* widget = Add(control);
        widget->setGeometry(Map(control.rect));
        // Controls numbered zero or below get no name and cannot be found through Item. Numbers
        // must be unique, as a repeated one would replace the earlier entry.
        if (control.id > 0) {
            widget->setObjectName(QString::number(control.id));
            m_items.insert(control.id, widget);
        }
        // Without this style the widget keeps Qt's default focus policy; nothing here takes focus
        // away.
        if ((control.style & CONTROL_TAB_STOP) != 0) {
            widget->setFocusPolicy(Qt::StrongFocus);
        }
        if ((control.style & CONTROL_DISABLED) != 0) {
            widget->setEnabled(false);
        }
        // An explicit hide is needed, since showing the dialog would otherwise show this child
        // with it.
        if ((control.style & CONTROL_HIDDEN) != 0) {
            widget->hide();
        }
    }
}

QWidget* DialogTemplate::Add(const DialogControl& control) {
    const QString text = QString::fromStdString(DialogControlText(control, LANG_INDEX_ENGLISH));
    const bool sunken = (control.style & CONTROL_SUNKEN) != 0;
    switch (control.kind) {
        case ControlKind::TEXT_LEFT:
        case ControlKind::TEXT_CENTRED: {
            QLabel* label = AddStatic(
                control.kind == ControlKind::TEXT_LEFT ? Qt::AlignLeft : Qt::AlignHCenter, sunken);
            label->setText(text);
            return label;
        }
        case ControlKind::ICON:
            // The dialog gives it its icon as it starts.
            return new QLabel(m_dialog);
        case ControlKind::PUSH_BUTTON:
        case ControlKind::DEFAULT_PUSH_BUTTON: {
            auto* button = new QPushButton(text, m_dialog);
            button->setDefault(control.kind == ControlKind::DEFAULT_PUSH_BUTTON);
            return button;
        }
        case ControlKind::RADIO_BUTTON:
            return new QRadioButton(text, m_dialog);
        case ControlKind::RICH_EDIT: {
            auto* edit = new QTextEdit(m_dialog);
            edit->setReadOnly((control.style & CONTROL_READ_ONLY) != 0);
            if ((control.style & CONTROL_VERTICAL_SCROLL) != 0) {
                edit->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
            }
            return edit;
        }
        case ControlKind::PROGRESS_BAR: {
            // The system's bar shows no percentage of its own.
            auto* bar = new QProgressBar(m_dialog);
            bar->setTextVisible(false);
            return bar;
        }
    }
    // Reached only by a kind the switch does not handle; Build uses the result unchecked, so it
    // must not be null.
    return new QWidget(m_dialog);
}

QLabel* DialogTemplate::AddStatic(Qt::Alignment align, bool sunken) {
    auto* label = new QLabel(m_dialog);
    // Plain text keeps characters such as "<" from being read as markup.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setAlignment(align | Qt::AlignTop);
    if (sunken) {
        label->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        label->setLineWidth(1);
    }
    return label;
}

}  // namespace orvane
