#include "firmware/FirmwareImageSlots.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace orvane {
namespace {

struct Cut {
    int slot = FIRM_KIND_NONE;
    uint64_t length = 0;
    uint64_t minimum = 0;
};

// The kind and declared length of the component at the cursor, from the fields its magic
// puts there. Nothing is read beyond the bytes left.
Cut CutAt(const uint8_t* p, uint32_t left) {
    for (const FirmKind& kind : FirmKinds()) {
        if (left >= kind.lengthFieldEnd && kind.HasMagicAt(p, left)) {
            return {kind.kind, kind.declaredLength(p, left), kind.minimumSize};
        }
    }
    return {};
}

}  // namespace

std::wstring ImageVersionText(const std::array<uint8_t, FIRM_VERSION_SIZE>& version) {
    constexpr size_t KEPT = 4;
    auto isDigit = [](uint8_t c) { return c >= '0' && c <= '9'; };
    size_t first = 0;
    while (first + 1 < KEPT && version[first] == '0' && isDigit(version[first + 1])) {
        ++first;
    }
    std::wstring text;
    for (size_t i = first; i < KEPT && version[i] != 0; ++i) {
        text.push_back(static_cast<wchar_t>(version[i]));
    }
    return text;
}

const char* ConditionName(ComponentCondition condition) {
    switch (condition) {
        case ComponentCondition::Ok:
            return "ok";
        case ComponentCondition::CheckFailed:
            return "check-failed";
        case ComponentCondition::Unrecognised:
            return "unrecognised";
        case ComponentCondition::TooShort:
            return "too-short";
        case ComponentCondition::CutShort:
            return "cut-short";
    }
    return "";
}

int FirmwareImageSlots::SplitFirmwareImage(const uint8_t* image, uint32_t size) {
    const uint8_t* cursor = image;
    uint32_t left = image == nullptr ? 0 : size;
    m_findings.clear();

    for (int taken = 0; left > 0; ++taken) {
        const Cut cut = taken < FIRM_SLOT_COUNT ? CutAt(cursor, left) : Cut{};
        if (cut.slot == FIRM_KIND_NONE) {
            // What is left is no component: a damaged header, an image cut inside one,
            // or more components than there are slots. Not even fill may stay: the bytes
            // of a header before its magic can be anything, zeros in this build's image,
            // so fill cannot be told from a component cut short. Bytes that hold no
            // component at all are no image, which the caller tells apart.
            if (cursor != image) {
                ComponentFinding rest;
                rest.offset = static_cast<uint32_t>(cursor - image);
                rest.declaredLength = left;
                rest.bytesThere = left;
                rest.condition = ComponentCondition::Unrecognised;
                m_findings.push_back(rest);
            }
            break;
        }
        ComponentFinding finding;
        finding.slot = cut.slot;
        finding.offset = static_cast<uint32_t>(cursor - image);
        finding.declaredLength = cut.length;
        finding.bytesThere = static_cast<uint32_t>(std::min<uint64_t>(cut.length, left));
        // A length that is 0, cannot hold its kind's fields or runs past the image ends
        // the split; what was cut before it stays, but the image is damaged.
        if (cut.length == 0 || cut.length < cut.minimum) {
            finding.condition = ComponentCondition::TooShort;
            m_findings.push_back(finding);
            break;
        }
        if (cut.length > left) {
            finding.condition = ComponentCondition::CutShort;
            m_findings.push_back(finding);
            break;
        }
        const auto length = static_cast<uint32_t>(cut.length);
        m_imageData[cut.slot].reset(new (std::nothrow) uint8_t[length]);
        m_imageSizes[cut.slot] = length;
        if (!m_imageData[cut.slot]) {
            m_imageSizes[cut.slot] = 0;
            return 0;
        }
        std::memcpy(m_imageData[cut.slot].get(), cursor, length);

        // An invalid component is still kept; only its version text is not taken.
        CFirmFile::ComponentInfo info;
        const int check = CFirmFile::CheckComponent(cursor, length, &info);
        if (check == FIRM_PARSE_OK && info.kind == cut.slot) {
            m_imageVersions[cut.slot] = ImageVersionText(info.version);
            finding.version = m_imageVersions[cut.slot];
        } else {
            finding.condition = check == FIRM_PARSE_CHECK_FAILED ? ComponentCondition::CheckFailed
                                                                 : ComponentCondition::Unrecognised;
        }
        m_findings.push_back(finding);
        cursor += length;
        left -= length;
    }
    return HasImageData() ? 1 : 0;
}

const ComponentFinding* FirmwareImageSlots::FirstDamage() const {
    for (const ComponentFinding& finding : m_findings) {
        if (finding.condition != ComponentCondition::Ok) return &finding;
    }
    return nullptr;
}

void FirmwareImageSlots::FreeImageData() {
    for (int slot = 0; slot < FIRM_SLOT_COUNT; ++slot) {
        m_imageData[slot].reset();
        m_imageSizes[slot] = 0;
    }
}

void FirmwareImageSlots::ClearVersions() {
    for (auto& version : m_imageVersions) {
        version.clear();
    }
}

bool FirmwareImageSlots::HasImageData() const {
    for (const auto& data : m_imageData) {
        if (data) {
            return true;
        }
    }
    return false;
}

}  // namespace orvane
