/*
 * Maps each result code to a fixed text through one stateless switch.
 */
#include "protocol/ResultCodes.h"

namespace orvane {

// The returned pointer is to a string literal, so it stays valid for the whole run and must not be
// freed.
const char* ResultCodeName(int32_t code) {
    switch (code) {
        case ERR_OK:
            return "ok";
        case ERR_EMPTY_REQUEST:
            return "ERR_EMPTY_REQUEST";
        case ERR_UPDATE_MODE_TIMEOUT:
            return "ERR_UPDATE_MODE_TIMEOUT";
        case ERR_NO_ENGINE:
            return "ERR_NO_ENGINE";
        case ERR_UNKNOWN_COMMAND:
            return "ERR_UNKNOWN_COMMAND";
        case ERR_TIMEOUT:
            return "ERR_TIMEOUT";
        case ERR_BAD_IMAGE:
            return "ERR_BAD_IMAGE";
        case ERR_NO_PARAMS:
            return "ERR_NO_PARAMS";
        case ERR_STOPPED:
            return "ERR_STOPPED";
        case ERR_BAD_ANSWER:
            return "ERR_BAD_ANSWER";
        case ERR_DEVICE_STATUS:
            return "ERR_DEVICE_STATUS";
        case ERR_IMAGE_CHECK:
            return "ERR_IMAGE_CHECK";
        case ERR_TRANSFER_FAILED:
            return "ERR_TRANSFER_FAILED";
        case ERR_FINISH_FAILED:
            return "ERR_FINISH_FAILED";
        // A number without a case, such as -3, gets this text rather than null. A newly added code
        // also ends here until it has its own case.
        default:
            return "ERR_UNKNOWN";
    }
}

}  // namespace orvane
