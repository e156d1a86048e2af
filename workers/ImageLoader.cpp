#include "workers/ImageLoader.h"

#include <fstream>
#include <memory>
#include <new>

namespace orvane {

std::string ImageLoadResult::Describe() const {
    const std::string name = source.empty() ? "the built-in image" : source;
    switch (status) {
        case ImageLoadStatus::Ok:
            return name + " is a firmware image.";
        case ImageLoadStatus::NoImage:
            return "This build carries no firmware image.";
        case ImageLoadStatus::CannotOpen:
            return "Cannot open " + name + ".";
        case ImageLoadStatus::TooLarge:
            return name + " is too large to be a firmware image.";
        case ImageLoadStatus::CannotRead:
            return "Cannot read " + name + ".";
        case ImageLoadStatus::NoMemory:
            return "Not enough memory for " + name + ".";
        case ImageLoadStatus::NoComponent:
            return "No firmware component found in " + name + ".";
    }
    return {};
}

namespace {

ImageLoadStatus Split(const uint8_t* bytes, uint64_t size, FirmwareImageSlots& slots) {
    slots.FreeImageData();
    return slots.SplitFirmwareImage(bytes, static_cast<uint32_t>(size)) == 1
               ? ImageLoadStatus::Ok
               : ImageLoadStatus::NoComponent;
}

}  // namespace

ImageLoadResult LoadImageBytes(std::span<const uint8_t> bytes, FirmwareImageSlots& slots) {
    if (bytes.empty()) return {ImageLoadStatus::NoImage, {}};
    if (bytes.size() > MAX_IMAGE_FILE_BYTES) return {ImageLoadStatus::TooLarge, {}};
    return {Split(bytes.data(), bytes.size(), slots), {}};
}

ImageLoadResult LoadImageFile(const std::string& path, FirmwareImageSlots& slots) {
    ImageLoadResult result{ImageLoadStatus::Ok, path};
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) {
        result.status = ImageLoadStatus::CannotOpen;
        return result;
    }
    const std::streamoff size = in.tellg();
    if (size < 0) {
        result.status = ImageLoadStatus::CannotRead;
        return result;
    }
    if (static_cast<uint64_t>(size) > MAX_IMAGE_FILE_BYTES) {
        result.status = ImageLoadStatus::TooLarge;
        return result;
    }
    std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[static_cast<size_t>(size) + 1]);
    if (!buffer) {
        result.status = ImageLoadStatus::NoMemory;
        return result;
    }
    in.seekg(0);
    in.read(reinterpret_cast<char*>(buffer.get()), size);
    const std::streamsize read = in.gcount();
    if (in.bad()) {
        result.status = ImageLoadStatus::CannotRead;
        return result;
    }
    result.status = Split(buffer.get(), static_cast<uint64_t>(read), slots);
    return result;
}

}  // namespace orvane
