// The desktop programs' resources as the system reads them: every text of the string
// table, the dialog templates (against the dialogs' layouts), the icon, the version
// information and the manifest.
#include <gtest/gtest.h>
#include <windows.h>
// After windows.h, which it needs.
#include <commctrl.h>

#include <string>
#include <vector>

#include "app/core/DialogLayouts.h"
#include "resources/Resources.h"
#include "resources/VersionResource.h"
#include "tests/app/win32/WindowDriver.h"
#include "texts/Languages.h"
#include "texts/StringTable.h"
#include "texts/Texts.h"

namespace orvane::test {
namespace {

// Copies by the returned length, because a string table entry is counted and carries no ending
// zero that could be relied on. An id with no text gives an empty string, which the checks for ids
// outside the table depend on.
std::wstring LoadText(UINT id) {
    const wchar_t* text = nullptr;
    // Length 0: a pointer into the resource itself, so that an empty text and a missing
    // one can be told apart by the length alone.
    const int length =
        LoadStringW(GetModuleHandleW(nullptr), id, reinterpret_cast<LPWSTR>(&text), 0);
    return length > 0 ? std::wstring(text, static_cast<size_t>(length)) : std::wstring();
}

// Every text in every language, as LoadStringW gives it, equals the table both builds take
// their texts from.
TEST(StringTable, EveryTextInEveryLanguageIsTheTablesOwn) {
    // Counts the comparisons made, so that the total below can show that each row was met in three
    // languages.
    size_t texts = 0;
    for (const StringTableRow& row : StringTableRows()) {
        for (const Language& language : LANGUAGES) {
            // A language's text sits at the row's id plus that language's offset: row 4003 is at
            // 14003 in Japanese, as the literal cases in the next test show.
            EXPECT_EQ(LoadText(row.id + language.textOffset),
                      W(std::string(row.texts[LanguageColumn(language)])))
                << row.id << " " << language.tag;
            ++texts;
        }
    }
    // The 3 is written out on purpose: 10 rows must give 30 comparisons, so a language added to or
    // dropped from LANGUAGES fails here until the number is changed.
    EXPECT_EQ(texts, StringTableRows().size() * 3);
    // No text beyond the table's.
    EXPECT_EQ(LoadText(508), L"");
    // 501 plus 30000, where the next step of 10000 after the 2xxxx texts would fall.
    EXPECT_EQ(LoadText(30501), L"");
}

// A few texts against their letters as written: quotes, line breaks, the leading
// blank, mnemonics and the full-width punctuation survive the resource compiler.
TEST(StringTable, TextsKeepTheirQuotesLineBreaksAndPunctuation) {
    // The expected texts are spelled out here and not taken from StringTableRows, so a wrong
    // letter in the table itself fails too, which the comparison with the table could not show.
    const struct {
        UINT id;
        const char* text;
    } cases[] = {
        {503, " FW-"},
        {501, "&About ORVANE-12 FW-Updater"},
        {4000, "After closing all applications using ORVANE-12, press the \"Start\" button."},
        {4003, "No update needed. \r\n\r\nStart update?"},
        {5001, "Cannot find ORVANE-12.\r\nCheck your connection and try again."},
        {10601, "キャンセル"},
        {14003, "更新の必要はありません。\r\n\r\n更新しますか？"},
        {20599, "确定"},
        {24000, "关闭使用 ORVANE-12 的所有应用程序后，按“开始”按钮。"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(LoadText(c.id), W(c.text)) << c.id;
    }
}

// A DLGTEMPLATEEX read as the system reads it: the box, its caption and font and each
// control's number, class, place, styles and text.
struct Control {
    int id;
    std::wstring windowClass;
    short x, y, cx, cy;
    DWORD style;
    DWORD exStyle;
    std::wstring text;
};
// The zeros and the empty control list are also what ReadTemplate returns when it finds no usable
// template, so a missing dialog shows up as failed sizes and counts.
struct Template {
    short x = 0, y = 0, cx = 0, cy = 0;
    DWORD style = 0;
    DWORD exStyle = 0;
    std::wstring caption;
    WORD pointSize = 0;
    std::wstring face;
    std::vector<Control> controls;
};

// Rounds an address up to a multiple of "to", which must be a power of two for the mask to work.
// With 4, an address ending in 0x1A becomes 0x1C, and one ending in 0x1C stays.
const BYTE* Align(const BYTE* p, size_t to) {
    return reinterpret_cast<const BYTE*>((reinterpret_cast<uintptr_t>(p) + to - 1) & ~(to - 1));
}

// A window class as the system compares it: in capitals, the predefined ones by name.
std::wstring ClassName(std::wstring name) {
    // Window class names are compared without regard to case, so both the template's name and the
    // expected one pass through here before they are compared.
    for (wchar_t& c : name) c = static_cast<wchar_t>(towupper(c));
    // ReadField writes ordinals in decimal, so the button class 0x80 arrives as "#128" and the
    // static class 0x82 as "#130". Mapping them to names makes a template that spells out "Button"
    // equal to one that uses the ordinal.
    if (name == L"#128") return L"BUTTON";
    if (name == L"#130") return L"STATIC";
    return name;
}

// A name or ordinal field: 0xFFFF then the ordinal, else a zero-ended text.
std::wstring ReadField(const BYTE*& p) {
    const auto* w = reinterpret_cast<const WORD*>(p);
    // Moves p past the field in both cases, so calls must follow the order of the fields in the
    // template. An absent menu or class is a single zero word, read as an empty text.
    if (w[0] == 0xFFFF) {
        p += 4;
        return L"#" + std::to_wstring(w[1]);
    }
    std::wstring text(reinterpret_cast<const wchar_t*>(p));
    // Counts the ending zero, at two bytes a character: "OK" takes 6 bytes and an empty text 2.
    p += (text.size() + 1) * 2;
    return text;
}

// Walks the packed template with a moving pointer, since the texts vary in length and nothing
// after the first one has a fixed offset. Returns an empty Template if the resource is missing or
// of the older format.
Template ReadTemplate(int id) {
    Template t;
    HRSRC found = FindResourceW(nullptr, MAKEINTRESOURCEW(id), RT_DIALOG);
    if (found == nullptr) return t;
    // Points into the loaded module's own memory, so there is nothing to free.
    const BYTE* p = static_cast<const BYTE*>(LockResource(LoadResource(nullptr, found)));
    const auto* header = reinterpret_cast<const WORD*>(p);
    if (header[0] != 1 || header[1] != 0xFFFF) return t;  // not a DLGTEMPLATEEX
    // The first 8 bytes are the version, the signature and the help id. The fields are read at
    // byte offsets because the format has no padding for a C++ struct to match.
    t.exStyle = *reinterpret_cast<const DWORD*>(p + 8);
    t.style = *reinterpret_cast<const DWORD*>(p + 12);
    const WORD count = *reinterpret_cast<const WORD*>(p + 16);
    t.x = *reinterpret_cast<const short*>(p + 18);
    t.y = *reinterpret_cast<const short*>(p + 20);
    t.cx = *reinterpret_cast<const short*>(p + 22);
    t.cy = *reinterpret_cast<const short*>(p + 24);
    // 16 bytes up to the control count, 2 for the count and 8 for the box.
    p += 26;
    ReadField(p);  // menu
    ReadField(p);  // class
    t.caption = ReadField(p);
    // The font fields exist in a template only when its style has DS_SETFONT. Without that style
    // the controls would start here, and this read would take their bytes for a font.
    t.pointSize = *reinterpret_cast<const WORD*>(p);
    p += 6;  // point size, weight, italic, charset
    t.face = ReadField(p);
    for (WORD i = 0; i < count; ++i) {
        // Each control starts on a 4-byte boundary, but the texts and extra data before it may end
        // between two. Without this step the offsets below would be off by the padding.
        p = Align(p, 4);
        Control c{};
        // Offset 0 holds the control's help id, which is skipped.
        c.exStyle = *reinterpret_cast<const DWORD*>(p + 4);
        c.style = *reinterpret_cast<const DWORD*>(p + 8);
        c.x = *reinterpret_cast<const short*>(p + 12);
        c.y = *reinterpret_cast<const short*>(p + 14);
        c.cx = *reinterpret_cast<const short*>(p + 16);
        c.cy = *reinterpret_cast<const short*>(p + 18);
        // The extended format stores the id in 32 bits, so a label's -1 reads back as -1 and not
        // as 65535.
        c.id = *reinterpret_cast<const int*>(p + 20);
        p += 24;
        c.windowClass = ClassName(ReadField(p));
        c.text = ReadField(p);
        const WORD extra = *reinterpret_cast<const WORD*>(p);
        // Steps over the count word and that many bytes of creation data, so that the next control
        // is found even when a control carries some.
        p += 2 + extra;
        t.controls.push_back(c);
    }
    return t;
}

// The class may be given as an ordinal such as "#130" or as a name, since ExpectControls puts it
// through ClassName.
struct Expected {
    int id;
    const wchar_t* windowClass;
    short x, y, cx, cy;
};

// Compares by position, so the order of the rows matters as well; in a dialog that order is also
// the tab order. The size is asserted first because the loop uses one index for both lists.
void ExpectControls(const Template& t, const std::vector<Expected>& expected) {
    ASSERT_EQ(t.controls.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        const Control& c = t.controls[i];
        const Expected& e = expected[i];
        EXPECT_EQ(c.id, e.id) << i;
        EXPECT_EQ(c.windowClass, ClassName(e.windowClass)) << e.id;
        EXPECT_EQ(c.x, e.x) << e.id;
        EXPECT_EQ(c.y, e.y) << e.id;
        EXPECT_EQ(c.cx, e.cx) << e.id;
        EXPECT_EQ(c.cy, e.cy) << e.id;
    }
}

TEST(DialogTemplates, TheMainWindowIs200WithItsControls) {
    const Template t = ReadTemplate(200);
    EXPECT_EQ(t.cx, 171);
    EXPECT_EQ(t.cy, 131);
    EXPECT_EQ(t.face, L"MS Shell Dlg");
    EXPECT_EQ(t.pointSize, 9);
    // Compares the masked bits with the full set, since WS_CAPTION is two bits and a test for
    // non-zero would pass with only one of them. Other style bits are left to the row-for-row
    // test.
    EXPECT_EQ(t.style & (WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME),
              static_cast<DWORD>(WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME));
    ExpectControls(t, {{1000, L"#130", 8, 7, 152, 8},
                       {1019, L"#130", 12, 34, 57, 8},
                       {1020, L"#130", 12, 50, 57, 8},
                       {1021, L"#130", 75, 19, 32, 10},
                       {1009, L"#130", 75, 33, 32, 10},
                       {1010, L"#130", 75, 49, 32, 10},
                       {1004, L"#130", 9, 66, 153, 29},
                       {1005, L"#128", 56, 110, 50, 14},
                       {1006, L"#128", 109, 110, 50, 14}});
    // Indexes follow the list above: 3 is control 1021, 7 is 1005 and 8 is 1006. A row inserted
    // earlier shifts them.
    EXPECT_EQ(t.controls[3].style & WS_VISIBLE, 0u) << "the type row's template is hidden";
    EXPECT_NE(t.controls[7].style & WS_DISABLED, 0u) << "Start is disabled";
    // The low four bits of a button's style hold its type as a number, not as flags, so they are
    // compared for equality.
    EXPECT_EQ(t.controls[8].style & 0xF, static_cast<DWORD>(BS_DEFPUSHBUTTON));
}

TEST(DialogTemplates, TheLicenceIs201WithItsRichEdit) {
    const Template t = ReadTemplate(201);
    EXPECT_EQ(t.cx, 329);
    EXPECT_EQ(t.cy, 198);
    EXPECT_EQ(t.face, L"MS Shell Dlg");
    // Buttons 1 and 2 have the numbers of IDOK and IDCANCEL, which the dialog manager sends for
    // Enter and Escape.
    ExpectControls(t, {{1001, L"RichEdit20W", 7, 7, 315, 134},
                       {1002, L"#128", 7, 151, 205, 10},
                       {1003, L"#128", 7, 165, 205, 10},
                       {1, L"#128", 217, 177, 50, 14},
                       {2, L"#128", 272, 177, 50, 14}});
    const DWORD edit = t.controls[0].style;
    EXPECT_NE(edit & ES_MULTILINE, 0u);
    EXPECT_NE(edit & ES_READONLY, 0u);
    EXPECT_NE(edit & WS_VSCROLL, 0u);
}

TEST(DialogTemplates, TheProgressDialogIs202WithoutACloseBox) {
    const Template t = ReadTemplate(202);
    EXPECT_EQ(t.cx, 275);
    // 58 and the progress line under the bar.
    EXPECT_EQ(t.cy, 70);
    EXPECT_EQ(t.style & WS_SYSMENU, 0u);
    // The last line runs from 53 to 63, which leaves 7 units below it in the height of 70.
    ExpectControls(t, {{1004, L"#130", 8, 9, 260, 20},
                       {1007, L"msctls_progress32", 8, 36, 260, 13},
                       {1008, L"#130", 8, 53, 260, 10}});
}

TEST(DialogTemplates, TheAboutBoxIs100) {
    const Template t = ReadTemplate(100);
    EXPECT_EQ(t.cx, 230);
    EXPECT_EQ(t.cy, 79);
    // Two labels share the number -1, so only their position in the list tells them apart.
    ExpectControls(t, {{1008, L"#130", 14, 15, 20, 20},
                       {1015, L"#130", 55, 11, 141, 8},
                       {-1, L"#130", 55, 29, 162, 8},
                       {-1, L"#130", 55, 39, 141, 8},
                       {1, L"#128", 90, 58, 50, 16}});
    // A static control's type is a number within its style, so it is masked out and compared
    // whole.
    EXPECT_EQ(t.controls[0].style & SS_TYPEMASK, static_cast<DWORD>(SS_ICON));
}

// What each kind of control is in a template: its window class and its own styles, as the
// system defines them (a push button is always a tab stop).
struct KindOnWindows {
    const wchar_t* windowClass;
    DWORD style;
};
// The switch has no default; a kind without a case falls through to the empty class at the end,
// which matches no real control.
KindOnWindows OnWindows(ControlKind kind) {
    switch (kind) {
        case ControlKind::TEXT_LEFT:
            return {L"#130", SS_LEFT};
        case ControlKind::TEXT_CENTRED:
            return {L"#130", SS_CENTER};
        case ControlKind::ICON:
            return {L"#130", SS_ICON};
        case ControlKind::PUSH_BUTTON:
            return {L"#128", BS_PUSHBUTTON | WS_TABSTOP};
        case ControlKind::DEFAULT_PUSH_BUTTON:
            return {L"#128", BS_DEFPUSHBUTTON | WS_TABSTOP};
        case ControlKind::RADIO_BUTTON:
            // Has no tab stop of its own, unlike the push buttons: a radio button gets one only if
            // its row carries CONTROL_TAB_STOP.
            return {L"#128", BS_AUTORADIOBUTTON};
        case ControlKind::RICH_EDIT:
            return {L"RichEdit20W", 0};
        case ControlKind::PROGRESS_BAR:
            return {L"msctls_progress32", 0};
    }
    return {L"", 0};
}

// Builds the complete style expected of a row: the child and visible bits, the kind's own style,
// then one Windows bit for each flag set. A disabled push button gives WS_CHILD, WS_VISIBLE,
// WS_TABSTOP and WS_DISABLED.
DWORD StyleOnWindows(const DialogControl& control) {
    DWORD style = WS_CHILD | WS_VISIBLE | OnWindows(control.kind).style;
    // The low 16 bits of a style mean different things to different classes: PBS_SMOOTH, SS_CENTER
    // and BS_DEFPUSHBUTTON are all 1. A flag therefore makes sense only on a row of the class it
    // belongs to.
    const struct {
        uint32_t bit;
        DWORD style;
    } added[] = {
        {CONTROL_DISABLED, WS_DISABLED},       {CONTROL_SUNKEN, SS_SUNKEN},
        {CONTROL_NO_PREFIX, SS_NOPREFIX},      {CONTROL_GROUP, WS_GROUP},
        {CONTROL_TAB_STOP, WS_TABSTOP},        {CONTROL_BORDER, WS_BORDER},
        {CONTROL_VERTICAL_SCROLL, WS_VSCROLL}, {CONTROL_MULTI_LINE, ES_MULTILINE},
        {CONTROL_READ_ONLY, ES_READONLY},      {CONTROL_SMOOTH, PBS_SMOOTH},
    };
    for (const auto& a : added) {
        if ((control.style & a.bit) != 0) style |= a.style;
    }
    // Hidden takes a bit away instead of adding one, so it cannot be a row of the table above.
    if ((control.style & CONTROL_HIDDEN) != 0) style &= ~static_cast<DWORD>(WS_VISIBLE);
    return style;
}

// The compiled templates are the dialogs' layouts, row for row: the box, its styles,
// caption and font; each control's number, kind, place, styles and English text.
TEST(DialogTemplates, EachIsItsLayoutRowForRow) {
    // Pins the number of layouts, so that one added or lost is noticed here.
    ASSERT_EQ(DialogLayouts().size(), 4u);
    for (const DialogLayout& layout : DialogLayouts()) {
        SCOPED_TRACE("dialog " + std::to_string(layout.id));
        const Template t = ReadTemplate(layout.id);
        EXPECT_EQ(t.x, layout.box.x);
        EXPECT_EQ(t.y, layout.box.y);
        EXPECT_EQ(t.cx, layout.box.cx);
        EXPECT_EQ(t.cy, layout.box.cy);
        // The whole style is compared, not a mask, so a stray bit in the template fails as surely
        // as a missing one.
        DWORD style = DS_SETFONT | DS_MODALFRAME | WS_POPUP | WS_CAPTION;
        if ((layout.style & DIALOG_SYSTEM_MENU) != 0) style |= WS_SYSMENU;
        EXPECT_EQ(t.style, style);
        EXPECT_EQ(t.exStyle,
                  (layout.style & DIALOG_TASK_BAR) != 0 ? static_cast<DWORD>(WS_EX_APPWINDOW) : 0u);
        EXPECT_EQ(t.caption, W(DialogCaption(layout, LANG_INDEX_ENGLISH)));
        EXPECT_EQ(t.pointSize, layout.pointSize);
        EXPECT_EQ(t.face, W(layout.face));
        ASSERT_EQ(t.controls.size(), layout.controls.size());
        for (size_t i = 0; i < t.controls.size(); ++i) {
            const Control& c = t.controls[i];
            const DialogControl& row = layout.controls[i];
            // Names the row as well as the id, since ids such as -1 can repeat within a dialog.
            SCOPED_TRACE("control " + std::to_string(row.id) + ", row " + std::to_string(i));
            EXPECT_EQ(c.id, row.id);
            EXPECT_EQ(c.windowClass, ClassName(OnWindows(row.kind).windowClass));
            EXPECT_EQ(c.x, row.rect.x);
            EXPECT_EQ(c.y, row.rect.y);
            EXPECT_EQ(c.cx, row.rect.cx);
            EXPECT_EQ(c.cy, row.rect.cy);
            EXPECT_EQ(c.style, StyleOnWindows(row)) << std::hex << c.style;
            EXPECT_EQ(c.exStyle, 0u);
            if (row.kind == ControlKind::ICON) {
                // An icon's text field holds the icon's resource number as an ordinal, so a textId
                // of 128 reads back as "#128". ClassName is not applied to texts, so it is not
                // mistaken for a button.
                EXPECT_EQ(c.text, L"#" + std::to_wstring(row.textId));
            } else {
                EXPECT_EQ(c.text, W(DialogControlText(row, LANG_INDEX_ENGLISH)));
            }
        }
    }
}

TEST(Resources, TheIconTheLicencesAndTheImageAreThere) {
    for (const int size : {16, 32, 48}) {
        HICON icon = static_cast<HICON>(LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(128),
                                                   IMAGE_ICON, size, size, LR_DEFAULTCOLOR));
        EXPECT_NE(icon, nullptr) << size;
        // Loaded without LR_SHARED, the icon belongs to the caller and has to be destroyed.
        if (icon != nullptr) DestroyIcon(icon);
    }
    // The licences are numbered like the texts: 130, then the same number plus 10000 and plus
    // 20000.
    for (const int id : {130, 10130, 20130}) {
        const auto licence = LoadCustomResource("23", id);
        // Asserted before the bytes are indexed. FF FE is the byte order mark of little-endian
        // UTF-16, and 4 bytes leave room for at least one character after it.
        ASSERT_GE(licence.size(), 4u) << id;
        EXPECT_EQ(licence[0], 0xFF) << id;
        EXPECT_EQ(licence[1], 0xFE) << id;
        EXPECT_NE(FindResourceW(nullptr, MAKEINTRESOURCEW(id), MAKEINTRESOURCEW(23)), nullptr);
    }
    EXPECT_FALSE(LoadFirmwareImageResource().empty());
    // Looks the image up by a type given as a name, where the licences above use a number.
    EXPECT_NE(FindResourceW(nullptr, MAKEINTRESOURCEW(131), L"BIN"), nullptr);
}

TEST(Resources, TheVersionResourceNamesTheProductAndItsVersion) {
    const ProductVersionInfo info = ReadProductVersion(ProgramVersionResource());
    EXPECT_EQ(info.productName, u"ORVANE-12 FW-Updater");
    EXPECT_EQ(info.major, 1);
    EXPECT_EQ(info.minor, 0);
    EXPECT_EQ(info.build, 0);
}

TEST(Resources, TheManifestAsksForCommonControls6PerMonitorDpiAndNoElevation) {
    // Type 24 is RT_MANIFEST, and 1 is the number under which Windows looks for a program's own
    // manifest when it starts a process.
    HRSRC found = FindResourceW(nullptr, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24));
    ASSERT_NE(found, nullptr);
    const char* bytes = static_cast<const char*>(LockResource(LoadResource(nullptr, found)));
    // Resource bytes have no ending zero, so the length must come from SizeofResource.
    const std::string manifest(bytes, SizeofResource(nullptr, found));
    // These are searched as plain text, not parsed as XML, so a manifest with the same meaning but
    // other quotes, spacing or attribute order would fail.
    for (const char* wanted : {"name=\"Microsoft.Windows.Common-Controls\" version=\"6.0.0.0\"",
                               "PerMonitorV2", "level=\"asInvoker\"", ">UTF-8</activeCodePage>"}) {
        EXPECT_NE(manifest.find(wanted), std::string::npos) << wanted;
    }
}

}  // namespace
}  // namespace orvane::test
