#pragma once
#include <QFont>
#include <QLabel>
#include <QMap>
#include <QRect>
#include <QWidget>

#include "app/core/DialogIds.h"

namespace orvane {

// The dialogs are laid out in dialog units, as their templates give them: a horizontal
// unit is a quarter of the dialog font's average character width, a vertical unit an
// eighth of its height.
struct DialogBaseUnits {
    int cx = 0;
    int cy = 0;
};

// The font of every dialog: the desktop's own face at 9 point.
QFont DialogFont();
DialogBaseUnits BaseUnitsForFont(const QFont& font);

// Builds a dialog's controls from its template and finds them again by their numbers.
// Each control is named after its number, so that tests find it as the code does.
class DialogTemplate {
public:
    DialogTemplate(QWidget* dialog, const QFont& font);

    QRect Map(int x, int y, int width, int height) const;
    // Gives the dialog its font and its fixed client size.
    void SetClientSize(int width, int height);

    // A control of type T at the given place; id 0 leaves it without a number. The
    // parent is the dialog unless another container is given.
    template <class T>
    T* Add(int id, int x, int y, int width, int height, QWidget* parent = nullptr) {
        auto* control = new T(parent != nullptr ? parent : m_dialog);
        Place(control, id, x, y, width, height);
        return control;
    }

    // A static text: left or centred, word-wrapped, optionally sunken.
    QLabel* AddStatic(int id, int x, int y, int width, int height, Qt::Alignment align, bool sunken,
                      QWidget* parent = nullptr);

    QWidget* Item(int id) const { return m_items.value(id, nullptr); }

private:
    void Place(QWidget* control, int id, int x, int y, int width, int height);

    QWidget* m_dialog;
    QFont m_font;
    DialogBaseUnits m_units;
    QMap<int, QWidget*> m_items;
};

}  // namespace orvane
