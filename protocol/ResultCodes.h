#pragma once
#include <cstdint>

namespace orvane {

// Result codes: 0 is success; failures pass up unchanged from the layer that found them.
constexpr int32_t ERR_OK = 0;
constexpr int32_t ERR_EMPTY_REQUEST = -1;
constexpr int32_t ERR_UPDATE_MODE_TIMEOUT = -2;
constexpr int32_t ERR_NO_ENGINE = -4;
constexpr int32_t ERR_UNKNOWN_COMMAND = -5;
constexpr int32_t ERR_TIMEOUT = -7;
constexpr int32_t ERR_BAD_IMAGE = -9;
constexpr int32_t ERR_NO_PARAMS = -10;
constexpr int32_t ERR_STOPPED = -11;
constexpr int32_t ERR_BAD_ANSWER = -12;
constexpr int32_t ERR_DEVICE_STATUS = -13;
constexpr int32_t ERR_IMAGE_CHECK = -14;
constexpr int32_t ERR_TRANSFER_FAILED = -15;
constexpr int32_t ERR_FINISH_FAILED = -16;

// "ERR_TIMEOUT" and so on; "ok" for 0, "ERR_UNKNOWN" for anything else.
const char* ResultCodeName(int32_t code);

}  // namespace orvane
