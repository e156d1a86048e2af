#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "firmware/FirmwareImageSlots.h"

namespace orvane {

// The largest image file that is read: five components at their size limits come to
// under 10 MiB, so anything larger is not an image and must not eat memory.
constexpr uint64_t MAX_IMAGE_FILE_BYTES = 16ull << 20;

enum class ImageLoadStatus {
    Ok,
    NoImage,      // the program carries no image
    CannotOpen,   // the file cannot be opened
    Directory,    // a directory, not a file
    NotAFile,     // a pipe, a socket or a device: never read, never waited on
    TooLarge,     // larger than MAX_IMAGE_FILE_BYTES
    CannotRead,   // reading it failed
    NoMemory,     // no buffer could be had for it
    NoComponent,  // the split found no component
    Damaged,      // a component is cut short or fails its check: nothing is loaded
    Updating,     // an update is writing the image held: it is left as it is
};

struct ImageLoadResult {
    ImageLoadStatus status = ImageLoadStatus::Ok;
    std::string source;  // the file, or empty for the image the program carries
    // Every component the split came upon, in image order, damaged ones included.
    std::vector<ComponentFinding> components;

    bool Ok() const { return status == ImageLoadStatus::Ok; }
    // The first damaged component, or null.
    const ComponentFinding* Damage() const;
    // One sentence for people: what is wrong with which image (which component, and why).
    std::string Describe() const;
};

// Every loader checks the whole image before anything can be written: a component that
// is cut short, too short for its kind or fails its check makes the image damaged, and a
// damaged image leaves no component in the slots, so that it is never written in part.

// Splits an image held in memory (the one the program carries) into the slots, which
// are emptied first.
ImageLoadResult LoadImageBytes(std::span<const uint8_t> bytes, FirmwareImageSlots& slots);

// Reads an image file and splits it into the slots. Only a regular file (or a link to
// one) is read; anything else is refused at once. The slots are emptied only once the
// file has been read: an image that cannot be opened, is no regular file, is too large or
// cannot be read leaves what they held. A file that shrinks while it is read counts as
// far as it went.
ImageLoadResult LoadImageFile(const std::string& path, FirmwareImageSlots& slots);

}  // namespace orvane
