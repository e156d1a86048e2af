#pragma once
#include <cstdint>
#include <string_view>

namespace orvane {

// Version texts come as "1.04" (digit, full stop, two digits) or as "104A" (three digits
// and a letter). The parsed value holds the parts one per byte, most significant first:
// "1.04" is 0x01000400, "104A" is 0x01000441. Any other shape, and no text, parse to 0.
int32_t ParseVersion(const wchar_t* text);
int32_t ParseVersion(std::wstring_view text);

// Whether a device at deviceVersion needs the image's firmware at imageVersion. Dotted
// versions update only to a newer one; lettered versions on any difference; a change of
// form always updates.
bool ComponentNeedsUpdate(std::wstring_view deviceVersion, std::wstring_view imageVersion);
bool ComponentNeedsUpdate(const wchar_t* deviceVersion, const wchar_t* imageVersion);

}  // namespace orvane
