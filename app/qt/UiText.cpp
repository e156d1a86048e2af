/*
 * Looks up texts in the language current at each call, converted from UTF-8.
 */
#include "app/qt/UiText.h"

#include "texts/Texts.h"

namespace orvane {

QString LoadText(uint32_t n) {
    return QString::fromStdString(LoadLocalizedString(CurrentLanguage(), n));
}

QString AppTitle() { return QString::fromStdString(GetAppTitle(CurrentLanguage())); }

}  // namespace orvane
