// What a screen reader and a high-contrast theme get from the dialog core: the names that
// labels give, the contrast of colours and the theme each colour pair makes.
#include <gtest/gtest.h>

#include "app/core/Accessibility.h"
#include "app/core/DialogIds.h"
#include "app/core/DialogLayouts.h"

namespace orvane {
namespace {

TEST(LabelledName, IsTheLabelThenTheValueWithoutMnemonics) {
    struct Case {
        const char* label;
        const char* value;
        const char* name;
    };
    const Case cases[] = {
        {"Current version", "1.03", "Current version 1.03"},
        {"Current version", "", "Current version"},
        {"&Start", "", "Start"},
        {"\u958b\u59cb(&S)", "1.04", "\u958b\u59cb(S) 1.04"},
        {"Tom && Jerry", "x", "Tom & Jerry x"},
        {"", "1.04", "1.04"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(LabelledName(c.label, c.value), c.name) << c.label << " / " << c.value;
    }
}

TEST(AccessibleLabels, NameTheShownVersionCellsAndTheBarByControlsOfTheirDialogs) {
    EXPECT_EQ(AccessibleLabelOf(IDD_MAIN, CURRENT_CELL_IDS[0]), IDC_CURRENT_LABEL);
    EXPECT_EQ(AccessibleLabelOf(IDD_MAIN, UPDATED_CELL_IDS[0]), IDC_UPDATED_LABEL);
    EXPECT_EQ(AccessibleLabelOf(IDD_PROGRESS, IDC_PROGRESS_BAR), IDC_PROGRESS_WARNING);
    EXPECT_EQ(AccessibleLabelOf(IDD_MAIN, IDC_STATUS), std::nullopt);
    EXPECT_EQ(AccessibleLabelOf(IDD_PROGRESS, CURRENT_CELL_IDS[0]), std::nullopt);
    // Every label is a text of its dialog's layout, before the control it names there (the
    // Windows proxies take the nearest one before it).
    for (const AccessibleLabel& label : AccessibleLabels()) {
        const DialogLayout& layout = DialogLayoutOf(label.dialogId);
        const DialogControl* text = FindDialogControl(layout, label.labelId);
        ASSERT_NE(text, nullptr) << label.labelId;
        EXPECT_TRUE(text->kind == ControlKind::TEXT_LEFT ||
                    text->kind == ControlKind::TEXT_CENTRED);
        if (const DialogControl* control = FindDialogControl(layout, label.controlId)) {
            EXPECT_LT(text, control) << label.controlId;
        }
    }
}

TEST(ContrastRatio, MatchesTheWcagFigures) {
    EXPECT_DOUBLE_EQ(ContrastRatio({0, 0, 0}, {255, 255, 255}), 21.0);
    EXPECT_DOUBLE_EQ(ContrastRatio({255, 255, 255}, {0, 0, 0}), 21.0);
    EXPECT_DOUBLE_EQ(ContrastRatio({18, 52, 86}, {18, 52, 86}), 1.0);
    // The darkest grey that passes AA on white, and red on white and on black.
    EXPECT_NEAR(ContrastRatio({0x76, 0x76, 0x76}, {255, 255, 255}), 4.54, 0.01);
    EXPECT_NEAR(ContrastRatio(ALERT_RED, {255, 255, 255}), 4.00, 0.01);
    EXPECT_NEAR(ContrastRatio(ALERT_RED, {0, 0, 0}), 5.25, 0.01);
}

TEST(HighContrastTheme, IsTheSystemsWordOrAPaletteOfBlackAndWhiteOrADarkWindow) {
    struct Case {
        const char* name;
        bool system;
        Rgb window;
        Rgb text;
        bool highContrast;
    };
    const Case cases[] = {
        {"Windows' standard colours", false, {0xF0, 0xF0, 0xF0}, {0, 0, 0}, false},
        {"Wine's standard colours", false, {0xF5, 0xF5, 0xF5}, {0, 0, 0}, false},
        {"Qt's Fusion palette", false, {0xEF, 0xEF, 0xEF}, {0, 0, 0}, false},
        {"Adwaita", false, {0xF6, 0xF5, 0xF4}, {0x2E, 0x34, 0x36}, false},
        {"Breeze", false, {0xEF, 0xF0, 0xF1}, {0x23, 0x26, 0x29}, false},
        {"the system's high-contrast switch", true, {0xF0, 0xF0, 0xF0}, {0, 0, 0}, true},
        {"High Contrast White", false, {255, 255, 255}, {0, 0, 0}, true},
        {"High Contrast Black", false, {0, 0, 0}, {255, 255, 255}, true},
        {"a dark window", false, {0x2A, 0x2E, 0x32}, {0xFC, 0xFC, 0xFC}, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(IsHighContrastTheme(c.system, c.window, c.text), c.highContrast) << c.name;
    }
}

TEST(AlertTextColour, IsRedUnlessTheThemeIsHighContrast) {
    EXPECT_EQ(AlertTextColour(false), (Rgb{255, 0, 0}));
    EXPECT_EQ(AlertTextColour(true), std::nullopt);
}

// A high-contrast theme whose disabled text would vanish into its window gets the theme's
// text at 60 % instead; a legible one, and any normal theme, keep their own.
TEST(LegibleDisabledText, OnlyWhereAHighContrastThemeWouldHideIt) {
    constexpr Rgb black{0, 0, 0};
    constexpr Rgb white{255, 255, 255};
    const struct {
        const char* name;
        bool highContrast;
        Rgb window;
        Rgb text;
        Rgb disabled;
        std::optional<Rgb> expected;
    } cases[] = {
        {"black on black", true, black, white, black, Rgb{153, 153, 153}},
        {"white on white", true, white, black, white, Rgb{102, 102, 102}},
        {"a legible grey", true, black, white, Rgb{160, 160, 160}, std::nullopt},
        {"a normal theme", false, Rgb{239, 239, 239}, black, Rgb{239, 239, 239}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<Rgb> shown =
            LegibleDisabledText(c.highContrast, c.window, c.text, c.disabled);
        EXPECT_EQ(shown, c.expected);
        if (shown) {
            EXPECT_GE(ContrastRatio(c.window, *shown), LEGIBLE_RATIO);
        }
    }
}

}  // namespace
}  // namespace orvane
