/*
 * Supplies the licence dialog's texts by language index and decodes the agreement itself from a
 * UTF-16LE resource whose number follows from that index.
 */
#include "app/core/LicenceDlgCore.h"

#include "resources/Resources.h"
#include "texts/Languages.h"
#include "texts/StringTable.h"
#include "texts/Texts.h"

namespace orvane {

LicenceDlgCore::LicenceDlgCore(int32_t language) : m_language(language) {}

LicenceDlgCore::Texts LicenceDlgCore::DialogTexts() const {
    return {LoadLocalizedString(m_language, IDS_LICENCE_CAPTION),
            LoadLocalizedString(m_language, IDS_ACCEPT),
            LoadLocalizedString(m_language, IDS_DO_NOT_ACCEPT),
            LoadLocalizedString(m_language, IDS_OK), LoadLocalizedString(m_language, IDS_CANCEL)};
}

std::string LicenceDlgCore::LicenceTextName() const {
    return LoadLocalizedString(m_language, IDS_LICENCE_CAPTION);
}

int LicenceDlgCore::LicenceResourceId() const {
    return IDR_LICENCE + static_cast<int>(LanguageOf(m_language).textOffset);
}

std::u16string LicenceDlgCore::LicenceText() const {
    return LicenceTextFromResource(LoadCustomResource(LICENCE_RESOURCE_TYPE, LicenceResourceId()));
}

std::u16string LicenceTextFromResource(std::span<const uint8_t> bytes) {
    // 7 bytes make 3 units, of which the loop keeps the last 2.
    const size_t units = bytes.size() / 2;
    // Without this check, units - 1 below would wrap round to a huge size for an empty resource.
    if (units < 2) {
        return {};
    }
    std::u16string text;
    text.reserve(units - 1);
    for (size_t i = 1; i < units; ++i) {
        // Low byte first, whatever the machine's byte order: 0xAC 0x20 becomes 0x20AC.
        text.push_back(static_cast<char16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8)));
    }
    return text;
}

}  // namespace orvane
