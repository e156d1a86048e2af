#include "app/qt/UiText.h"

#include "app/qt/CUpdaterApp.h"
#include "texts/Texts.h"

namespace orvane {

int32_t CurrentLanguage() {
    const CUpdaterApp* app = AfxGetUpdaterApp();
    return app != nullptr ? app->m_language : LANG_INDEX_NONE;
}

QString LoadText(uint32_t n) {
    return QString::fromStdString(LoadLocalizedString(CurrentLanguage(), n));
}

QString AppTitle() { return QString::fromStdString(GetAppTitle(CurrentLanguage())); }

}  // namespace orvane
