#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "hid/HidBackend.h"

namespace orvane {

// One speakerphone interface as the watcher and the tool see it.
struct SpeakerphoneNode {
    std::string node;  // the backend's name of it, e.g. "/dev/hidraw3"
    std::string path;  // its physical path (PhysicalPath), empty when it names none
    uint16_t vendorId = 0;
    uint16_t productId = 0;
    int32_t mode = 0;  // DEVICE_MODE_NORMAL or DEVICE_MODE_UPDATE, by its product ID
    HidOpenError openError = HidOpenError::None;  // why an open failed; None when it opened
    // Whether the node's properties could be read, and the device behind it they name:
    // together with the IDs, what tells that another device took the node's name over.
    bool described = false;
    std::string device;

    // Present, but this user may not open it.
    bool NoPermission() const;
    // Present, but another program holds it for itself alone: in use, as when
    // another program holds its lock.
    bool Busy() const;
};

enum class NodeKind {
    Other,           // another device: never opened when its properties tell so
    Speakerphone,    // opened: the speakerphone's IDs and 65-byte reports
    Refused,         // the speakerphone's IDs by its properties, but the open was refused
    Busy,            // the speakerphone's IDs by its properties, but another program holds it
                     // for itself alone: there, in the mode its IDs tell
    Unusable,        // could not be looked into (gone, an error, mute): worth another try
    OtherInterface,  // the speakerphone's IDs, but the report lengths of another interface
};

// What the node is. The node's properties decide first; only a node whose properties
// name the speakerphone (or that has none) is opened, and closed again at once. With
// onlyPath, a speakerphone at another physical path counts as Other and is not opened.
NodeKind ExamineNode(HidBackend& backend, const std::string& node, SpeakerphoneNode& found,
                     const std::string& onlyPath = {});

// Every speakerphone interface present now (only those at onlyPath, when given), opened
// ones, refused ones and busy ones, in enumeration order.
std::vector<SpeakerphoneNode> ScanSpeakerphones(const std::string& onlyPath = {});

// Whether the speakerphone is there, in which mode, and why it could not be opened.
struct DeviceProbe {
    int32_t mode = 0;                             // DEVICE_MODE_ABSENT, _NORMAL or _UPDATE
    HidOpenError openError = HidOpenError::None;  // of a matching interface that refused to open
    std::string path;                             // the physical path of the one found

    // Present, but this user may not open it.
    bool NoPermission() const;
};

// The speakerphone as the watcher reports it from a scan: one in normal mode if there is
// one, else one in update mode, the first in enumeration order; only those at path when
// path is not empty. One that this user may not open is not chosen; a busy one is, as one
// whose lock another program holds is: opening it then says it is in use.
DeviceProbe ChooseSpeakerphone(const std::vector<SpeakerphoneNode>& nodes,
                               const std::string& path = {});

}  // namespace orvane
