/*
 * Reads a firmware image, from a file or the embedded resource, and splits it into slots. Each
 * failure sets error and returns false at once; success leaves error as it was.
 */
#include "cli/ImageLoader.h"

#include <fstream>
#include <vector>

#include "resources/Resources.h"

namespace orvane::cli {

// One character out for each one in, so the length is kept.
std::string NarrowAscii(const std::wstring& text) {
    std::string narrow;
    for (wchar_t c : text) narrow.push_back(c < 0x80 ? static_cast<char>(c) : '?');
    return narrow;
}

bool LoadImage(const std::string& file, FirmwareImageSlots& slots, std::string& error) {
    std::vector<uint8_t> bytes;
    if (file.empty()) {
        const auto image = LoadCustomResource("BIN", 131);
        bytes.assign(image.begin(), image.end());
        if (bytes.empty()) {
            error = "This build carries no firmware image.";
            return false;
        }
    } else {
        std::ifstream in(file, std::ios::binary | std::ios::ate);
        if (!in) {
            error = "Cannot open " + file + ".";
            return false;
        }
        const std::streamoff size = in.tellg();
        // Checked before the resize, so an oversized file costs no memory; the limit also keeps
        // the size within the uint32_t cast below.
        if (size < 0 || static_cast<uint64_t>(size) > MAX_IMAGE_FILE_BYTES) {
            error = file + " is too large to be a firmware image.";
            return false;
        }
        bytes.resize(static_cast<size_t>(size));
        // Opening with ate left the position at the end, which gave the size.
        in.seekg(0);
        if (!in.read(reinterpret_cast<char*>(bytes.data()), size)) {
            error = "Cannot read " + file + ".";
            return false;
        }
    }
    // Freed only once the bytes are read, so an earlier failure leaves the slots untouched.
    slots.FreeImageData();
    if (slots.SplitFirmwareImage(bytes.data(), static_cast<uint32_t>(bytes.size())) != 1) {
        error = "No firmware component found in the image.";
        return false;
    }
    return true;
}

}  // namespace orvane::cli
