#pragma once
#include <QString>
#include <cstdint>

#include "app/core/UpdaterAppCore.h"
#include "texts/TextIds.h"

namespace orvane {

// Text n in the current language.
QString LoadText(uint32_t n);

// The caption of the main window and of every message box.
QString AppTitle();

}  // namespace orvane
