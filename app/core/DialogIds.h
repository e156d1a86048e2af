#pragma once

namespace orvane {

// The dialogs' templates and the program's icon, by their resource numbers.
constexpr int IDD_ABOUT = 100;
constexpr int IDD_MAIN = 200;
constexpr int IDD_LICENCE = 201;
constexpr int IDD_PROGRESS = 202;
constexpr int IDI_PROGRAM = 128;

// The OK and Cancel buttons of every dialog.
constexpr int IDC_OK = 1;
constexpr int IDC_CANCEL_BUTTON = 2;
// A static control that no code looks up.
constexpr int IDC_NONE = -1;

// The main window (200).
constexpr int IDC_HEADING = 1000;
constexpr int IDC_STATUS = 1004;
constexpr int IDC_START = 1005;
constexpr int IDC_CLOSE = 1006;
constexpr int IDC_CURRENT_TEMPLATE = 1009;
constexpr int IDC_UPDATED_TEMPLATE = 1010;
constexpr int IDC_CURRENT_LABEL = 1019;
constexpr int IDC_UPDATED_LABEL = 1020;
constexpr int IDC_TYPE_TEMPLATE = 1021;
// The version table: three rows of five cells, built from the templates above.
constexpr int VERSION_CELLS = 5;
constexpr int CURRENT_CELL_IDS[VERSION_CELLS] = {1011, 1012, 1015, 1017, 0};
constexpr int UPDATED_CELL_IDS[VERSION_CELLS] = {1013, 1014, 1016, 1018, 0};
constexpr int TYPE_CELL_IDS[VERSION_CELLS] = {1022, 1023, 1024, 1025, 0};

// The licence dialog (201).
constexpr int IDC_LICENCE_TEXT = 1001;
constexpr int IDC_ACCEPT = 1002;
constexpr int IDC_DO_NOT_ACCEPT = 1003;

// The progress dialog (202).
constexpr int IDC_PROGRESS_WARNING = 1004;
constexpr int IDC_PROGRESS_BAR = 1007;
constexpr int IDC_PROGRESS_LINE = 1008;

// The About box (100).
constexpr int IDC_ABOUT_ICON = 1008;
constexpr int IDC_ABOUT_VERSION = 1015;

// System commands of the main window: its About entry and the close command.
constexpr unsigned ABOUT_MENU_COMMAND = 0x0010;
constexpr unsigned CLOSE_COMMAND = 0xF060;

}  // namespace orvane
