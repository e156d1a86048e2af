/*
 * Finds speakerphone interfaces among the HID nodes and picks the one to report. ScanSpeakerphones
 * passes each enumerated node to ExamineNode, which judges it by its properties, then by opening
 * it, and fills in a record; ChooseSpeakerphone boils the kept records down to one DeviceProbe.
 * Handles opened on the way are closed when ExamineNode returns, so a result describes the moment
 * of the scan and holds nothing open.
 */
#include "workers/DeviceProbe.h"

#include "hid/HidBackend.h"
#include "protocol/MessageLayout.h"
#include "workers/CDeviceWatcher.h"

namespace orvane {

namespace {
// 64 payload bytes each way, one byte more for the report ID.

int32_t ModeOf(uint16_t vendorId, uint16_t productId) {
    if (vendorId != VENDOR_ID) return DEVICE_MODE_ABSENT;
    if (productId == PRODUCT_ID_NORMAL) return DEVICE_MODE_NORMAL;
    if (productId == PRODUCT_ID_UPDATE) return DEVICE_MODE_UPDATE;
    return DEVICE_MODE_ABSENT;
}

}  // namespace

bool SpeakerphoneNode::NoPermission() const { return openError == HidOpenError::AccessDenied; }

bool SpeakerphoneNode::Busy() const { return openError == HidOpenError::Busy; }

bool DeviceProbe::NoPermission() const {
    // A refusal counts only when no interface was chosen; one that can be used outweighs another
    // that is refused.
    return mode == DEVICE_MODE_ABSENT && openError == HidOpenError::AccessDenied;
}

NodeKind ExamineNode(HidBackend& backend, const std::string& node, SpeakerphoneNode& found,
                     const std::string& onlyPath) {
    // Reset first, so that a record used again carries nothing over from another node.
    found = SpeakerphoneNode{};
    found.node = node;
    HidInterfaceProperties properties;
    const bool known = backend.InterfaceProperties(node, properties);
    if (known) {
        found.described = true;
        found.device = properties.device;
        found.vendorId = properties.vendorId;
        found.productId = properties.productId;
        found.mode = ModeOf(properties.vendorId, properties.productId);
        // Returns before the open below, so a device whose properties name other IDs is left
        // untouched.
        if (found.mode == DEVICE_MODE_ABSENT) return NodeKind::Other;
        found.path = PhysicalPath(properties.location);
        if (!onlyPath.empty() && found.path != onlyPath) return NodeKind::Other;
    }
    // Where the platform tells nothing without opening, the node is opened to be
    // looked at, as every node once was.
    HidOpenError error = HidOpenError::None;
    std::unique_ptr<HidHandle> handle = backend.Open(node, error);
    if (!handle) {
        found.openError = error;
        // Refused and Busy claim that a speakerphone is there, which only the properties can tell
        // when the open fails. Without them the node could be any device, so it is Unusable.
        if (known && error == HidOpenError::AccessDenied) return NodeKind::Refused;
        return known && error == HidOpenError::Busy ? NodeKind::Busy : NodeKind::Unusable;
    }
    HidInterfaceInfo info;
    if (!handle->Query(info)) return known ? NodeKind::Unusable : NodeKind::Other;
    // The IDs are taken again from the open handle: the first look at a node without properties,
    // and for the others the final word over what the properties said.
    found.mode = ModeOf(info.vendorId, info.productId);
    if (found.mode == DEVICE_MODE_ABSENT) return NodeKind::Other;
    found.vendorId = info.vendorId;
    found.productId = info.productId;
    // When the handle names no location, the path found from the properties stays.
    if (!info.location.empty()) found.path = PhysicalPath(info.location);
    if (!onlyPath.empty() && found.path != onlyPath) return NodeKind::Other;
    // Another interface of the device, like a button's: not the one that speaks our protocol.
    if (info.inputReportByteLength != REPORT_BYTE_LENGTH ||
        info.outputReportByteLength != REPORT_BYTE_LENGTH) {
        return NodeKind::OtherInterface;
    }
    return NodeKind::Speakerphone;
}

std::vector<SpeakerphoneNode> ScanSpeakerphones(const std::string& onlyPath) {
    HidBackend& backend = CurrentHidBackend();
    std::vector<SpeakerphoneNode> nodes;
    for (const std::string& node : backend.Enumerate()) {
        SpeakerphoneNode found;
        const NodeKind kind = ExamineNode(backend, node, found, onlyPath);
        // Refused and busy nodes are kept too, so that the caller can tell a speakerphone out of
        // reach from none at all.
        if (kind == NodeKind::Speakerphone || kind == NodeKind::Refused || kind == NodeKind::Busy) {
            nodes.push_back(std::move(found));
        }
    }
    return nodes;
}

DeviceProbe ChooseSpeakerphone(const std::vector<SpeakerphoneNode>& nodes,
                               const std::string& path) {
    DeviceProbe probe;
    const SpeakerphoneNode* chosen = nullptr;
    for (const SpeakerphoneNode& n : nodes) {
        if (!path.empty() && n.path != path) continue;
        if (n.NoPermission()) {
            // Remembered in case nothing can be chosen; a choice resets it to None below.
            probe.openError = n.openError;
            continue;
        }
        if (n.mode == DEVICE_MODE_NORMAL) {
            chosen = &n;
            break;
        }
        // Keeps the first candidate as a fallback while the search for normal mode goes on. With
        // update, update, normal the third is chosen; with update, update the first.
        if (chosen == nullptr) chosen = &n;
    }
    if (chosen != nullptr) {
        probe.mode = chosen->mode;
        probe.path = chosen->path;
        probe.openError = HidOpenError::None;
    }
    return probe;
}

}  // namespace orvane
