// Version texts: those the device reports (16 bytes), those in an image's version bytes,
// and their parsing and comparison. Input: one control byte (bit 0: two bytes per
// character, little-endian; bit 1: four; else one), one byte that splits the rest into
// a device text and an image text, then the characters. The rest, as bytes, is also the
// device's 16-byte field and the image's 8 version bytes (filled up with zeros).
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "firmware/FirmwareImageSlots.h"
#include "firmware/VersionCompare.h"
#include "workers/DeviceConnection.h"
#include "workers/UpdatePlan.h"

namespace {

using namespace orvane;

bool Digit(wchar_t c) { return c >= L'0' && c <= L'9'; }
bool Letter(wchar_t c) { return (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z'); }

enum Form { FORM_NONE, FORM_DOTTED, FORM_LETTERED };

// The two shapes a version text may have, told apart without the parser.
Form FormOf(std::wstring_view s) {
    if (s.size() != 4) return FORM_NONE;
    if (Digit(s[0]) && s[1] == L'.' && Digit(s[2]) && Digit(s[3])) return FORM_DOTTED;
    if (Digit(s[0]) && Digit(s[1]) && Digit(s[2]) && Letter(s[3])) return FORM_LETTERED;
    return FORM_NONE;
}

int32_t Expected(std::wstring_view s) {
    switch (FormOf(s)) {
        case FORM_DOTTED:
            return (s[0] - L'0') * 0x1000000 + (s[2] - L'0') * 0x10000 + (s[3] - L'0') * 0x100;
        case FORM_LETTERED:
            return (s[0] - L'0') * 0x1000000 + (s[1] - L'0') * 0x10000 + (s[2] - L'0') * 0x100 +
                   static_cast<int32_t>(s[3]);
        default:
            return 0;
    }
}

// Dotted and malformed texts compare by value; a lettered one needs its case to match.
int FormClass(std::wstring_view s) {
    if (FormOf(s) != FORM_LETTERED) return 0;
    return (s[3] >= L'a') ? 1 : 2;
}

void CheckParse(const std::wstring& s) {
    const int32_t value = ParseVersion(std::wstring_view(s));
    if (value != Expected(s)) __builtin_trap();
    if (s.size() != 4 && value != 0) __builtin_trap();
    // The C-string form reads up to the first zero.
    if (ParseVersion(s.c_str()) != ParseVersion(std::wstring_view(s.c_str()))) __builtin_trap();
    // The same text never asks for an update.
    if (ComponentNeedsUpdate(s, s) || ComponentNeedsUpdate(s.c_str(), s.c_str())) __builtin_trap();
}

void CheckCompare(const std::wstring& device, const std::wstring& image) {
    const bool needs = ComponentNeedsUpdate(device, image);
    const int32_t d = Expected(device);
    const int32_t i = Expected(image);
    bool expected = false;
    if (FormClass(device) != FormClass(image)) {
        expected = true;
    } else if (FormClass(device) != 0) {
        expected = d != i;
    } else {
        expected = d < i;
    }
    if (needs != expected) __builtin_trap();
    // Two dotted versions never ask to update each other: no update back and forth.
    if (FormClass(device) == 0 && FormClass(image) == 0 && needs &&
        ComponentNeedsUpdate(image, device)) {
        __builtin_trap();
    }
    if (ComponentNeedsUpdate(device.c_str(), image.c_str()) !=
        ComponentNeedsUpdate(std::wstring_view(device.c_str()), std::wstring_view(image.c_str()))) {
        __builtin_trap();
    }
}

uint32_t Code(char c) { return static_cast<unsigned char>(c); }
uint32_t Code(wchar_t c) { return static_cast<uint32_t>(c); }

// The bytes that make up a shown version text: at most four, none zero, and no leading
// zero before a digit.
template <typename Text>
void CheckShown(const Text& text, const uint8_t* bytes) {
    if (text.size() > 4) __builtin_trap();
    for (auto c : text) {
        if (c == 0) __builtin_trap();
    }
    if (text.size() >= 2 && text[0] == '0' && text[1] >= '0' && text[1] <= '9') __builtin_trap();
    // What is shown is the end of the first four bytes up to a zero, less leading zeros.
    size_t whole = 0;
    while (whole < 4 && bytes[whole] != 0) ++whole;
    if (text.size() > whole) __builtin_trap();
    const size_t dropped = whole - text.size();
    for (size_t k = 0; k < dropped; ++k) {
        if (bytes[k] != '0') __builtin_trap();
    }
    for (size_t k = 0; k < text.size(); ++k) {
        if (Code(text[k]) != bytes[dropped + k]) __builtin_trap();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const size_t width = (data[0] & 2) ? 4 : (data[0] & 1) ? 2 : 1;
    const uint8_t* rest = data + 2;
    const size_t restSize = size - 2;

    std::wstring all;
    for (size_t at = 0; at + width <= restSize; at += width) {
        uint32_t c = 0;
        for (size_t b = 0; b < width; ++b) c |= uint32_t{rest[at + b]} << (8 * b);
        all.push_back(static_cast<wchar_t>(c));
    }
    const size_t split = std::min<size_t>(data[1], all.size());
    const std::wstring device = all.substr(0, split);
    const std::wstring image = all.substr(split);
    CheckParse(device);
    CheckParse(image);
    CheckCompare(device, image);

    // The device's field: exactly 16 bytes, so that a read past it is caught.
    const auto field = std::make_unique<uint8_t[]>(16);
    std::memcpy(field.get(), rest, std::min<size_t>(restSize, 16));
    const std::string fromDevice = DeviceConnection::VersionTextFromDevice(field.get());
    CheckShown(fromDevice, field.get());

    std::array<uint8_t, FIRM_VERSION_SIZE> version{};
    std::memcpy(version.data(), rest, std::min(restSize, version.size()));
    const std::wstring fromImage = ImageVersionText(version);
    CheckShown(fromImage, version.data());
    // Device and image texts are compared with each other: the same bytes must give the
    // same text either way.
    if (WidenAscii(fromDevice) != fromImage && std::memcmp(field.get(), version.data(), 4) == 0) {
        __builtin_trap();
    }
    return 0;
}
