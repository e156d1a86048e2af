// Any bytes as a whole image, as one component and as a SIAM image: no read outside the
// input, the slots never claim more than the image held, and the findings account for
// every component cut, in order, with only the last one ending the split early, and
// bytes after the last component that are none are told as such.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "firmware/FirmwareImageSlots.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto length = static_cast<uint32_t>(size);

    orvane::FirmwareImageSlots slots;
    const int split = slots.SplitFirmwareImage(data, length);
    uint64_t total = 0;
    for (int slot = 0; slot < orvane::FIRM_SLOT_COUNT; ++slot) {
        if ((slots.m_imageData[slot] == nullptr) != (slots.m_imageSizes[slot] == 0)) {
            __builtin_trap();
        }
        total += slots.m_imageSizes[slot];
    }
    if (total > size || (split == 1) != slots.HasImageData()) {
        __builtin_trap();
    }

    // Each finding starts where the one before ends; only the last can end the split.
    const std::vector<orvane::ComponentFinding>& findings = slots.Findings();
    uint64_t offset = 0;
    std::array<uint64_t, orvane::FIRM_SLOT_COUNT> cutSizes{};
    for (size_t i = 0; i < findings.size(); ++i) {
        const orvane::ComponentFinding& f = findings[i];
        // Bytes after the last component that are none: last, and all that is left.
        if (f.slot == orvane::FIRM_KIND_NONE) {
            if (i + 1 != findings.size() || i == 0 || f.offset != offset ||
                f.condition != orvane::ComponentCondition::Unrecognised ||
                f.declaredLength != size - offset || f.bytesThere != f.declaredLength) {
                __builtin_trap();
            }
            break;
        }
        if (f.slot < 0 || f.slot >= orvane::FIRM_SLOT_COUNT || f.offset != offset ||
            f.offset >= size ||
            f.bytesThere != std::min<uint64_t>(f.declaredLength, size - f.offset) ||
            f.version.size() > 4) {
            __builtin_trap();
        }
        using orvane::ComponentCondition;
        const bool ends = f.condition == ComponentCondition::TooShort ||
                          f.condition == ComponentCondition::CutShort;
        if (ends && i + 1 != findings.size()) __builtin_trap();
        if (f.condition != ComponentCondition::TooShort &&
            (f.condition == ComponentCondition::CutShort) != (f.bytesThere < f.declaredLength)) {
            __builtin_trap();
        }
        if (!ends) {
            cutSizes[f.slot] = f.declaredLength;
            // Ok only for a component that passes its check; a failed check says so.
            const int check = orvane::CFirmFile::CheckComponent(data + f.offset, f.bytesThere);
            if (f.condition == ComponentCondition::Ok && check != orvane::FIRM_PARSE_OK) {
                __builtin_trap();
            }
            if (f.condition == ComponentCondition::CheckFailed &&
                check != orvane::FIRM_PARSE_CHECK_FAILED) {
                __builtin_trap();
            }
        }
        offset += f.declaredLength;
    }
    for (int slot = 0; slot < orvane::FIRM_SLOT_COUNT; ++slot) {
        if (slots.m_imageSizes[slot] != cutSizes[slot]) __builtin_trap();
    }
    const bool damaged = std::any_of(findings.begin(), findings.end(), [](const auto& f) {
        return f.condition != orvane::ComponentCondition::Ok;
    });
    if (damaged != (slots.FirstDamage() != nullptr)) __builtin_trap();

    orvane::CFirmFile file;
    const int parsed = file.ParseComponent(data, length);
    if (parsed != 0 && parsed != -5 && parsed != -7) {
        __builtin_trap();
    }
    uint32_t kept = 0;
    file.GetData(&kept);
    if (parsed == 0 && kept != length) {
        __builtin_trap();
    }

    const int siam = file.ParseSiamImage(data, length);
    if (siam == 0 && (file.GetKind() != orvane::FIRM_KIND_SIAM || file.GetData(&kept) == nullptr ||
                      kept + 24 != length)) {
        __builtin_trap();
    }
    return 0;
}
