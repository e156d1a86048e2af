/*
 * Carries text between the program's UTF-8 strings and the wide-character Win32 calls, and holds
 * small drawing and layout helpers for its windows. Text goes out through Widen and comes back
 * through Narrow, whether it lies in a window or in the string resources. The high-contrast test
 * weighs the system's switch together with two theme colours, and AlertTextColours takes such an
 * answer as its parameter. Nothing is kept between calls.
 */
#include "app/win32/UiText.h"

#include <algorithm>

#include "app/core/Accessibility.h"
#include "platform/win32/WideText.h"

namespace orvane {
namespace {
constexpr LONG HEAVIER = 300;
constexpr LONG HEAVIEST = FW_HEAVY;
Rgb SysColour(int index) {
    const COLORREF colour = GetSysColor(index);
    return {GetRValue(colour), GetGValue(colour), GetBValue(colour)};
}

}  // namespace

std::string ResourceString(uint32_t id) {
    // With no buffer, LoadStringW gives the text where it lies in the resource, of any
    // length (its block counts each text's units; none ends with a zero).
    const wchar_t* text = nullptr;
    const int length =
        LoadStringW(GetModuleHandleW(nullptr), id, reinterpret_cast<LPWSTR>(&text), 0);
    if (length <= 0 || text == nullptr) {
        return {};
    }
    return Narrow(std::wstring_view(text, static_cast<size_t>(length)));
}

bool IsHighContrastTheme() {
    HIGHCONTRASTW highContrast{};
    // The system call checks cbSize and fails when it is not set beforehand.
    highContrast.cbSize = sizeof highContrast;
    const bool system =
        SystemParametersInfoW(SPI_GETHIGHCONTRAST, sizeof highContrast, &highContrast, 0) &&
        (highContrast.dwFlags & HCF_HIGHCONTRASTON) != 0;
    // A static text is drawn in the window text colour on the dialog's face.
    return orvane::IsHighContrastTheme(system, SysColour(COLOR_BTNFACE),
                                       SysColour(COLOR_WINDOWTEXT));
}

INT_PTR AlertTextColours(HDC dc, bool highContrast) {
    const std::optional<Rgb> colour = AlertTextColour(highContrast);
    if (!colour) {
        return FALSE;
    }
    SetTextColor(dc, RGB(colour->r, colour->g, colour->b));
    // Otherwise the letters would stand on the device context's own background colour. The brush
    // returned below belongs to the system, so nobody has to delete it.
    SetBkMode(dc, TRANSPARENT);
    return reinterpret_cast<INT_PTR>(GetSysColorBrush(COLOR_BTNFACE));
}

void NotifyNameChange(HWND control) {
    if (control != nullptr) {
        NotifyWinEvent(EVENT_OBJECT_NAMECHANGE, control, OBJID_CLIENT, CHILDID_SELF);
    }
}

void NotifyValueChange(HWND control) {
    if (control != nullptr) {
        NotifyWinEvent(EVENT_OBJECT_VALUECHANGE, control, OBJID_CLIENT, CHILDID_SELF);
    }
}

void SetText(HWND window, const std::string& text) { SetWindowTextW(window, Widen(text).c_str()); }

std::string GetText(HWND window) {
    const int length = GetWindowTextLengthW(window);
    // One unit more for the closing zero, which GetWindowTextW counts in the size it is given but
    // not in the length it returns.
    std::wstring text(static_cast<size_t>(std::max(length, 0)) + 1, L'\0');
    const int copied = GetWindowTextW(window, text.data(), static_cast<int>(text.size()));
    text.resize(static_cast<size_t>(std::max(copied, 0)));
    return Narrow(text);
}

void CentreWindow(HWND window, HWND over) {
    RECT area{};
    if (over == nullptr || !GetWindowRect(over, &area)) {
        SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0);
    }
    RECT rect{};
    GetWindowRect(window, &rect);
    const int width = rect.right - rect.left;
    const int height = rect.bottom - rect.top;
    // An area 800 wide starting at 100 and a window 300 wide give 100 + 500 / 2 = 350. A window
    // larger than the area sticks out on both sides.
    SetWindowPos(window, nullptr, area.left + (area.right - area.left - width) / 2,
                 area.top + (area.bottom - area.top - height) / 2, 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

HFONT HeavierFont(HFONT font) {
    LOGFONTW description{};
    if (font == nullptr || GetObjectW(font, sizeof description, &description) == 0) {
        return nullptr;
    }
    // 400 becomes 700, while 700 stops at 900 instead of reaching 1000. The caller owns the new
    // font and deletes it.
    description.lfWeight = std::min(description.lfWeight + HEAVIER, HEAVIEST);
    return CreateFontIndirectW(&description);
}

}  // namespace orvane
