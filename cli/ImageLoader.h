#pragma once
#include <string>

#include "firmware/FirmwareImageSlots.h"

namespace orvane::cli {

// The largest image file the tool reads: five components at their largest fit well within.
constexpr uint64_t MAX_IMAGE_FILE_BYTES = 64ull << 20;

// Splits the image of file (the embedded image when empty) into slots. On failure
// error says why in a sentence for people.
bool LoadImage(const std::string& file, FirmwareImageSlots& slots, std::string& error);

std::string NarrowAscii(const std::wstring& text);

}  // namespace orvane::cli
