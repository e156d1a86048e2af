// check: what update --all would do to each connected speakerphone, for people and for the
// detection scripts of endpoint management. It reads each speakerphone's versions under its
// lock, as an update begins, and sends nothing else.
#include <algorithm>
#include <optional>

#include "cli/Commands.h"
#include "cli/Diagnostics.h"
#include "cli/Speakerphones.h"
#include "cli/UpdateRun.h"
#include "firmware/FirmFile.h"
#include "resources/Resources.h"
#include "workers/ImageLoader.h"
#include "workers/UpdatePlan.h"
#include "workers/UpdateSession.h"

namespace orvane::cli {

namespace {

// What check found at one speakerphone.
struct Finding {
    int exitCode = EXIT_OK;
    nlohmann::json json;  // path, state, and what tells it
    std::string line;     // for people, after the path
};

// "UAMC 1.03 -> 1.04, FWUP 1.03 -> 1.04", or with no device's versions "UAMC 1.04".
std::string Versions(const UpdateSession& session, const std::vector<int>& slots, bool changes) {
    std::string text;
    for (int slot : slots) {
        if (!text.empty()) text += ", ";
        text += FirmKindName(slot);
        text += " ";
        if (changes) {
            const std::string& device = session.DeviceVersions()[slot];
            text += (device.empty() ? "-" : device) + " -> ";
        }
        text += NarrowAscii(session.Image().m_imageVersions[slot]);
    }
    return text;
}

Finding CheckDevice(const UpdateOptions& options, const std::string& path) {
    UpdateSession session;
    VerboseListener verboseListener;
    if (options.verbose) session.SetListener(&verboseListener);
    Finding found{EXIT_OK, {{"path", path}}, {}};
    if (std::optional<DeviceRefusal> refused = ApproachDevice(session, options, path)) {
        const nlohmann::json& ended = refused->ended.json;
        const std::string state = ended.value("name", "failed");
        found.exitCode = refused->ended.exitCode;
        found.json["state"] = state;
        if (ended.contains("holder")) found.json["holder"] = ended["holder"];
        if (state == "busy") {
            const DeviceLockHolder& holder = session.BusyHolder();
            const bool named = holder.pid != 0 || !holder.program.empty();
            found.line = "busy, in use by another program" +
                         (named ? " (" + holder.Describe() + ")" : std::string());
        } else if (state == "no-permission") {
            found.line = "connected, but this user may not open it";
        } else if (state == "absent") {
            found.line = "not connected";
        } else {
            found.line = refused->why;
        }
        return found;
    }
    WarnAboutLock(session.LockError(), session.LockLimit());
    found.json["mode"] = ModeName(session.LastMode());
    if (!session.IsConnected()) {
        found.exitCode = EXIT_FAILED;
        found.json["state"] = "failed";
        found.line = "could not be opened";
        return found;
    }
    nlohmann::json versions;
    for (int slot = 0; slot < FIRM_SLOT_COUNT; ++slot) {
        versions[FirmKindName(slot)] = session.DeviceVersions()[slot];
    }
    found.json["versions"] = versions;
    // As update decides: one in update mode is stuck there, whatever it reports.
    if (session.LastMode() == DEVICE_MODE_UPDATE) {
        found.exitCode = EXIT_UPDATE_AVAILABLE;
        found.json["state"] = "update-mode";
        found.line = "in update mode (an interrupted update; update completes it)";
        return found;
    }
    const std::vector<int> needing = session.SlotsNeedingUpdate();
    if (!needing.empty()) {
        nlohmann::json kinds = nlohmann::json::array();
        for (int slot : needing) kinds.push_back(FirmKindName(slot));
        found.exitCode = EXIT_UPDATE_AVAILABLE;
        found.json["state"] = "update-available";
        found.json["needs"] = kinds;
        found.line = "update available (" + Versions(session, needing, true) + ")";
        return found;
    }
    found.json["state"] = "current";
    found.line = "current (" + Versions(session, session.WrittenSlots(), false) + ")";
    return found;
}

}  // namespace

int RunCheck(const Output& out, const UpdateOptions& options) {
    // The image first: a damaged one is compared with nothing.
    FirmwareImageSlots image;
    const ImageLoadResult loaded = options.imageFile.empty()
                                       ? LoadImageBytes(LoadFirmwareImageResource(), image)
                                       : LoadImageFile(options.imageFile, image);
    if (!loaded.Ok()) {
        nlohmann::json json = {{"devices", nlohmann::json::array()},
                               {"name", "bad-image"},
                               {"error", loaded.Describe()}};
        if (const ComponentFinding* damage = loaded.Damage()) {
            json["component"] = ComponentJson(*damage);
        }
        out.Emit(json);
        Output::Note(loaded.Describe());
        return EXIT_FAILED;
    }
    nlohmann::json imageVersions = nlohmann::json::object();
    for (int slot = 0; slot < FIRM_SLOT_COUNT; ++slot) {
        if (image.m_imageData[slot]) {
            imageVersions[FirmKindName(slot)] = NarrowAscii(image.m_imageVersions[slot]);
        }
    }

    const std::vector<std::string> paths =
        options.device.empty() ? SpeakerphonePaths(OrderedForList(ScanSpeakerphones()))
                               : std::vector<std::string>{options.device};
    nlohmann::json devices = nlohmann::json::array();
    if (paths.empty()) {
        out.Emit({{"devices", devices}, {"image", imageVersions}});
        Output::Note(AbsenceText(false, {}));
        return EXIT_ABSENT;
    }
    // One that can be updated decides, as that is what a detection script acts on; else the
    // worst of the others (busy or absent 3, failed 4), and 0 when every one is current.
    bool updateAvailable = false;
    int worst = EXIT_OK;
    for (const std::string& path : paths) {
        const Finding found = CheckDevice(options, path);
        out.Say(ShownPath(path) + ": " + found.line);
        devices.push_back(found.json);
        if (found.exitCode == EXIT_UPDATE_AVAILABLE) {
            updateAvailable = true;
        } else {
            worst = std::max(worst, found.exitCode);
        }
    }
    out.Emit({{"devices", devices}, {"image", imageVersions}});
    return updateAvailable ? EXIT_UPDATE_AVAILABLE : worst;
}

}  // namespace orvane::cli
