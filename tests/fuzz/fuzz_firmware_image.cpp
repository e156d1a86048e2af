// Any bytes as a whole image, as one component and as a SIAM image: no read outside the
// input, and the slots never claim more than the image held.
#include <cstddef>
#include <cstdint>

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
