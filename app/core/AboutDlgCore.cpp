/*
 * Assembles the About box's texts from the language, the product name and the version numbers.
 */
#include "app/core/AboutDlgCore.h"

#include "texts/Texts.h"

namespace orvane {

AboutDlgTexts AboutDialogTexts(int32_t language, const std::string& productName, int32_t major,
                               int32_t minor, int32_t build) {
    return {LoadLocalizedString(language, IDS_ABOUT_CAPTION), LoadLocalizedString(language, IDS_OK),
            AboutVersionText(productName, major, minor, build)};
}

std::string AboutVersionText(const std::string& productName, int32_t major, int32_t minor,
                             int32_t build) {
    // No dot separates minor and build, so 1, 2 and 3 read "Version 1.23".
    return productName + "  Version " + std::to_string(major) + "." + std::to_string(minor) +
           std::to_string(build);
}

}  // namespace orvane
