#pragma once
#include <cstdint>

namespace orvane {

// The numbers of the program's texts (English; the language adds its offset).
constexpr uint32_t IDS_ABOUT_MENU = 501;
constexpr uint32_t IDS_PROGRESS_CAPTION = 505;
constexpr uint32_t IDS_LICENCE_CAPTION = 506;
constexpr uint32_t IDS_ABOUT_CAPTION = 507;
constexpr uint32_t IDS_OK = 599;
constexpr uint32_t IDS_CLOSE = 600;
constexpr uint32_t IDS_CANCEL = 601;
constexpr uint32_t IDS_ACCEPT = 602;
constexpr uint32_t IDS_DO_NOT_ACCEPT = 603;
constexpr uint32_t IDS_HEADING = 604;
constexpr uint32_t IDS_CURRENT_VERSION = 605;
constexpr uint32_t IDS_UPDATED_VERSION = 606;
constexpr uint32_t IDS_START = 607;
constexpr uint32_t IDS_DEVICE_PRESENT = 4000;
constexpr uint32_t IDS_DEVICE_ABSENT = 4001;
constexpr uint32_t IDS_DO_NOT_DISCONNECT = 4002;
constexpr uint32_t IDS_NO_UPDATE_NEEDED = 4003;
constexpr uint32_t IDS_UPDATING = 4004;
constexpr uint32_t IDS_UPDATE_SUCCEEDED = 4005;
constexpr uint32_t IDS_UPDATE_FAILED = 4006;
// The speakerphone is there, but this user may not open it; %1 is what the user of this
// system does about it (NoPermissionWords, texts/Texts.h): the udev rule on Linux; on
// Windows, which refuses a device that a calling or meeting program holds, close that
// program and replug. Each is a text of the table, so that either system's translators
// see it.
constexpr uint32_t IDS_NO_PERMISSION = 4010;
constexpr uint32_t IDS_NO_PERMISSION_ADVICE_LINUX = 4012;
constexpr uint32_t IDS_NO_PERMISSION_ADVICE_WINDOWS = 4013;
// The speakerphone is in use by another program (%1 names it).
constexpr uint32_t IDS_DEVICE_BUSY = 4011;
// The progress line: phases and the time left.
constexpr uint32_t IDS_PHASE_SWITCHING = 4100;
constexpr uint32_t IDS_PHASE_WAITING = 4101;
constexpr uint32_t IDS_PHASE_PREPARING = 4102;
constexpr uint32_t IDS_PHASE_WRITING = 4103;  // %1 the component, %2 of %3
constexpr uint32_t IDS_PHASE_SWITCHING_BACK = 4104;
constexpr uint32_t IDS_TIME_LEFT = 4105;  // %1 minutes and seconds
constexpr uint32_t IDS_ALREADY_RUNNING = 5000;
constexpr uint32_t IDS_NO_WATCHER = 5001;
constexpr uint32_t IDS_BAD_IMAGE = 5002;

}  // namespace orvane
