#include "app/core/DialogLayouts.h"

#include "app/core/AboutDlgCore.h"
#include "texts/Texts.h"

namespace orvane {
namespace {

using enum ControlKind;

constexpr char DIALOG_FACE[] = "MS Shell Dlg";
constexpr int DIALOG_POINT_SIZE = 9;

// The rows: kind, number, place (x, y, width, height), text number, text of its own, styles.
// clang-format off

// 200: heading, the version table's labels and templates (their cells are made from the
// templates at run time), the status, Start and Cancel (Close after an update).
constexpr DialogControl MAIN_CONTROLS[] = {
    {TEXT_LEFT,           IDC_HEADING,          {8, 7, 152, 8},    IDS_HEADING,         nullptr,  CONTROL_GROUP},
    {TEXT_LEFT,           IDC_CURRENT_LABEL,    {12, 34, 57, 8},   IDS_CURRENT_VERSION, nullptr,  CONTROL_GROUP},
    {TEXT_LEFT,           IDC_UPDATED_LABEL,    {12, 50, 57, 8},   IDS_UPDATED_VERSION, nullptr,  CONTROL_GROUP},
    {TEXT_LEFT,           IDC_TYPE_TEMPLATE,    {75, 19, 32, 10},  0,                   "(type)", CONTROL_HIDDEN},
    {TEXT_CENTRED,        IDC_CURRENT_TEMPLATE, {75, 33, 32, 10},  0,                   nullptr,  CONTROL_SUNKEN | CONTROL_NO_PREFIX},
    {TEXT_CENTRED,        IDC_UPDATED_TEMPLATE, {75, 49, 32, 10},  0,                   nullptr,  CONTROL_SUNKEN | CONTROL_NO_PREFIX},
    {TEXT_LEFT,           IDC_STATUS,           {9, 66, 153, 29},  0,                   nullptr,  CONTROL_SUNKEN | CONTROL_NO_PREFIX},
    {PUSH_BUTTON,         IDC_START,            {56, 110, 50, 14}, IDS_START,           nullptr,  CONTROL_DISABLED},
    {DEFAULT_PUSH_BUTTON, IDC_CLOSE,            {109, 110, 50, 14}, IDS_CANCEL,         nullptr,  0},
};

// 201: the licence, the two choices, OK and Cancel.
constexpr DialogControl LICENCE_CONTROLS[] = {
    {RICH_EDIT,           IDC_LICENCE_TEXT,     {7, 7, 315, 134},  0,                 nullptr,
     CONTROL_MULTI_LINE | CONTROL_READ_ONLY | CONTROL_VERTICAL_SCROLL | CONTROL_BORDER | CONTROL_TAB_STOP},
    {RADIO_BUTTON,        IDC_ACCEPT,           {7, 151, 205, 10}, IDS_ACCEPT,        nullptr, CONTROL_GROUP | CONTROL_TAB_STOP},
    {RADIO_BUTTON,        IDC_DO_NOT_ACCEPT,    {7, 165, 205, 10}, IDS_DO_NOT_ACCEPT, nullptr, 0},
    {DEFAULT_PUSH_BUTTON, IDC_OK,               {217, 177, 50, 14}, IDS_OK,           nullptr, CONTROL_GROUP},
    {PUSH_BUTTON,         IDC_CANCEL_BUTTON,    {272, 177, 50, 14}, IDS_CANCEL,       nullptr, 0},
};

// 202: the warning, the bar, and under it the line that says in words where the update is.
constexpr DialogControl PROGRESS_CONTROLS[] = {
    {TEXT_CENTRED, IDC_PROGRESS_WARNING, {8, 9, 260, 20},  IDS_DO_NOT_DISCONNECT, nullptr, CONTROL_NO_PREFIX},
    {PROGRESS_BAR, IDC_PROGRESS_BAR,     {8, 36, 260, 13}, 0,                     nullptr, CONTROL_SMOOTH | CONTROL_BORDER},
    {TEXT_CENTRED, IDC_PROGRESS_LINE,    {8, 53, 260, 10}, 0,                     nullptr, CONTROL_NO_PREFIX},
};

// 100: the icon, the name and version, the maker's notice, OK.
constexpr DialogControl ABOUT_CONTROLS[] = {
    {ICON,                IDC_ABOUT_ICON,    {14, 15, 20, 20}, IDI_PROGRAM, nullptr,             0},
    {TEXT_LEFT,           IDC_ABOUT_VERSION, {55, 11, 141, 8}, 0,           nullptr,             CONTROL_NO_PREFIX},
    {TEXT_LEFT,           IDC_NONE,          {55, 29, 162, 8}, 0,           ABOUT_NOTICE_LINE_1, CONTROL_GROUP},
    {TEXT_LEFT,           IDC_NONE,          {55, 39, 141, 8}, 0,           ABOUT_NOTICE_LINE_2, CONTROL_GROUP},
    {DEFAULT_PUSH_BUTTON, IDC_OK,            {90, 58, 50, 16}, IDS_OK,      nullptr,             CONTROL_GROUP},
};

// The dialogs: number, box, font, caption, styles, controls. The progress dialog is taller
// than 58 units by the line under the bar, a little more than a line high so that the
// Chinese and Japanese faces keep their descents; it has no system menu, so no close box.
constexpr DialogLayout LAYOUTS[] = {
    {IDD_MAIN,     {0, 0, 171, 131}, DIALOG_POINT_SIZE, DIALOG_FACE, CAPTION_APP_TITLE,
     DIALOG_SYSTEM_MENU | DIALOG_TASK_BAR, MAIN_CONTROLS},
    {IDD_LICENCE,  {0, 0, 329, 198}, DIALOG_POINT_SIZE, DIALOG_FACE, IDS_LICENCE_CAPTION,
     DIALOG_SYSTEM_MENU, LICENCE_CONTROLS},
    {IDD_PROGRESS, {0, 0, 275, 70},  DIALOG_POINT_SIZE, DIALOG_FACE, IDS_PROGRESS_CAPTION,
     0, PROGRESS_CONTROLS},
    {IDD_ABOUT,    {0, 0, 230, 79},  DIALOG_POINT_SIZE, DIALOG_FACE, IDS_ABOUT_CAPTION,
     DIALOG_SYSTEM_MENU, ABOUT_CONTROLS},
};

// clang-format on

constexpr const DialogLayout* FindLayout(int dialogId) {
    for (const DialogLayout& dialog : LAYOUTS) {
        if (dialog.id == dialogId) {
            return &dialog;
        }
    }
    return nullptr;
}
constexpr bool HasLayout(int dialogId) { return FindLayout(dialogId) != nullptr; }
static_assert(HasLayout(IDD_ABOUT) && HasLayout(IDD_MAIN) && HasLayout(IDD_LICENCE) &&
              HasLayout(IDD_PROGRESS));

}  // namespace

std::span<const DialogLayout> DialogLayouts() { return LAYOUTS; }

const DialogLayout* FindDialogLayout(int dialogId) { return FindLayout(dialogId); }

const DialogLayout& DialogLayoutOf(int dialogId) { return *FindLayout(dialogId); }

const DialogControl* FindDialogControl(const DialogLayout& dialog, int controlId) {
    for (const DialogControl& control : dialog.controls) {
        if (control.id == controlId) {
            return &control;
        }
    }
    return nullptr;
}

std::string DialogCaption(const DialogLayout& dialog, int32_t language) {
    return dialog.captionId == CAPTION_APP_TITLE ? GetAppTitle(language)
                                                 : LoadLocalizedString(language, dialog.captionId);
}

std::string DialogControlText(const DialogControl& control, int32_t language) {
    if (control.text != nullptr) {
        return control.text;
    }
    if (control.textId == 0 || control.kind == ControlKind::ICON) {
        return {};
    }
    return LoadLocalizedString(language, control.textId);
}

}  // namespace orvane
