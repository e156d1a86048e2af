#pragma once
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace orvane {

// What a screen reader and a high-contrast theme need of the windows, decided once for
// both front ends: which controls take their accessible name from a label, how such a
// name reads, and which colours the red texts take in which theme.

// A control that no text of its own names, and the label that names it. Qt names it
// (QWidget::setAccessibleName); on Windows the system's proxies take the name of the
// nearest static text before it in the window order, so there the control is placed
// right after its label.
struct AccessibleLabel {
    int dialogId;
    int controlId;
    int labelId;
};
std::span<const AccessibleLabel> AccessibleLabels();
// The label that names a control of a dialog, or none.
std::optional<int> AccessibleLabelOf(int dialogId, int controlId);

// The name a field's label gives it, as a screen reader reads it: "Current version 1.03";
// the label alone while the field is empty. Mnemonic ampersands of the label are dropped.
std::string LabelledName(const std::string& label, const std::string& value);

// A colour, 8 bits per channel.
struct Rgb {
    uint8_t r;
    uint8_t g;
    uint8_t b;
    friend bool operator==(Rgb, Rgb) = default;
};

// The red of the alert statuses and the progress dialog's warning.
constexpr Rgb ALERT_RED{255, 0, 0};

// The contrast ratio of two colours (1 to 21), as WCAG 2 defines it.
double ContrastRatio(Rgb a, Rgb b);

// Whether the user's theme is a high-contrast one: the system says so (Windows'
// SPI_GETHIGHCONTRAST), or its window and text colours show it, as the colours are all a
// Qt program on Linux learns of the theme (and all Wine lets a program set): black and
// white as far apart as they go (HIGH_CONTRAST_RATIO or more), or light text on a dark
// window, on which the red would not stand out.
constexpr double HIGH_CONTRAST_RATIO = 20.0;
bool IsHighContrastTheme(bool systemSaysHighContrast, Rgb window, Rgb windowText);

// The colour of the red texts: red in the normal theme; none, that is the theme's own
// text colour, in a high-contrast one (they stay heavier than the rest, as alerts).
std::optional<Rgb> AlertTextColour(bool highContrast);

// Text of a disabled control that a high-contrast theme would leave unreadable (below
// LEGIBLE_RATIO against its window; Qt derives disabled colours by darkening the button
// face, which stays black on a black one): the theme's text colour mixed halfway and more
// towards its window instead. None where the theme's own disabled colour reads.
constexpr double LEGIBLE_RATIO = 3.0;
std::optional<Rgb> LegibleDisabledText(bool highContrast, Rgb window, Rgb windowText,
                                       Rgb disabledText);

}  // namespace orvane
