#pragma once
#include <cstdint>

namespace orvane {

// Every answer time-out of the commands passes through here, so that a test of
// unanswered requests need not wait the full seconds, and a test of a stop can make
// every wait longer than the test may run, so that only the stop ends it. The products
// never set either.
int32_t AnswerTimeout(int32_t timeoutMs);
// 0 removes the cap.
void SetAnswerTimeoutCapForTesting(int32_t capMs);
// Every answer time-out is at least floorMs; 0 removes the floor. The cap wins over it.
void SetAnswerTimeoutFloorForTesting(int32_t floorMs);

}  // namespace orvane
