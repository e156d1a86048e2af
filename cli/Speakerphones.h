#pragma once
#include <string>
#include <vector>

#include "cli/CliOutput.h"
#include "workers/CDeviceCommApp.h"
#include "workers/CDeviceWatcher.h"
#include "workers/DeviceConnection.h"
#include "workers/DeviceProbe.h"

namespace orvane::cli {

// A front end and a connection to the device, closed again when it goes. No watcher: the
// process's device mode is not this one's business.
struct DeviceSession {
    CDeviceCommApp commApp;
    DeviceConnection connection{commApp};
    ~DeviceSession() { connection.CloseDeviceConnection(); }
};

// The mode's name as the tool prints it: "normal", "update", "absent", or "no-permission"
// for one this user may not open.
const char* ModeName(int32_t mode);
const char* ModeName(const DeviceProbe& probe);
const char* ModeName(const SpeakerphoneNode& node);

// A physical path as the tool shows it: "(no path)" for one that names none.
std::string ShownPath(const std::string& path);

// Why no speakerphone can be used, in a sentence: none there (at device, when given), or
// one this user may not open.
std::string AbsenceText(bool noPermission, const std::string& device);

// The speakerphone at path is in use by another program, in a sentence that names it
// where it is known.
std::string BusyText(const std::string& path, const DeviceLockHolder& holder);
// The program holding it, for --json: {"pid":1234,"program":"orvane12-cli"}, null where
// not known.
nlohmann::json HolderJson(const DeviceLockHolder& holder);
// Says on standard error that the speakerphone was opened without its lock, when it was
// (lockError), or that its lock holds off only some programs (lockLimit).
void WarnAboutLock(const std::string& lockError, const std::string& lockLimit);
// The same on standard error.
void ExplainAbsence(const Output& out, const DeviceProbe& probe, const std::string& device);

// Which refused speakerphones are worth waiting for.
enum class AccessWait {
    NothingUsable,  // only when none can be used: the subcommand needs just one
    AnyRefused,     // any of them: list tells of each
};

// The speakerphones connected now; with a device, only those at that path. A refused
// one is tried again as the watcher does (every 100 ms, up to 2 s), since udev gives
// access a moment after a node appears: only then is it "no permission".
std::vector<SpeakerphoneNode> Connected(const std::string& device, AccessWait wait);

// Says which one a subcommand uses when several are connected, as the window takes the
// first.
void NameTheChosen(const std::vector<SpeakerphoneNode>& nodes, const DeviceProbe& chosen);

// The physical paths of the speakerphones among the nodes, each once, in the nodes'
// order; one that names no path counts by itself, as "".
std::vector<std::string> SpeakerphonePaths(const std::vector<SpeakerphoneNode>& nodes);

// The order in which list shows them: the first is the one the window and the other
// subcommands take (normal mode, then update mode, then those this user may not open),
// each kind in enumeration order.
std::vector<SpeakerphoneNode> OrderedForList(std::vector<SpeakerphoneNode> nodes);

// The order in which update --all takes them: those in update mode first (they are stuck
// and need it most), then those in normal mode, then those this user may not open.
std::vector<SpeakerphoneNode> OrderedForUpdate(std::vector<SpeakerphoneNode> nodes);

}  // namespace orvane::cli
