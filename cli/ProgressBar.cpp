#include "cli/ProgressBar.h"

#include <algorithm>
#include <cstdio>

#include "firmware/FirmFile.h"

namespace orvane::cli {

namespace {
constexpr int BAR_WIDTH = 30;
}  // namespace

std::string PhaseText(const UpdateProgress& progress) {
    switch (progress.phase) {
        case UpdatePhase::Idle:
            return "starting";
        case UpdatePhase::SwitchingToUpdateMode:
            return "switching to update mode";
        case UpdatePhase::WaitingForDevice:
            return "waiting for the speakerphone";
        case UpdatePhase::Preparing:
            return "preparing";
        case UpdatePhase::Writing:
            return std::string("writing ") + FirmKindName(progress.componentKind) + " (" +
                   std::to_string(progress.componentIndex + 1) + " of " +
                   std::to_string(progress.componentCount) + ")";
        case UpdatePhase::SwitchingBack:
            return "switching back";
        case UpdatePhase::Finished:
            return "done";
    }
    return {};
}

void ProgressBar::Show(const UpdateProgress& progress) {
    m_last = progress;
    Draw(progress.position, PhaseText(progress), progress.secondsLeft);
}

void ProgressBar::Finish(bool success) {
    Draw(success ? 100 : m_last.position, success ? "done" : "failed", -1);
    std::printf("\n");
    std::fflush(stdout);
}

void ProgressBar::Draw(uint32_t position, const std::string& phase, int32_t secondsLeft) {
    position = std::min<uint32_t>(position, 100);
    const int filled = static_cast<int>(position) * BAR_WIDTH / 100;
    std::string bar(static_cast<size_t>(filled), '#');
    bar.append(static_cast<size_t>(BAR_WIDTH - filled), '-');
    std::string left;
    if (secondsLeft >= 0) {
        char text[32];
        std::snprintf(text, sizeof text, "  %d:%02d left", secondsLeft / 60, secondsLeft % 60);
        left = text;
    }
    std::printf("\r\033[K[%s] %3u%%  %s%s", bar.c_str(), position, phase.c_str(), left.c_str());
    std::fflush(stdout);
}

}  // namespace orvane::cli
