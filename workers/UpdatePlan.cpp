/*
 * Picks out the components of a loaded image that a speakerphone should get and packs them for the
 * updater. Slots without image data are passed over both when versions are compared and when
 * settings are built. The settings only point into the image's data, so the image must stay loaded
 * and unchanged for as long as they are in use.
 */
#include "workers/UpdatePlan.h"

#include "firmware/FirmwareImageSlots.h"
#include "firmware/VersionCompare.h"

namespace orvane {

std::wstring WidenAscii(const std::string& text) {
    std::wstring wide;
    wide.reserve(text.size());
    // Goes by way of unsigned char, so that a byte from 0x80 up does not turn into a sign-extended
    // value where char is signed.
    for (char c : text) wide.push_back(static_cast<wchar_t>(static_cast<unsigned char>(c)));
    return wide;
}

std::string NarrowAscii(const std::wstring& text) {
    std::string narrow;
    narrow.reserve(text.size());
    for (wchar_t c : text) narrow.push_back(c < 0x80 ? static_cast<char>(c) : '?');
    return narrow;
}

std::vector<int> SlotsNeedingUpdate(const std::array<std::string, 5>& deviceVersions,
                                    const FirmwareImageSlots& image) {
    std::vector<int> slots;
    for (size_t slot = 0; slot < deviceVersions.size(); ++slot) {
        if (!image.m_imageData[slot]) continue;
        if (ComponentNeedsUpdate(WidenAscii(deviceVersions[slot]), image.m_imageVersions[slot])) {
            slots.push_back(static_cast<int>(slot));
        }
    }
    return slots;
}

bool AnySlotNeedsUpdate(const std::array<std::string, 5>& deviceVersions,
                        const FirmwareImageSlots& image) {
    return !SlotsNeedingUpdate(deviceVersions, image).empty();
}

UpdateSettings BuildUpdateSettings(const FirmwareImageSlots& image, ProgressCallback progress,
                                   intptr_t progressUser, MessageTarget* notifyWindow,
                                   uint32_t notifyMessage) {
    UpdateSettings settings;
    for (size_t slot = 0; slot < image.m_imageData.size(); ++slot) {
        if (!image.m_imageData[slot]) continue;
        // The count moves on only for a slot with data, so with data in slots 1 and 2 alone these
        // become components 0 and 1.
        FirmComponent& component = settings.components[settings.componentCount++];
        component.data = image.m_imageData[slot].get();
        component.size = image.m_imageSizes[slot];
        component.progress = progress;
        component.progressUser = progressUser;
    }
    settings.notifyWindow = notifyWindow;
    settings.notifyMessage = notifyMessage;
    return settings;
}

}  // namespace orvane
