/*
 * Turns the state of an update into what the progress dialog shows: its fixed texts, the bar's
 * position and the line under the bar. The functions keep no state between calls.
 */
#include "app/core/ProgressDlgCore.h"

#include <algorithm>

#include "texts/Texts.h"

namespace orvane {
namespace {
// Between the parts of the line; the same in every language.
constexpr char SEPARATOR[] = "  \u00B7  ";
}  // namespace

ProgressDlgTexts ProgressDialogTexts(int32_t language) {
    return {LoadLocalizedString(language, IDS_PROGRESS_CAPTION),
            LoadLocalizedString(language, IDS_DO_NOT_DISCONNECT)};
}

int32_t ProgressBarPosition(intptr_t wparam) {
    // Clamped at full width before the cast, so a huge value ends at 100 instead of losing its
    // upper bits; -5 gives 0 and 250 gives 100.
    return static_cast<int32_t>(std::clamp<intptr_t>(wparam, PROGRESS_BAR_MIN, PROGRESS_BAR_MAX));
}

std::string ProgressLine(int32_t language, const UpdateProgress& progress) {
    std::string line = std::to_string(std::min<uint32_t>(progress.position, 100)) + "%";
    if (const std::string phase = UpdatePhaseWords(language, progress); !phase.empty()) {
        line += SEPARATOR + phase;
    }
    // Zero still counts as a time and is shown; a negative value leaves the part out.
    if (progress.secondsLeft >= 0) {
        line += SEPARATOR + TimeLeftWords(language, progress.secondsLeft);
    }
    return line;
}

}  // namespace orvane
