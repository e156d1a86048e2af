#pragma once
#include <array>
#include <cstdint>
#include <string>

#include "workers/CFirmUpdater.h"

namespace orvane {

class FirmwareImageSlots;

// Whether any slot holding image data needs the image's firmware, by the version
// comparison; slots without image data are not looked at.
bool AnySlotNeedsUpdate(const std::array<std::string, 5>& deviceVersions,
                        const FirmwareImageSlots& image);

// The settings for one update: every slot holding image data, in slot order, without gaps.
UpdateSettings BuildUpdateSettings(const FirmwareImageSlots& image, ProgressCallback progress,
                                   intptr_t progressUser, MessageTarget* notifyWindow,
                                   uint32_t notifyMessage);

// The progress bar's position for a component's progress value: settling fills the
// first component's share, each component its own.
inline uint32_t ProgressPosition(uint32_t currentIndex, uint32_t totalCount, int32_t value) {
    if (totalCount == 0) return 0;
    return (currentIndex * 100u + static_cast<uint32_t>(value)) / totalCount;
}

std::wstring WidenAscii(const std::string& text);

}  // namespace orvane
