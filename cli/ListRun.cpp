/*
 * Lists the connected speakerphones, as lines for people and as one JSON object that also names
 * the HID layer in use. Connected gives refused nodes time to open, and ChooseSpeakerphone picks
 * the one whose mode decides the top-level fields and the exit code. The JSON goes out before the
 * absence check, so it comes in either case.
 */
#include "cli/Commands.h"
#include "cli/Speakerphones.h"
#include "hid/HidBackend.h"
#include "workers/CDeviceWatcher.h"

namespace orvane::cli {

int RunList(const Output& out, const std::string& device) {
    const std::vector<SpeakerphoneNode> nodes =
        OrderedForList(Connected(device, AccessWait::AnyRefused));
    const DeviceProbe p = ChooseSpeakerphone(nodes);
    nlohmann::json devices = nlohmann::json::array();
    for (const SpeakerphoneNode& n : nodes) {
        devices.push_back({{"path", n.path},
                           {"mode", ModeName(n)},
                           {"productId", n.productId},
                           {"node", n.node},
                           {"busy", n.Busy()}});
        // The text mentions use by another program only for a node this user may open; the JSON
        // carries busy for refused ones too.
        out.Say("ORVANE-12 speakerphone at " + ShownPath(n.path) + ": " +
                (n.NoPermission() ? std::string("connected, but this user may not open it")
                                  : std::string(ModeName(n)) + " mode" +
                                        (n.Busy() ? ", in use by another program" : "")) +
                " (" + n.node + ")");
    }
    // Which HID layer answered: the kernel's hidraw, or the simulation's virtual bus; and
    // whether it announces nodes coming and going (else the watcher polls).
    HidBackend& hid = CurrentHidBackend();
    // Asked only to learn whether there is a monitor; it is not kept.
    const char* hotplug = hid.CreateMonitor() ? "events" : "polling";
    out.Emit({{"mode", ModeName(p)},
              {"backend", hid.Name()},
              {"hotplug", hotplug},
              {"vendorId", VENDOR_ID},
              {"productId", p.mode == DEVICE_MODE_NORMAL   ? PRODUCT_ID_NORMAL
                            : p.mode == DEVICE_MODE_UPDATE ? PRODUCT_ID_UPDATE
                                                           : 0},
              {"devices", devices}});
    if (p.mode == DEVICE_MODE_ABSENT) {
        ExplainAbsence(out, p, device);
        return EXIT_ABSENT;
    }
    return EXIT_OK;
}

}  // namespace orvane::cli
