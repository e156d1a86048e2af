// orvane12-rcgen: writes what the desktop programs' .rc takes from the C++ sources, so that
// the resource compiler and the program share one source of each number and text:
//   orvane12-rcgen strings FILE   the string table, every text in every language
//   orvane12-rcgen dialogs FILE   the dialog templates, from the dialogs' layouts
//   orvane12-rcgen ids FILE       the numbers the .rc itself names, as #defines
#include <cstdio>
#include <string>
#include <string_view>
#include <utility>

#include "app/core/DialogIds.h"
#include "app/core/DialogLayouts.h"
#include "resources/Resources.h"
#include "texts/Languages.h"
#include "texts/StringTable.h"
#include "texts/Texts.h"

namespace {

// A C string literal as the resource compiler reads it: quotes doubled, the rest escaped
// as in C. UTF-8 bytes pass as they are (the file says #pragma code_page(65001)).
std::string RcLiteral(std::string_view text) {
    std::string out = "\"";
    for (const char c : text) {
        switch (c) {
            case '"':
                out += "\"\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                out += c;
        }
    }
    return out + "\"";
}

std::string StringTable() {
    std::string rc =
        "// Written by orvane12-rcgen from texts/StringTable.cpp.\n"
        "#pragma code_page(65001)\n"
        "LANGUAGE LANG_ENGLISH, SUBLANG_ENGLISH_US\n"
        "STRINGTABLE\nBEGIN\n";
    for (const orvane::StringTableRow& row : orvane::StringTableRows()) {
        for (const orvane::Language& language : orvane::LANGUAGES) {
            rc += "    " + std::to_string(row.id + language.textOffset) + ", " +
                  RcLiteral(row.texts[orvane::LanguageColumn(language)]) + "\n";
        }
    }
    return rc + "END\n";
}

// The styles a control adds to its statement's own, as the resource compiler names them.
std::string ControlStyles(uint32_t style) {
    static constexpr std::pair<uint32_t, const char*> WORDS[] = {
        {orvane::CONTROL_DISABLED, "WS_DISABLED"},
        {orvane::CONTROL_SUNKEN, "SS_SUNKEN"},
        {orvane::CONTROL_NO_PREFIX, "SS_NOPREFIX"},
        {orvane::CONTROL_MULTI_LINE, "ES_MULTILINE"},
        {orvane::CONTROL_READ_ONLY, "ES_READONLY"},
        {orvane::CONTROL_SMOOTH, "PBS_SMOOTH"},
        {orvane::CONTROL_VERTICAL_SCROLL, "WS_VSCROLL"},
        {orvane::CONTROL_BORDER, "WS_BORDER"},
        {orvane::CONTROL_GROUP, "WS_GROUP"},
        {orvane::CONTROL_TAB_STOP, "WS_TABSTOP"},
        // Taken from the statement's own, so last.
        {orvane::CONTROL_HIDDEN, "NOT WS_VISIBLE"},
    };
    std::string words;
    for (const auto& [bit, word] : WORDS) {
        if ((style & bit) != 0) {
            words += (words.empty() ? "" : " | ") + std::string(word);
        }
    }
    return words;
}

std::string Place(const orvane::DialogRect& rect) {
    return std::to_string(rect.x) + ", " + std::to_string(rect.y) + ", " + std::to_string(rect.cx) +
           ", " + std::to_string(rect.cy);
}

// One control as its template statement: the text statements and push buttons by name
// (their classes by number), the rest as CONTROL with its window class and its own style.
std::string ControlStatement(const orvane::DialogControl& control) {
    using orvane::ControlKind;
    const std::string text = RcLiteral(DialogControlText(control, orvane::LANG_INDEX_ENGLISH));
    const std::string id = std::to_string(control.id);
    const std::string styles = ControlStyles(control.style);
    const char* statement = nullptr;
    switch (control.kind) {
        case ControlKind::TEXT_LEFT:
            statement = "LTEXT";
            break;
        case ControlKind::TEXT_CENTRED:
            statement = "CTEXT";
            break;
        case ControlKind::PUSH_BUTTON:
            statement = "PUSHBUTTON";
            break;
        case ControlKind::DEFAULT_PUSH_BUTTON:
            statement = "DEFPUSHBUTTON";
            break;
        default:
            break;
    }
    if (statement != nullptr) {
        // Always with its styles: without any, a text statement would start a group.
        return std::string("    ") + statement + " " + text + ", " + id + ", " +
               Place(control.rect) + ", " + (styles.empty() ? "0" : styles) + "\n";
    }
    std::string windowClass;
    std::string own;
    std::string content = text;
    switch (control.kind) {
        case ControlKind::ICON:
            windowClass = "Static";
            own = "SS_ICON";
            content = std::to_string(control.textId);  // the icon's resource number
            break;
        case ControlKind::RADIO_BUTTON:
            windowClass = "Button";
            own = "BS_AUTORADIOBUTTON";
            break;
        case ControlKind::RICH_EDIT:
            windowClass = "RichEdit20W";
            break;
        default:
            windowClass = "msctls_progress32";
            break;
    }
    std::string style = own;
    if (!styles.empty()) {
        style += (style.empty() ? "" : " | ") + styles;
    }
    return "    CONTROL " + content + ", " + id + ", " + RcLiteral(windowClass) + ", " +
           (style.empty() ? "0" : style) + ", " + Place(control.rect) + "\n";
}

std::string Dialogs() {
    // The texts are English placeholders: each dialog sets those of the program's language
    // as it starts.
    std::string rc =
        "// Written by orvane12-rcgen from app/core/DialogLayouts.cpp.\n"
        "#pragma code_page(65001)\n";
    for (const orvane::DialogLayout& dialog : orvane::DialogLayouts()) {
        rc += "\n" + std::to_string(dialog.id) + " DIALOGEX " + Place(dialog.box) + "\n";
        rc += "STYLE DS_SETFONT | DS_MODALFRAME | WS_POPUP | WS_CAPTION";
        rc += (dialog.style & orvane::DIALOG_SYSTEM_MENU) != 0 ? " | WS_SYSMENU\n" : "\n";
        if ((dialog.style & orvane::DIALOG_TASK_BAR) != 0) {
            rc += "EXSTYLE WS_EX_APPWINDOW\n";
        }
        rc += "CAPTION " + RcLiteral(DialogCaption(dialog, orvane::LANG_INDEX_ENGLISH)) + "\n";
        rc += "FONT " + std::to_string(dialog.pointSize) + ", " + RcLiteral(dialog.face) +
              ", 400, 0, 0x1\nBEGIN\n";
        for (const orvane::DialogControl& control : dialog.controls) {
            rc += ControlStatement(control);
        }
        rc += "END\n";
    }
    return rc;
}

std::string Ids() {
    return "// Written by orvane12-rcgen from app/core/DialogIds.h.\n"
           "#define IDI_PROGRAM " +
           std::to_string(orvane::IDI_PROGRAM) + "\n";
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: orvane12-rcgen strings|dialogs|ids FILE\n");
        return 2;
    }
    const std::string what = argv[1];
    std::string text;
    if (what == "strings") {
        text = StringTable();
    } else if (what == "dialogs") {
        text = Dialogs();
    } else if (what == "ids") {
        text = Ids();
    } else {
        std::fprintf(stderr, "orvane12-rcgen: no such output: %s\n", argv[1]);
        return 2;
    }
    std::FILE* file = std::fopen(argv[2], "wb");
    if (file == nullptr) {
        std::fprintf(stderr, "orvane12-rcgen: cannot write %s\n", argv[2]);
        return 1;
    }
    const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    return std::fclose(file) == 0 && written ? 0 : 1;
}
