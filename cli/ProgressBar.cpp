/*
 * Redraws one terminal line in place for each update and ends it with a newline in Finish, which
 * falls back on the progress the last Show stored.
 */
#include "cli/ProgressBar.h"

#include <algorithm>
#include <cstdio>

#include "texts/Texts.h"

namespace orvane::cli {

namespace {
constexpr int BAR_WIDTH = 30;
}  // namespace

std::string PhaseText(const UpdateProgress& progress) {
    if (progress.phase == UpdatePhase::Idle) return "starting";
    if (progress.phase == UpdatePhase::Finished) return "done";
    // The tool speaks English: the window's words in their English texts.
    return UpdatePhaseWords(LANG_INDEX_ENGLISH, progress);
}

void ProgressBar::Show(const UpdateProgress& progress) {
    m_last = progress;
    Draw(progress.position, PhaseText(progress), progress.secondsLeft);
}

void ProgressBar::Finish(bool success) {
    // After a failure the bar stays at the last shown position; -1 leaves out the time left.
    Draw(success ? 100 : m_last.position, success ? "done" : "failed", -1);
    std::printf("\n");
    std::fflush(stdout);
}

void ProgressBar::Draw(uint32_t position, const std::string& phase, int32_t secondsLeft) {
    // Above 100 the dash count below would go negative and turn into a huge size_t.
    position = std::min<uint32_t>(position, 100);
    // Rounds down: 50 gives 15 marks and 99 gives 29, so only 100 fills the bar.
    const int filled = static_cast<int>(position) * BAR_WIDTH / 100;
    std::string bar(static_cast<size_t>(filled), '#');
    bar.append(static_cast<size_t>(BAR_WIDTH - filled), '-');
    const std::string left =
        secondsLeft >= 0 ? "  " + TimeLeftWords(LANG_INDEX_ENGLISH, secondsLeft) : "";
    // Clears the line before drawing, so a shorter text leaves no remains of a longer one.
    std::printf("\r\033[K[%s] %3u%%  %s%s", bar.c_str(), position, phase.c_str(), left.c_str());
    std::fflush(stdout);
}

}  // namespace orvane::cli
