#pragma once
#include <string>
#include <string_view>

namespace orvane {

// A text from outside, such as the name another program gives itself, cut before its first
// character that a terminal or a window would not show as itself: a control character (C0,
// DEL or C1, which a terminal acts on: a title change, a cleared screen) or bytes that are
// no UTF-8 character (a name the kernel cut in the middle of one).
std::string PrintableText(std::string_view text);

}  // namespace orvane
