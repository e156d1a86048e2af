#pragma once
#include <string>
#include <string_view>

namespace orvane {

// UTF-8 and the UTF-16 of the Win32 "W" functions. Bytes that are not UTF-8 become U+FFFD.
std::wstring Widen(std::string_view utf8);
std::string Narrow(std::wstring_view utf16);

}  // namespace orvane
