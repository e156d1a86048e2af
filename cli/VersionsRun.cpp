/*
 * Reports the firmware version texts of one speakerphone, one tab-separated line per slot plus an
 * object for JSON. A node is chosen from those connected, opened through a session, and its texts
 * are read from the connection. Each way out emits one object, whose versions are null unless the
 * device was opened.
 */
#include "cli/Commands.h"
#include "cli/Speakerphones.h"
#include "firmware/FirmFile.h"

namespace orvane::cli {

int RunVersions(const Output& out, const std::string& device) {
    const std::vector<SpeakerphoneNode> nodes = Connected(device, AccessWait::NothingUsable);
    const DeviceProbe p = ChooseSpeakerphone(nodes);
    if (p.mode == DEVICE_MODE_ABSENT) {
        out.Emit({{"mode", ModeName(p)}, {"versions", nullptr}});
        ExplainAbsence(out, p, device);
        return EXIT_ABSENT;
    }
    // With --device given, the user already knows which one is meant.
    if (device.empty()) NameTheChosen(nodes, p);
    DeviceSession session;
    DeviceConnection& connection = session.connection;
    if (!connection.OpenDeviceConnection(p.mode, p.path)) {
        if (connection.Busy()) {
            out.Emit({{"mode", ModeName(p)},
                      {"path", p.path},
                      {"versions", nullptr},
                      {"error", "busy"},
                      {"holder", HolderJson(connection.BusyHolder())}});
            out.Note(BusyText(p.path, connection.BusyHolder()));
            // A busy device shares the exit code of an absent one; other open failures give
            // EXIT_FAILED.
            return EXIT_ABSENT;
        }
        out.Emit({{"mode", ModeName(p)}, {"versions", nullptr}, {"error", "open failed"}});
        out.Note("The speakerphone could not be opened.");
        return EXIT_FAILED;
    }
    WarnAboutLock(connection.LockError(), connection.LockLimit());
    nlohmann::json versions;
    for (int slot = 0; slot < FIRM_SLOT_COUNT; ++slot) {
        const std::string& text = connection.DeviceVersions()[slot];
        versions[FirmKindName(slot)] = text;
        // An empty text shows as "-" here but stays an empty string in the object.
        out.Say(std::string(FirmKindName(slot)) + "\t" + (text.empty() ? "-" : text));
    }
    out.Emit({{"mode", ModeName(p)}, {"path", p.path}, {"versions", versions}});
    return EXIT_OK;
}

}  // namespace orvane::cli
