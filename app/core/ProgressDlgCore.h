#pragma once
#include <cstdint>
#include <string>

#include "workers/UpdateProgress.h"

namespace orvane {

// The progress dialog's bar runs from 0 to 100.
constexpr int32_t PROGRESS_BAR_MIN = 0;
constexpr int32_t PROGRESS_BAR_MAX = 100;

// The progress dialog's texts: the caption (505) and the warning (4002, heavier and red).
struct ProgressDlgTexts {
    std::string caption;
    std::string warning;
};
ProgressDlgTexts ProgressDialogTexts(int32_t language);

// The bar's position for a WM_APP+2: the bar keeps within its range, as the system's does.
int32_t ProgressBarPosition(intptr_t wparam);

// The line under the bar: the percentage, the phase and, while there is one, the time left.
std::string ProgressLine(int32_t language, const UpdateProgress& progress);

}  // namespace orvane
