#pragma once
#include <string>

#include "workers/UpdateProgress.h"

namespace orvane::cli {

// One line on the terminal: the bar at the progress dialog's position, the phase, and
// the time left once the session has an estimate.
class ProgressBar {
public:
    void Show(const UpdateProgress& progress);
    void Finish(bool success);

private:
    void Draw(uint32_t position, const std::string& phase, int32_t secondsLeft);
    UpdateProgress m_last;
};

// The phase in words: "writing UAMC (1 of 2)" and the like.
std::string PhaseText(const UpdateProgress& progress);

}  // namespace orvane::cli
