#pragma once
#include <cstdint>

namespace orvane {

// Every answer time-out of the commands passes through here, so that a test of
// unanswered requests need not wait the full seconds. The products never set a cap.
int32_t AnswerTimeout(int32_t timeoutMs);
// 0 removes the cap.
void SetAnswerTimeoutCapForTesting(int32_t capMs);

}  // namespace orvane
