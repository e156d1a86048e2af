#pragma once
#include <QString>
#include <cstdint>

#include "texts/TextIds.h"

namespace orvane {

// The language index of the application object; English texts when there is none.
int32_t CurrentLanguage();

// Text n in the current language.
QString LoadText(uint32_t n);

// The caption of the main window and of every message box.
QString AppTitle();

}  // namespace orvane
