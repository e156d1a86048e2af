/*
 * Turns an update attempt into one structured record for the system's log. The result is looked at
 * first and the verification second, and together they pick the event and its sentence, while the
 * same set of fields is filled in whatever the outcome. Version texts list the components in slot
 * order as name=version.
 */
#include "workers/UpdateRecord.h"

#include "firmware/FirmFile.h"
#include "firmware/FirmwareImageSlots.h"
#include "protocol/ResultCodes.h"
#include "workers/UpdatePlan.h"

namespace orvane {

namespace {

// The space goes in only between entries, and an empty version becomes "-" so that its name still
// has a value beside it.
std::string Listed(std::string text, int slot, const std::string& version) {
    if (!text.empty()) text += " ";
    return text + FirmKindName(slot) + "=" + (version.empty() ? "-" : version);
}

const char* VerifiedName(UpdateAttempt::Verified verified) {
    switch (verified) {
        case UpdateAttempt::Verified::Yes:
            return "yes";
        case UpdateAttempt::Verified::No:
            return "no";
        // Leaves the switch for the return below, which also gives a value outside the enumeration
        // a name.
        case UpdateAttempt::Verified::NotChecked:
            break;
    }
    return "not-checked";
}

}  // namespace

std::string DeviceVersionsText(const std::array<std::string, 5>& versions) {
    std::string text;
    for (int slot = 0; slot < FIRM_SLOT_COUNT; ++slot) text = Listed(text, slot, versions[slot]);
    return text;
}

std::string ImageVersionsText(const FirmwareImageSlots& image) {
    std::string text;
    for (int slot = 0; slot < FIRM_SLOT_COUNT; ++slot) {
        // A slot without data is left out altogether, whereas DeviceVersionsText lists every slot.
        if (image.m_imageData[slot])
            text = Listed(text, slot, NarrowAscii(image.m_imageVersions[slot]));
    }
    return text;
}

SystemLogRecord MakeUpdateRecord(const UpdateAttempt& attempt) {
    SystemLogRecord record;
    record.messageId = UPDATE_RECORD_MESSAGE_ID;
    record.program = attempt.program;
    const std::string& path = attempt.devicePath;
    // The first line of each event's text in UpdateRecord.mc, with %1 and %2, %3 filled in.
    if (attempt.result != 0) {
        // A failure outranks the verification: a non-zero result together with Verified::No is
        // still logged as a failed update.
        record.kind = SystemLogRecord::Kind::Error;
        record.eventId = EVENT_UPDATE_FAILED;
        record.message = "The firmware update of the ORVANE-12 speakerphone at " + path +
                         " failed: " + ResultCodeName(attempt.result) + " (" +
                         std::to_string(attempt.result) + ").";
    } else if (attempt.verified == UpdateAttempt::Verified::No) {
        record.kind = SystemLogRecord::Kind::Warning;
        record.eventId = EVENT_NOT_CONFIRMED;
        record.message = "The firmware of the ORVANE-12 speakerphone at " + path +
                         " was written, but the speakerphone did not confirm its new versions.";
    } else {
        // Reached with Verified::Yes and with NotChecked alike; the ORVANE12_VERIFIED field tells
        // them apart. The kind stays at the record's default.
        record.eventId = EVENT_UPDATED;
        record.message = "The firmware of the ORVANE-12 speakerphone at " + path + " was updated.";
    }
    record.fields = {
        {"ORVANE12_DEVICE_PATH", path},
        {"ORVANE12_RESULT", std::to_string(attempt.result)},
        {"ORVANE12_RESULT_NAME", ResultCodeName(attempt.result)},
        {"ORVANE12_VERSIONS_BEFORE", DeviceVersionsText(attempt.versionsBefore)},
        {"ORVANE12_VERSIONS_AFTER",
         attempt.versionsAfter ? DeviceVersionsText(*attempt.versionsAfter) : "(not read)"},
        {"ORVANE12_IMAGE_VERSIONS", attempt.imageVersions},
        {"ORVANE12_VERIFIED", VerifiedName(attempt.verified)},
        {"ORVANE12_DURATION_MS", std::to_string(attempt.durationMs)},
        {"ORVANE12_PROGRAM", attempt.program},
    };
    return record;
}

}  // namespace orvane
