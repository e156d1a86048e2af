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

// A copy of the font with its weight raised by 300 (normal becomes bold), as the
// alert texts have it; null when the window has no font of its own.
HFONT HeavierFont(HFONT font);

}  // namespace orvane
