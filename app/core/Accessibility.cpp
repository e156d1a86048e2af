#include "app/core/Accessibility.h"

#include <algorithm>
#include <cmath>

#include "app/core/DialogIds.h"

namespace orvane {
namespace {

// The version cells shown (cell 0 of each row) and the progress bar, which the warning
// above it names: "!!! DON'T DISCONNECT ... !!!", 33 %.
constexpr AccessibleLabel LABELS[] = {
    {IDD_MAIN, CURRENT_CELL_IDS[0], IDC_CURRENT_LABEL},
    {IDD_MAIN, UPDATED_CELL_IDS[0], IDC_UPDATED_LABEL},
    {IDD_PROGRESS, IDC_PROGRESS_BAR, IDC_PROGRESS_WARNING},
};

// sRGB to linear light, per channel.
double Linear(uint8_t channel) {
    const double c = channel / 255.0;
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

double Luminance(Rgb colour) {
    return 0.2126 * Linear(colour.r) + 0.7152 * Linear(colour.g) + 0.0722 * Linear(colour.b);
}

}  // namespace

std::span<const AccessibleLabel> AccessibleLabels() { return LABELS; }

std::optional<int> AccessibleLabelOf(int dialogId, int controlId) {
    for (const AccessibleLabel& label : LABELS) {
        if (label.dialogId == dialogId && label.controlId == controlId) {
            return label.labelId;
        }
    }
    return std::nullopt;
}

std::string LabelledName(const std::string& label, const std::string& value) {
    std::string name;
    for (size_t i = 0; i < label.size(); ++i) {
        // "&&" is an ampersand; a single one marks the mnemonic.
        if (label[i] == '&' && i + 1 < label.size()) {
            ++i;
        }
        name.push_back(label[i]);
    }
    if (!value.empty()) {
        name += (name.empty() ? "" : " ") + value;
    }
    return name;
}

double ContrastRatio(Rgb a, Rgb b) {
    const double la = Luminance(a);
    const double lb = Luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

bool IsHighContrastTheme(bool systemSaysHighContrast, Rgb window, Rgb windowText) {
    if (systemSaysHighContrast) {
        return true;
    }
    return ContrastRatio(window, windowText) >= HIGH_CONTRAST_RATIO ||
           Luminance(window) < Luminance(windowText);
}

std::optional<Rgb> AlertTextColour(bool highContrast) {
    if (highContrast) {
        return std::nullopt;
    }
    return ALERT_RED;
}

std::optional<Rgb> LegibleDisabledText(bool highContrast, Rgb window, Rgb windowText,
                                       Rgb disabledText) {
    if (!highContrast || ContrastRatio(window, disabledText) >= LEGIBLE_RATIO) {
        return std::nullopt;
    }
    // 60 % of the text over the window: plainly dimmer than enabled text, still legible.
    const auto mix = [](uint8_t text, uint8_t back) {
        return static_cast<uint8_t>((text * 3 + back * 2 + 2) / 5);
    };
    return Rgb{mix(windowText.r, window.r), mix(windowText.g, window.g),
               mix(windowText.b, window.b)};
}

}  // namespace orvane
