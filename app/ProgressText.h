#pragma once
#include <QString>
#include <cstdint>

#include "workers/UpdateProgress.h"

namespace orvane {

// The phase in the current language: "writing UAMC (1 of 2)" and the like; empty
// before the first and after the last.
QString PhaseText(const UpdateProgress& progress);

// "1:05 left" in the current language.
QString TimeLeftText(int32_t seconds);

// The whole line: the percentage, the phase and, while there is one, the time left.
QString ProgressLineText(const UpdateProgress& progress);

}  // namespace orvane
