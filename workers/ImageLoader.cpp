/*
 * Loads a firmware image from memory or from a file into the component slots and words the outcome
 * for people. LoadImageFile checks, sizes and reads the file, then both loaders meet in Split,
 * which empties the slots, fills them and empties them again if any component is damaged. Failures
 * before Split leave the slots as they were. The findings are copied into the result, from which
 * Damage and Describe work without the slots.
 */
#include "workers/ImageLoader.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <new>

#include "firmware/FirmFile.h"
#include "platform/Files.h"

namespace orvane {

std::string ImageLoadResult::Describe() const {
    // Worded for the middle of a sentence; the damage texts below start with the image and use a
    // capitalised form of their own.
    const std::string name = source.empty() ? "the built-in image" : source;
    switch (status) {
        case ImageLoadStatus::Ok:
            return name + " is a firmware image.";
        case ImageLoadStatus::NoImage:
            return "This build carries no firmware image.";
        case ImageLoadStatus::CannotOpen:
            return "Cannot open " + name + ".";
        case ImageLoadStatus::Directory:
            return name + " is a directory, not a firmware image file.";
        case ImageLoadStatus::NotAFile:
            return name +
                   " is not a regular file (a pipe, a socket or a device); a firmware "
                   "image is read only from a file.";
        case ImageLoadStatus::TooLarge:
            return name + " is too large to be a firmware image.";
        case ImageLoadStatus::CannotRead:
            return "Cannot read " + name + ".";
        case ImageLoadStatus::NoMemory:
            return "Not enough memory for " + name + ".";
        case ImageLoadStatus::NoComponent:
            return "No firmware component found in " + name + ".";
        case ImageLoadStatus::Updating:
            return name + " was not loaded: an update is writing the image loaded before.";
        case ImageLoadStatus::Damaged:
            break;
    }
    const ComponentFinding* damage = Damage();
    // Covers a result marked damaged whose findings name no damaged component.
    if (damage == nullptr) return name + " is damaged.";
    const std::string subject = source.empty() ? "The built-in image" : source;
    // Bytes that belong to no known kind have no component name to give, so they are told by count
    // and offset alone.
    if (damage->slot == FIRM_KIND_NONE) {
        return subject + " is damaged and was not loaded: its " +
               std::to_string(damage->bytesThere) + " bytes from byte " +
               std::to_string(damage->offset) + " on are no component it knows.";
    }
    // Joined with the reason below, this gives for example "its X component (at byte 4096) is cut
    // short: it declares 1000 bytes and 600 are there".
    const std::string component = std::string("its ") + FirmKindName(damage->slot) +
                                  " component (at byte " + std::to_string(damage->offset) + ")";
    std::string why;
    switch (damage->condition) {
        case ComponentCondition::CutShort:
            why = "is cut short: it declares " + std::to_string(damage->declaredLength) +
                  " bytes and " + std::to_string(damage->bytesThere) + " are there";
            break;
        case ComponentCondition::TooShort:
            why = "declares " + std::to_string(damage->declaredLength) +
                  " bytes, too few for its kind";
            break;
        case ComponentCondition::CheckFailed:
            why = "fails its check";
            break;
        case ComponentCondition::Unrecognised:
        // Damage skips findings that are Ok, so this label is here only to make the switch
        // complete.
        case ComponentCondition::Ok:
            why = "has no valid header";
            break;
    }
    return subject + " is damaged and was not loaded: " + component + " " + why + ".";
}

const ComponentFinding* ImageLoadResult::Damage() const {
    // The findings are in image order, so the one returned is the damaged component nearest the
    // start of the image.
    for (const ComponentFinding& finding : components) {
        if (finding.condition != ComponentCondition::Ok) return &finding;
    }
    return nullptr;
}

namespace {

void Split(const uint8_t* bytes, uint64_t size, FirmwareImageSlots& slots,
           ImageLoadResult& result) {
    slots.FreeImageData();
    // The cast loses nothing: both callers refuse more than MAX_IMAGE_FILE_BYTES, 16 MiB, before
    // they come here.
    const bool found = slots.SplitFirmwareImage(bytes, static_cast<uint32_t>(size)) == 1;
    // Copied for damaged images as well, since Describe needs the finding after the slots have
    // been emptied.
    result.components = slots.Findings();
    if (slots.FirstDamage() != nullptr) {
        // Never written in part: nothing of a damaged image stays loaded.
        slots.FreeImageData();
        result.status = ImageLoadStatus::Damaged;
    } else {
        // Without damage, finding no component at all is still a failure, and the slots are then
        // left empty.
        result.status = found ? ImageLoadStatus::Ok : ImageLoadStatus::NoComponent;
    }
}

}  // namespace

ImageLoadResult LoadImageBytes(std::span<const uint8_t> bytes, FirmwareImageSlots& slots) {
    ImageLoadResult result;
    // An empty or oversized image returns without reaching Split, so the slots keep what they
    // held.
    if (bytes.empty()) {
        result.status = ImageLoadStatus::NoImage;
    } else if (bytes.size() > MAX_IMAGE_FILE_BYTES) {
        result.status = ImageLoadStatus::TooLarge;
    } else {
        Split(bytes.data(), bytes.size(), slots, result);
    }
    return result;
}

ImageLoadResult LoadImageFile(const std::string& path, FirmwareImageSlots& slots) {
    ImageLoadResult result;
    result.source = path;
    int fd = -1;
    uint64_t size = 0;
    // In the cases that return here there is no descriptor to close; the closer below is set up
    // only after Opened.
    switch (OpenRegularFileForReading(path, fd, size)) {
        case RegularFileOpen::Opened:
            break;
        case RegularFileOpen::CannotOpen:
            result.status = ImageLoadStatus::CannotOpen;
            return result;
        case RegularFileOpen::Directory:
            result.status = ImageLoadStatus::Directory;
            return result;
        case RegularFileOpen::NotAFile:
            result.status = ImageLoadStatus::NotAFile;
            return result;
    }
    // Closes the descriptor on every return from here on, whichever step fails.
    const struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    // Tested before the allocation, so the size in the file's metadata cannot ask for more than 16
    // MiB and one byte. A file of exactly 16 MiB passes.
    if (size > MAX_IMAGE_FILE_BYTES) {
        result.status = ImageLoadStatus::TooLarge;
        return result;
    }
    // The nothrow form turns a failed allocation into the NoMemory status instead of an exception.
    // The extra byte keeps the request above zero for an empty file.
    std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[static_cast<size_t>(size) + 1]);
    if (!buffer) {
        result.status = ImageLoadStatus::NoMemory;
        return result;
    }
    uint64_t read = 0;
    while (read < size) {
        // In pieces that any system's read takes whole.
        const auto piece = static_cast<unsigned>(std::min<uint64_t>(size - read, 1u << 30));
        const auto n = ::read(fd, buffer.get() + read, piece);
        // A signal arrived before any byte was read; the same piece is asked for again.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            result.status = ImageLoadStatus::CannotRead;
            return result;
        }
        if (n == 0) break;  // it shrank
        read += static_cast<uint64_t>(n);
    }
    // Passes the bytes really read, not the size first seen: a file of 1000 bytes cut to 600
    // meanwhile is split as 600, and a component reaching past that shows up as cut short. Bytes
    // added after the open are not read.
    Split(buffer.get(), read, slots, result);
    return result;
}

}  // namespace orvane
