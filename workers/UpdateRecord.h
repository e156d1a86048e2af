#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "platform/SystemLog.h"

namespace orvane {

class FirmwareImageSlots;

// The events of the programs' message table (workers/UpdateRecord.mc), one per outcome.
constexpr uint16_t EVENT_UPDATED = 1;        // written; read back or not looked at
constexpr uint16_t EVENT_UPDATE_FAILED = 2;  // the update's result is a failure
constexpr uint16_t EVENT_NOT_CONFIRMED = 3;  // written, but not back or still older
// The journal's MESSAGE_ID of every update record: `journalctl MESSAGE_ID=...` finds them.
inline constexpr const char* UPDATE_RECORD_MESSAGE_ID = "30ef939cd78743aa8c6ecc721610507b";

// One update attempt, as the system's log keeps it.
struct UpdateAttempt {
    enum class Verified {
        Yes,         // read back after the update: it runs the image's versions
        No,          // not back in normal mode in time, or still reports an older version
        NotChecked,  // not read back (the update failed, or nobody waited for the return)
    };
    std::string program;     // the program that ran it
    std::string devicePath;  // its physical path, or its node where it names none
    std::array<std::string, 5> versionsBefore;
    std::optional<std::array<std::string, 5>> versionsAfter;  // none when not read back
    std::string imageVersions;                                // ImageVersionsText
    int32_t result = 0;
    uint32_t durationMs = 0;  // from the start to the update's result
    Verified verified = Verified::NotChecked;
};

// The record of an attempt, the same for the journal and the event log. Its fields, in
// the order of the message table's insertion strings: ORVANE12_DEVICE_PATH (%1),
// ORVANE12_RESULT (%2), ORVANE12_RESULT_NAME (%3), ORVANE12_VERSIONS_BEFORE (%4),
// ORVANE12_VERSIONS_AFTER (%5), ORVANE12_IMAGE_VERSIONS (%6), ORVANE12_VERIFIED (%7),
// ORVANE12_DURATION_MS (%8), ORVANE12_PROGRAM (%9).
SystemLogRecord MakeUpdateRecord(const UpdateAttempt& attempt);

// A speakerphone's five versions: "TIPA=100 UAMC=1.03 FWUP=1.03 FQI=100 AGPF=100" ("-" for
// an empty text).
std::string DeviceVersionsText(const std::array<std::string, 5>& versions);
// The versions of the image's components: "UAMC=1.04 FWUP=1.04".
std::string ImageVersionsText(const FirmwareImageSlots& image);

}  // namespace orvane
