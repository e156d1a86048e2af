// orvane12-rcgen: writes what the desktop programs' .rc takes from the C++ sources, so that
// the resource compiler and the program share one source of each number and text:
//   orvane12-rcgen strings FILE   the string table, every text in every language
//   orvane12-rcgen ids FILE       the dialogs' and controls' numbers, as #defines
#include <cstdio>
#include <string>
#include <string_view>

#include "app/core/AboutDlgCore.h"
#include "app/core/DialogIds.h"
#include "texts/Languages.h"
#include "resources/Resources.h"
#include "texts/StringTable.h"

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

#define ID_DEFINE(name) \
    { #name, std::to_string(orvane::name) }
#define TEXT_DEFINE(name) \
    { #name, RcLiteral(orvane::name) }

std::string Ids() {
    const std::pair<const char*, std::string> defines[] = {
        ID_DEFINE(IDD_ABOUT),
        ID_DEFINE(IDD_MAIN),
        ID_DEFINE(IDD_LICENCE),
        ID_DEFINE(IDD_PROGRESS),
        ID_DEFINE(IDI_PROGRAM),
        ID_DEFINE(IDR_FIRMWARE_IMAGE),
        ID_DEFINE(IDR_LICENCE),
        ID_DEFINE(IDC_OK),
        ID_DEFINE(IDC_CANCEL_BUTTON),
        ID_DEFINE(IDC_HEADING),
        ID_DEFINE(IDC_STATUS),
        ID_DEFINE(IDC_START),
        ID_DEFINE(IDC_CLOSE),
        ID_DEFINE(IDC_CURRENT_TEMPLATE),
        ID_DEFINE(IDC_UPDATED_TEMPLATE),
        ID_DEFINE(IDC_CURRENT_LABEL),
        ID_DEFINE(IDC_UPDATED_LABEL),
        ID_DEFINE(IDC_TYPE_TEMPLATE),
        ID_DEFINE(IDC_LICENCE_TEXT),
        ID_DEFINE(IDC_ACCEPT),
        ID_DEFINE(IDC_DO_NOT_ACCEPT),
        ID_DEFINE(IDC_PROGRESS_WARNING),
        ID_DEFINE(IDC_PROGRESS_BAR),
        ID_DEFINE(IDC_PROGRESS_LINE),
        ID_DEFINE(IDC_ABOUT_ICON),
        ID_DEFINE(IDC_ABOUT_VERSION),
        TEXT_DEFINE(ABOUT_NOTICE_LINE_1),
        TEXT_DEFINE(ABOUT_NOTICE_LINE_2),
    };
    std::string rh = "// Written by orvane12-rcgen from app/core/DialogIds.h and its neighbours.\n";
    for (const auto& [name, value] : defines) {
        rh += std::string("#define ") + name + " " + value + "\n";
    }
    return rh;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: orvane12-rcgen strings|ids FILE\n");
        return 2;
    }
    const std::string what = argv[1];
    if (what != "strings" && what != "ids") {
        std::fprintf(stderr, "orvane12-rcgen: no such output: %s\n", argv[1]);
        return 2;
    }
    const std::string text = what == "strings" ? StringTable() : Ids();
    std::FILE* file = std::fopen(argv[2], "wb");
    if (file == nullptr) {
        std::fprintf(stderr, "orvane12-rcgen: cannot write %s\n", argv[2]);
        return 1;
    }
    const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    return std::fclose(file) == 0 && written ? 0 : 1;
}
