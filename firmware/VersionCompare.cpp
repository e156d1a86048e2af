/*
 * Turns firmware version texts into integers with one part per byte, then decides from two such
 * integers whether an image should replace the firmware on a device. Both public comparison
 * overloads parse the two texts and leave the decision to NeedsUpdate.
 */
#include "firmware/VersionCompare.h"

namespace orvane {
namespace {

enum VersionClass { CLASS_PLAIN = 0, CLASS_LOWER = 1, CLASS_UPPER = 2 };

bool IsDigit(wchar_t c) { return c >= L'0' && c <= L'9'; }
bool IsUpper(wchar_t c) { return c >= L'A' && c <= L'Z'; }
bool IsLower(wchar_t c) { return c >= L'a' && c <= L'z'; }
int32_t Digit(wchar_t c) { return static_cast<int32_t>(c - L'0'); }

// The lowest byte tells a lettered build ("104A", "123a") from a dotted one.
VersionClass ClassOf(int32_t version) {
    const wchar_t letter = static_cast<wchar_t>(version & 0xFF);
    if (IsUpper(letter)) {
        return CLASS_UPPER;
    }
    return IsLower(letter) ? CLASS_LOWER : CLASS_PLAIN;
}

bool NeedsUpdate(int32_t device, int32_t image) {
    const VersionClass deviceClass = ClassOf(device);
    if (deviceClass != ClassOf(image)) {
        return true;
    }
    if (deviceClass != CLASS_PLAIN) {
        return device != image;  // a lettered build is replaced by any other, older or newer
    }
    // Each part is a digit from 0 to 9, so the values are never negative and integer order is
    // version order. Unparsable text is 0: beside "1.04", an unreadable device version updates, an
    // unreadable image version does not.
    return device < image;
}

}  // namespace

int32_t ParseVersion(std::wstring_view s) {
    if (s.size() != 4) {
        return 0;
    }
    if (s[1] == L'.') {
        if (!IsDigit(s[0]) || !IsDigit(s[2]) || !IsDigit(s[3])) {
            return 0;
        }
        // The low byte stays 0, which is how ClassOf recognises a dotted version.
        return (Digit(s[0]) << 24) + (Digit(s[2]) << 16) + (Digit(s[3]) << 8);
    }
    if (!IsDigit(s[0]) || !IsDigit(s[1]) || !IsDigit(s[2]) || !(IsUpper(s[3]) || IsLower(s[3]))) {
        return 0;
    }
    return (Digit(s[0]) << 24) + (Digit(s[1]) << 16) + (Digit(s[2]) << 8) +
           static_cast<int32_t>(s[3]);
}

int32_t ParseVersion(const wchar_t* text) {
    // A wstring_view must not be built from a null pointer, so null is answered here.
    return text != nullptr ? ParseVersion(std::wstring_view(text)) : 0;
}

bool ComponentNeedsUpdate(std::wstring_view deviceVersion, std::wstring_view imageVersion) {
    return NeedsUpdate(ParseVersion(deviceVersion), ParseVersion(imageVersion));
}

bool ComponentNeedsUpdate(const wchar_t* deviceVersion, const wchar_t* imageVersion) {
    return NeedsUpdate(ParseVersion(deviceVersion), ParseVersion(imageVersion));
}

}  // namespace orvane
