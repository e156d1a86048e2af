#pragma once
#include <windows.h>

#include <cstdint>
#include <string>

#include "app/core/UpdaterAppCore.h"

namespace orvane {

// The text with that number in the program's own string table (its resources, where
// translators edit it), in UTF-8; empty when there is none. The texts' source of the
// desktop program (UseStringSource).
std::string ResourceString(uint32_t id);

// A control's or window's text, in UTF-8 and back.
void SetText(HWND window, const std::string& text);
std::string GetText(HWND window);

// Where the dialog's owner is, or the screen's work area without one: the window goes
// to its middle.
void CentreWindow(HWND window, HWND over);

// Whether the user's theme is a high-contrast one: the system's switch
// (SPI_GETHIGHCONTRAST), or the dialogs' colours of the user's colour scheme
// (app/core/Accessibility.h decides).
bool IsHighContrastTheme();
// WM_CTLCOLORSTATIC of a red text (an alert status, the progress warning): red on the
// dialog's own background in the normal theme; FALSE, the system's own colours, in a
// high-contrast one.
INT_PTR AlertTextColours(HDC dc, bool highContrast);
// Tells screen readers that a control's name (a static's text) or value (a progress bar's
// position, an edit's text) has changed.
void NotifyNameChange(HWND control);
void NotifyValueChange(HWND control);

// A copy of the font with its weight raised by 300 (normal becomes bold), as the
// alert texts have it; null when the window has no font of its own.
HFONT HeavierFont(HFONT font);

}  // namespace orvane
