#pragma once
#include <cstdint>
#include <string>

namespace orvane {

// The About box's texts: the caption (507), OK (599), and the product's name and version.
struct AboutDlgTexts {
    std::string caption;
    std::string ok;
    std::string version;
};
// productName in UTF-8, and the version that start-up read.
AboutDlgTexts AboutDialogTexts(int32_t language, const std::string& productName, int32_t major,
                               int32_t minor, int32_t build);

// "%s  Version %d.%d%d": the product name and its version, 1.0.0.0 reading "1.00".
std::string AboutVersionText(const std::string& productName, int32_t major, int32_t minor,
                             int32_t build);

// The maker's notice, the box's two fixed lines: the same in every language.
constexpr char ABOUT_NOTICE_LINE_1[] = "Firmware updater for the ORVANE-12.";
constexpr char ABOUT_NOTICE_LINE_2[] = "Made by the ORVANE-12 team.";

}  // namespace orvane
