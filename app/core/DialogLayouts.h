#pragma once
#include <cstdint>
#include <span>
#include <string>

#include "app/core/DialogIds.h"

namespace orvane {

// The four dialogs' layouts, once for both front ends: orvane12-rcgen writes the Windows
// dialog templates from them, and the Qt dialogs build their controls from the same rows.
// Places and sizes are in dialog units, as the templates have them.

struct DialogRect {
    int16_t x;
    int16_t y;
    int16_t cx;
    int16_t cy;
};

// What a control is. A push button is always a tab stop; every other style is the row's.
enum class ControlKind : uint8_t {
    TEXT_LEFT,     // static text, left-aligned, wrapped
    TEXT_CENTRED,  // static text, centred, wrapped
    ICON,          // a static icon; its text number is the icon's resource number
    PUSH_BUTTON,
    DEFAULT_PUSH_BUTTON,  // the one Enter presses
    RADIO_BUTTON,         // automatic: a click checks it and clears the rest of its group
    RICH_EDIT,            // "RichEdit20W"
    PROGRESS_BAR,         // "msctls_progress32"
};

// Styles a control adds to those of its kind.
enum ControlStyle : uint32_t {
    CONTROL_HIDDEN = 1u << 0,     // not shown with the dialog
    CONTROL_DISABLED = 1u << 1,   // takes no input until enabled
    CONTROL_SUNKEN = 1u << 2,     // a sunken edge
    CONTROL_NO_PREFIX = 1u << 3,  // '&' shown as it is, not as a mnemonic
    CONTROL_GROUP = 1u << 4,      // starts a group: the arrow keys move within it
    CONTROL_TAB_STOP = 1u << 5,   // Tab stops on it
    CONTROL_BORDER = 1u << 6,
    CONTROL_VERTICAL_SCROLL = 1u << 7,
    CONTROL_MULTI_LINE = 1u << 8,
    CONTROL_READ_ONLY = 1u << 9,
    CONTROL_SMOOTH = 1u << 10,  // a progress bar that fills without blocks
};

// Styles of a dialog window. Every one is a pop-up with a caption and a modal frame.
enum DialogStyle : uint32_t {
    DIALOG_SYSTEM_MENU = 1u << 0,  // a system menu, and with it the close box
    DIALOG_TASK_BAR = 1u << 1,     // shown in the task bar: a main window of its own
};

struct DialogControl {
    ControlKind kind;
    int id;  // IDC_NONE for one that no code looks up
    DialogRect rect;
    // The text the control shows, by its number in the string table; 0 for none.
    uint32_t textId;
    // Its text where no number stands for it (the About box's fixed lines), else null.
    const char* text;
    uint32_t style;  // ControlStyle
};

// The caption of the main window: the application's title, which three texts make.
constexpr uint32_t CAPTION_APP_TITLE = 0;

struct DialogLayout {
    int id;          // IDD_...
    DialogRect box;  // x and y 0: the dialogs place themselves
    int pointSize;   // the dialog font's size
    const char* face;
    uint32_t captionId;  // the caption's text number, or CAPTION_APP_TITLE
    uint32_t style;      // DialogStyle
    std::span<const DialogControl> controls;
};

// Every dialog; one by its number (null for none); the layout of IDD_ABOUT, IDD_MAIN,
// IDD_LICENCE or IDD_PROGRESS, which the table is sure to hold.
std::span<const DialogLayout> DialogLayouts();
const DialogLayout* FindDialogLayout(int dialogId);
const DialogLayout& DialogLayoutOf(int dialogId);
// The row of a control with that number, or null.
const DialogControl* FindDialogControl(const DialogLayout& dialog, int controlId);

// The caption and a control's text in a language. The templates carry them in English
// (LANG_INDEX_ENGLISH); the dialogs put their language's in place as they start.
std::string DialogCaption(const DialogLayout& dialog, int32_t language);
std::string DialogControlText(const DialogControl& control, int32_t language);

}  // namespace orvane
