#pragma once
#include <QString>
#include <cstdint>

#include "workers/UpdateProgress.h"

namespace orvane {

// Texts of the line under the progress bar (English base numbers).
constexpr uint32_t IDS_PHASE_SWITCHING = 4100;
constexpr uint32_t IDS_PHASE_WAITING = 4101;
constexpr uint32_t IDS_PHASE_PREPARING = 4102;
constexpr uint32_t IDS_PHASE_WRITING = 4103;  // %1 the component, %2 of %3
constexpr uint32_t IDS_PHASE_SWITCHING_BACK = 4104;
constexpr uint32_t IDS_TIME_LEFT = 4105;  // %1 minutes and seconds

// The phase in the current language: "writing UAMC (1 of 2)" and the like; empty
// before the first and after the last.
QString PhaseText(const UpdateProgress& progress);

// "1:05 left" in the current language.
QString TimeLeftText(int32_t seconds);

// The whole line: the percentage, the phase and, while there is one, the time left.
QString ProgressLineText(const UpdateProgress& progress);

}  // namespace orvane
