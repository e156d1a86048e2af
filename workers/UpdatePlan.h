#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "workers/CFirmUpdater.h"

namespace orvane {

class FirmwareImageSlots;

// Whether any slot holding image data needs the image's firmware, by the version
// comparison; slots without image data are not looked at.
bool AnySlotNeedsUpdate(const std::array<std::string, 5>& deviceVersions,
                        const FirmwareImageSlots& image);
// Those slots, in slot order.
std::vector<int> SlotsNeedingUpdate(const std::array<std::string, 5>& deviceVersions,
                                    const FirmwareImageSlots& image);

// The settings for one update: every slot holding image data, in slot order, without gaps.
UpdateSettings BuildUpdateSettings(const FirmwareImageSlots& image, ProgressCallback progress,
                                   intptr_t progressUser, MessageTarget* notifyWindow,
                                   uint32_t notifyMessage);

// Version texts are ASCII: one wide character per byte, and back ('?' for anything else).
std::wstring WidenAscii(const std::string& text);
std::string NarrowAscii(const std::wstring& text);

}  // namespace orvane
