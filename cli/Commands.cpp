/*
 * Runs the list, versions, image and single-command subcommands and turns each outcome into an
 * exit code, with JSON through Emit, lines for people through Say and hints through Note. The
 * device ones start alike: Connected scans, again while access is refused, and ChooseSpeakerphone
 * picks one; an absent result gives EXIT_ABSENT. RunVersions and RunCommand then work inside a
 * DeviceSession, whose destructor closes the connection on every return. RunCommand fills
 * commApp's parameter record and executes it under one lock.
 */
#include "cli/Commands.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <vector>

#include "cli/Hex.h"
#include "cli/Speakerphones.h"
#include "firmware/FirmFile.h"
#include "firmware/FirmwareImageSlots.h"
#include "hid/CHidDevice.h"
#include "platform/Tick.h"
#include "protocol/CommandParams.h"
#include "protocol/CommandTable.h"
#include "protocol/ResultCodes.h"
#include "resources/Resources.h"
#include "workers/CDeviceCommApp.h"
#include "workers/CDeviceWatcher.h"
#include "workers/DeviceConnection.h"
#include "workers/DeviceProbe.h"
#include "workers/ImageLoader.h"
#include "workers/UpdatePlan.h"

namespace orvane::cli {

namespace {

// A front end and a connection to the device, closed again when it goes.
struct DeviceSession {
    // The connection is built from commApp and watcher, so both stay declared before it: members
    // are built in this order and destroyed in reverse.
    CDeviceCommApp commApp;
    CDeviceWatcher watcher;  // the connection needs one; never started here
    DeviceConnection connection{commApp, watcher};
    ~DeviceSession() { connection.CloseDeviceConnection(); }
};

const char* ModeName(int32_t mode) {
    switch (mode) {
        case DEVICE_MODE_NORMAL:
            return "normal";
        case DEVICE_MODE_UPDATE:
            return "update";
        default:
            return "absent";
    }
}

const char* ModeName(const DeviceProbe& p) {
    return p.NoPermission() ? "no-permission" : ModeName(p.mode);
}

const char* ModeName(const SpeakerphoneNode& n) {
    return n.NoPermission() ? "no-permission" : ModeName(n.mode);
}

void ExplainAbsence(const Output& out, const DeviceProbe& p, const std::string& device) {
    out.Note(AbsenceText(p.NoPermission(), device));
}

// Which refused speakerphones are worth waiting for.
enum class AccessWait {
    NothingUsable,  // only when none can be used: the subcommand needs just one
    AnyRefused,     // any of them: list tells of each
};

// The speakerphones connected now; with a device, only those at that path. A refused
// one is tried again as the watcher does (every 100 ms, up to 2 s), since udev gives
// access a moment after a node appears: only then is it "no permission".
std::vector<SpeakerphoneNode> Connected(const std::string& device, AccessWait wait) {
    // Scans first and sleeps after, so a ready device costs no wait. With 100 ms steps and a 2 s
    // window, waited runs 0, 100 and so on to 2000: at most 21 scans and 20 sleeps, the time of
    // the scans themselves not counted.
    for (uint32_t waited = 0;; waited += PERMISSION_RETRY_MS) {
        // With a device, the others are not even opened.
        std::vector<SpeakerphoneNode> nodes = ScanSpeakerphones(device);
        // With one refused and one usable device, AnyRefused goes on waiting while NothingUsable
        // returns. An empty scan returns at once in both cases.
        const bool waiting =
            wait == AccessWait::AnyRefused
                ? std::any_of(nodes.begin(), nodes.end(),
                              [](const SpeakerphoneNode& n) { return n.NoPermission(); })
                : !nodes.empty() && ChooseSpeakerphone(nodes).mode == DEVICE_MODE_ABSENT;
        // When the window ends the last scan is returned as it stands, refused nodes included, so
        // callers must still check the mode.
        if (!waiting || waited >= PERMISSION_WINDOW_MS) return nodes;
        SleepMs(PERMISSION_RETRY_MS);
    }
}

// Says which one a subcommand uses when several are connected, as the window takes the
// first.
void NameTheChosen(const std::vector<SpeakerphoneNode>& nodes, const DeviceProbe& chosen) {
    const std::vector<std::string> paths = SpeakerphonePaths(nodes);
    if (paths.size() < 2) return;
    Output::Note(std::to_string(paths.size()) + " speakerphones are connected; using the one at " +
                 (chosen.path.empty() ? std::string("(no path)") : chosen.path) +
                 ". Choose another with --device PATH.");
}

// The 188 bytes of the record as they stand.
std::vector<uint8_t> RecordBytes(const CommandParams& params) {
    // Offsets 0 to 183 are the fields, 184 is the target byte, and 185 to 187 keep the zeros they
    // start with.
    std::vector<uint8_t> bytes(PARAM_RECORD_SIZE, 0);
    params.CopyOut(0, bytes.data(), PARAM_FIELDS_SIZE);
    bytes[PARAM_FIELDS_SIZE] = params.targetByte;
    return bytes;
}

// Commands whose record holds a memory address. The tool fills those fields with
// buffers of its own; an address never comes from the command line.
struct BufferCommand {
    int32_t number;
    uint32_t pointerOffset;
    uint32_t readBytes;  // bytes the device fills in, 0 for a write
};
constexpr BufferCommand BUFFER_COMMANDS[] = {
    {104, PARAM_BUFFER, PARAM_BUFFER_SIZE_1024},
    {105, PARAM_BUFFER, PARAM_BUFFER_SIZE_1024},
    {115, PARAM_BUFFER, PARAM_BUFFER_SIZE_0402},
};
// 118 and 122 send the bytes of --data; 119 and 123 read as many bytes as the count field in
// --params asks for.
constexpr int32_t BLOCK_COMMANDS[] = {118, 119, 122, 123};
constexpr int32_t UNSUPPORTED_COMMANDS[] = {37, 136, 159};

}  // namespace

std::string AbsenceText(bool noPermission, const std::string& device) {
    if (noPermission) {
        return "The speakerphone is connected, but this user may not open it. Install the udev "
               "rule (70-orvane12.rules, shipped with the package) and unplug and replug the "
               "device.";
    }
    if (!device.empty()) {
        return "No ORVANE-12 speakerphone at " + device +
               ". orvane12-cli list shows the connected ones.";
    }
    return "No ORVANE-12 speakerphone found. Check that it is connected by USB.";
}

int RunList(const Output& out, const std::string& device) {
    // AnyRefused, since list shows each node: one usable speakerphone must not cut short the wait
    // for another that is still refused.
    const std::vector<SpeakerphoneNode> nodes =
        OrderedForList(Connected(device, AccessWait::AnyRefused));
    // The chosen node decides only the top-level mode, productId and exit code. When all nodes are
    // refused, devices is not empty and the exit code is still EXIT_ABSENT.
    const DeviceProbe p = ChooseSpeakerphone(nodes);
    nlohmann::json devices = nlohmann::json::array();
    for (const SpeakerphoneNode& n : nodes) {
        devices.push_back({{"path", n.path},
                           {"mode", ModeName(n)},
                           {"productId", n.productId},
                           {"node", n.node}});
        out.Say("ORVANE-12 speakerphone at " +
                (n.path.empty() ? std::string("(no path)") : n.path) + ": " +
                (n.NoPermission() ? std::string("connected, but this user may not open it")
                                  : std::string(ModeName(n)) + " mode") +
                " (" + n.node + ")");
    }
    // Which HID layer answered: the kernel's hidraw, or the simulation's virtual bus; and
    // whether it announces nodes coming and going (else the watcher polls).
    HidBackend& hid = CurrentHidBackend();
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

int RunVersions(const Output& out, const std::string& device) {
    const std::vector<SpeakerphoneNode> nodes = Connected(device, AccessWait::NothingUsable);
    const DeviceProbe p = ChooseSpeakerphone(nodes);
    if (p.mode == DEVICE_MODE_ABSENT) {
        // versions is null here and after a failed open, so a reader of the JSON finds the key on
        // each path.
        out.Emit({{"mode", ModeName(p)}, {"versions", nullptr}});
        ExplainAbsence(out, p, device);
        return EXIT_ABSENT;
    }
    if (device.empty()) NameTheChosen(nodes, p);
    DeviceSession session;
    DeviceConnection& connection = session.connection;
    if (!connection.OpenDeviceConnection(p.mode, p.path)) {
        out.Emit({{"mode", ModeName(p)}, {"versions", nullptr}, {"error", "open failed"}});
        out.Note("The speakerphone could not be opened.");
        return EXIT_FAILED;
    }
    // Starts as JSON null and becomes an object at the first keyed assignment. An empty version
    // stays an empty string in the JSON and is shown to people as a dash.
    nlohmann::json versions;
    for (int slot = 0; slot < FIRM_SLOT_COUNT; ++slot) {
        const std::string& text = connection.DeviceVersions()[slot];
        versions[FirmKindName(slot)] = text;
        out.Say(std::string(FirmKindName(slot)) + "\t" + (text.empty() ? "-" : text));
    }
    out.Emit({{"mode", ModeName(p)}, {"path", p.path}, {"versions", versions}});
    return EXIT_OK;
}

nlohmann::json ComponentJson(const ComponentFinding& c) {
    nlohmann::json json = {{"slot", c.slot},
                           {"kind", FirmKindName(c.slot)},
                           {"size", c.bytesThere},
                           {"version", NarrowAscii(c.version)},
                           {"check", ConditionName(c.condition)}};
    // Added only when the lengths differ: 4096 declared with 4000 bytes there gives size 4000 and
    // declared 4096.
    if (c.declaredLength != c.bytesThere) json["declared"] = c.declaredLength;
    return json;
}

int RunImage(const Output& out, const std::string& file) {
    FirmwareImageSlots slots;
    const ImageLoadResult loaded = file.empty() ? LoadImageBytes(LoadFirmwareImageResource(), slots)
                                                : LoadImageFile(file, slots);
    nlohmann::json components = nlohmann::json::array();
    for (const ComponentFinding& c : loaded.components) {
        components.push_back(ComponentJson(c));
        const std::string version = NarrowAscii(c.version);
        out.Say(std::string("slot ") + std::to_string(c.slot) + "\t" + FirmKindName(c.slot) + "\t" +
                std::to_string(c.bytesThere) + " bytes\tversion " +
                (version.empty() ? "-" : version) + "\t" + ConditionName(c.condition));
    }
    if (!loaded.Ok()) {
        out.Emit({{"components", components}, {"error", loaded.Describe()}});
        out.Note(loaded.Describe());
        return EXIT_FAILED;
    }
    out.Emit({{"components", components}});
    return EXIT_OK;
}

int RunCommand(const Output& out, const std::string& device, int32_t number,
               const std::string& paramsHex, const std::string& dataHex) {
    std::vector<uint8_t> params;
    // One byte more than the fields is accepted: the 185th, at index 184, becomes the target byte.
    // Empty text parses to no bytes and leaves a record of zeros.
    if (!ParseHex(paramsHex, params) || params.size() > PARAM_FIELDS_SIZE + 1) {
        out.Note(
            "--params takes at most 185 bytes as hexadecimal digits (the fields and the target "
            "byte).");
        return EXIT_BAD_ARGUMENTS;
    }
    std::vector<uint8_t> data;
    if (!ParseHex(dataHex, data)) {
        out.Note("--data takes bytes as hexadecimal digits.");
        return EXIT_BAD_ARGUMENTS;
    }
    // Turned away before the scan, so the answer is the same with no device connected.
    for (int32_t unsupported : UNSUPPORTED_COMMANDS) {
        if (number == unsupported) {
            out.Note("Command " + std::to_string(number) +
                     " hands the device a program callback or firmware; use the update "
                     "subcommand for firmware.");
            return EXIT_BAD_ARGUMENTS;
        }
    }
    const std::vector<SpeakerphoneNode> nodes = Connected(device, AccessWait::NothingUsable);
    const DeviceProbe p = ChooseSpeakerphone(nodes);
    if (p.mode == DEVICE_MODE_ABSENT) {
        out.Emit({{"command", number}, {"result", ERR_NO_ENGINE}, {"error", ModeName(p)}});
        ExplainAbsence(out, p, device);
        return EXIT_ABSENT;
    }
    if (device.empty()) NameTheChosen(nodes, p);
    DeviceSession session;
    CDeviceCommApp& commApp = session.commApp;
    if (!session.connection.AttachEngine(p.mode, p.path)) {
        out.Note("The speakerphone could not be opened.");
        return EXIT_FAILED;
    }

    // Declared outside the locked block because its bytes are printed after it. It must not be
    // resized once SetPointer has taken data(), or the record would hold a stale address during
    // Execute.
    std::vector<uint8_t> buffer;
    int32_t result = 0;
    std::vector<uint8_t> record;
    {
        // Held from the first write to the record until RecordBytes has copied it, since the
        // record belongs to commApp and not to this call.
        auto lock = commApp.Lock();
        CommandParams& record188 = commApp.Params();
        // Cleared first because --params may be shorter than the fields: 0102 sets two bytes and
        // leaves the other 182 zero.
        record188.Fill(0, 0, PARAM_FIELDS_SIZE);
        record188.CopyIn(0, params.data(),
                         static_cast<uint32_t>(std::min<size_t>(params.size(), PARAM_FIELDS_SIZE)));
        record188.targetByte = params.size() > PARAM_FIELDS_SIZE ? params[PARAM_FIELDS_SIZE] : 0;
        for (const BufferCommand& bc : BUFFER_COMMANDS) {
            if (bc.number != number) continue;
            buffer.assign(bc.readBytes, 0);
            // Set after CopyIn, so bytes given at this offset in --params are overwritten.
            record188.SetPointer(bc.pointerOffset, buffer.data());
        }
        for (int32_t block : BLOCK_COMMANDS) {
            if (block != number) continue;
            const bool write = number == 118 || number == 122;
            if (write) {
                buffer = data;
            } else {
                // The count comes from the record just filled from --params; zero gives an empty
                // buffer and no data in the output.
                buffer.assign(record188.GetU16(PARAM_BLOCK_COUNT), 0);
            }
            // Tested before the cast below: a 16-bit count would wrap, 65540 becoming 4.
            if (buffer.size() > PARAM_BLOCK_MAX_COUNT) {
                out.Note("A block holds at most 65529 bytes.");
                return EXIT_BAD_ARGUMENTS;
            }
            // For a write this replaces a count given in --params with the size of --data; for a
            // read it puts back the same value.
            record188.SetU16(PARAM_BLOCK_COUNT, static_cast<uint16_t>(buffer.size()));
            record188.SetPointer(PARAM_BLOCK_BUFFER, buffer.data());
        }
        if (number == 164) {
            buffer = data;
            // The size is tested first because the data length is read from bytes 6 and 7, low
            // byte first. With 0x10 and 0x01 there it is 272, so the buffer must hold at least 280
            // bytes; extra bytes after that pass.
            if (buffer.size() < 8 || buffer.size() > PARAM_PASS_MAX_SIZE ||
                8u + (buffer[6] | (buffer[7] << 8)) > buffer.size()) {
                out.Note(
                    "Command 164 takes --data with a whole message: its 8-byte header and data.");
                return EXIT_BAD_ARGUMENTS;
            }
            record188.SetPointer(PARAM_PASS_MESSAGE, buffer.data());
            record188.SetU32(PARAM_PASS_SIZE, static_cast<uint32_t>(buffer.size()));
        }
        result = commApp.Execute(number);
        // Copied after Execute, so params in the output shows the record as the command left it.
        record = RecordBytes(record188);
    }

    nlohmann::json json = {
        {"command", number}, {"result", result}, {"params", Hex(record.data(), record.size())}};
    if (!buffer.empty()) json["data"] = Hex(buffer.data(), buffer.size());
    out.Emit(json);
    out.Say("command " + std::to_string(number) + ": " + ResultCodeName(result) + " (" +
            std::to_string(result) + ")");
    out.Say("params " + Hex(record.data(), record.size()));
    if (!buffer.empty()) out.Say("data " + Hex(buffer.data(), buffer.size()));
    return result == 0 ? EXIT_OK : EXIT_FAILED;
}

}  // namespace orvane::cli
