#pragma once
#include <QFont>
#include <QLabel>
#include <QMap>
#include <QRect>
#include <QWidget>

#include "app/core/DialogLayouts.h"

namespace orvane {

// The dialogs are laid out in dialog units, as their layouts give them: a horizontal
// unit is a quarter of the dialog font's average character width, a vertical unit an
// eighth of its height.
struct DialogBaseUnits {
    int cx = 0;
    int cy = 0;
};

// The font of the dialogs: the desktop's own face at the layout's size.
QFont DialogFont(int pointSize);
DialogBaseUnits BaseUnitsForFont(const QFont& font);

// A dialog's window: a main window of its own or a dialog over its owner, with a caption
// and, where the layout has a system menu, a close box; never a minimise or maximise box.
Qt::WindowFlags DialogWindowFlags(const DialogLayout& layout);

// Whether Qt's palette, the theme as a Qt program sees it, is a high-contrast one
// (app/core/Accessibility.h says what makes one).
bool IsHighContrastPalette(const QPalette& palette);
// Gives widget the theme's palette, with its text red when alert is set and the theme is
// not high-contrast.
void ColourAlertText(QWidget* widget, const QPalette& theme, bool alert);
// The theme with its disabled texts made legible where a high-contrast theme would hide
// them (LegibleDisabledText); otherwise the theme as it is.
QPalette WithLegibleDisabledText(const QPalette& theme);

// Builds a dialog's controls from its layout and finds them again by their numbers.
// Each control is named after its number, so that tests find it as the code does.
class DialogTemplate {
public:
    // dialog: the dialog, or the container its controls sit on.
    DialogTemplate(QWidget* dialog, const DialogLayout& layout);
    // A dialog window of its own, its frame and its controls made from its layout.
    static DialogTemplate BuildDialog(QWidget* dialog, int dialogId);

    // Gives the dialog its font and its fixed client size, and makes every control of the
    // layout in its order (which is the tab order), with its place, its styles and the
    // template's text. The dialogs put their language's texts in place as they start.
    void Build();

    QRect Map(const DialogRect& rect) const;
    QWidget* Item(int id) const { return m_items.value(id, nullptr); }
    template <class T>
    T* Item(int id) const {
        return qobject_cast<T*>(Item(id));
    }

private:
    QWidget* Add(const DialogControl& control);
    // A static text: left or centred, word-wrapped, optionally sunken.
    QLabel* AddStatic(Qt::Alignment align, bool sunken);

    QWidget* m_dialog;
    const DialogLayout& m_layout;
    QFont m_font;
    DialogBaseUnits m_units;
    QMap<int, QWidget*> m_items;
};

}  // namespace orvane
