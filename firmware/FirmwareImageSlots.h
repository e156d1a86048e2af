#pragma once
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "firmware/FirmFile.h"

namespace orvane {

// The text shown for a component's version bytes: the first four, leading zeros dropped
// while a digit follows ("0012" is "12", "0000" is "0", "0.50" stays), one character per
// byte, ending at the first zero byte.
std::wstring ImageVersionText(const std::array<uint8_t, FIRM_VERSION_SIZE>& version);

// What the split found of one component of an image.
enum class ComponentCondition {
    Ok,            // recognised, complete, and it passes the check its write runs
    CheckFailed,   // its check does not come out right
    Unrecognised,  // its kind's magic is there, but not a valid header (or it is too large)
    TooShort,      // its declared length cannot hold its kind's fields
    CutShort,      // its declared length runs past the end of the image
};

struct ComponentFinding {
    int slot = FIRM_KIND_NONE;  // its kind
    uint32_t offset = 0;        // where it starts in the image
    uint64_t declaredLength = 0;
    uint32_t bytesThere = 0;  // of the declared length, within the image
    ComponentCondition condition = ComponentCondition::Ok;
    std::wstring version;  // its version text when it is Ok
};

// "ok", "check-failed", "unrecognised", "too-short", "cut-short".
const char* ConditionName(ComponentCondition condition);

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

    // Every component the last split came upon, in image order, the one that ended it
    // included. An image with any that is not Ok is damaged and must not be written.
    const std::vector<ComponentFinding>& Findings() const { return m_findings; }
    // The first component that is not Ok, or null.
    const ComponentFinding* FirstDamage() const;

    std::array<std::unique_ptr<uint8_t[]>, FIRM_SLOT_COUNT> m_imageData;
    std::array<uint32_t, FIRM_SLOT_COUNT> m_imageSizes{};
    std::array<std::wstring, FIRM_SLOT_COUNT> m_imageVersions;

private:
    std::vector<ComponentFinding> m_findings;
};

}  // namespace orvane
