#pragma once
#include <cstdint>
#include <span>
#include <string>

namespace orvane {

// The licence dialog's decisions: its texts, the licence of the language, and OK only
// after the user chose to accept.
class LicenceDlgCore {
public:
    explicit LicenceDlgCore(int32_t language);

    // Caption (506), the two choices (602, 603), OK (599) and Cancel (601).
    struct Texts {
        std::string caption;
        std::string accept;
        std::string doNotAccept;
        std::string ok;
        std::string cancel;
    };
    Texts DialogTexts() const;
    // The accessible name of the agreement's text box, which no label names: the caption.
    std::string LicenceTextName() const;
    // The licence's resource number for the language: 130 plus the language's text offset;
    // 130 for the indexes of no language.
    int LicenceResourceId() const;
    // The licence text of the language, from the program's resources.
    std::u16string LicenceText() const;

    // OK is disabled when the dialog opens; choosing to accept enables it, choosing not
    // to accept disables it again.
    bool OkEnabled() const { return m_okEnabled; }
    void OnAccept() { m_okEnabled = true; }
    void OnDoNotAccept() { m_okEnabled = false; }

private:
    int32_t m_language;
    bool m_okEnabled = false;
};

// The text of a licence resource: UTF-16LE with its first unit (the byte-order mark)
// skipped unchecked; an odd last byte is ignored. Empty for a resource of fewer than two
// units.
std::u16string LicenceTextFromResource(std::span<const uint8_t> bytes);

}  // namespace orvane
