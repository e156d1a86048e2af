#pragma once
#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "firmware/FirmFile.h"

namespace orvane {

// The text shown for a component's version bytes: the first four, leading zeros dropped
// while a digit follows ("0012" is "12", "0000" is "0", "0.50" stays), one character per
// byte, ending at the first zero byte.
std::wstring ImageVersionText(const std::array<uint8_t, FIRM_VERSION_SIZE>& version);

// The firmware image cut into one component per kind, as the main dialog and the
// command-line tool hold it. Slot i holds the component of kind i (FIRM_KIND_TIPA to
// FIRM_KIND_AGPF).
class FirmwareImageSlots {
public:
    FirmwareImageSlots() = default;
    FirmwareImageSlots(const FirmwareImageSlots&) = delete;
    FirmwareImageSlots& operator=(const FirmwareImageSlots&) = delete;

    // Cuts an image into its components and stores each in the slot of its kind (a later
    // one of the same kind replaces the earlier), with its version text when the
    // component is valid. Call FreeImageData first: slots that the image does not fill
    // keep what they held. The bytes are only read, never beyond size. Returns 1 when a
    // slot holds a component afterwards, 0 otherwise (nothing recognised, or no memory).
    int SplitFirmwareImage(const uint8_t* image, uint32_t size);

    // Empties the five data slots; the version texts stay.
    void FreeImageData();
    void ClearVersions();

    bool HasImageData() const;

    std::array<std::unique_ptr<uint8_t[]>, FIRM_SLOT_COUNT> m_imageData;
    std::array<uint32_t, FIRM_SLOT_COUNT> m_imageSizes{};
    std::array<std::wstring, FIRM_SLOT_COUNT> m_imageVersions;
};

}  // namespace orvane
