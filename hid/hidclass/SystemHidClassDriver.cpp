// SetupAPI, the configuration manager and the HID class driver (hid.dll).
#include <windows.h>
// After windows.h; the device property keys defined in this file.
#include <initguid.h>
// After initguid.h.
#include <cfgmgr32.h>
#include <devpkey.h>
#include <setupapi.h>
// MinGW's HID headers declare C functions without saying so to C++.
extern "C" {
#include <hidsdi.h>
}

#include <memory>
#include <vector>

#include "hid/hidclass/HidClassDriver.h"
#include "hid/hidclass/InterfacePath.h"
#include "platform/win32/WideText.h"

namespace orvane {

namespace {

// A string property of a device node; the first string of a list. Empty when it has none.
std::wstring NodeText(DEVINST node, const DEVPROPKEY& key) {
    DEVPROPTYPE type = 0;
    ULONG size = 0;
    if (CM_Get_DevNode_PropertyW(node, &key, &type, nullptr, &size, 0) != CR_BUFFER_SMALL ||
        size < sizeof(wchar_t)) {
        return {};
    }
    std::vector<wchar_t> text(size / sizeof(wchar_t) + 1, L'\0');
    if (CM_Get_DevNode_PropertyW(node, &key, &type, reinterpret_cast<PBYTE>(text.data()), &size,
                                 0) != CR_SUCCESS ||
        (type != DEVPROP_TYPE_STRING && type != DEVPROP_TYPE_STRING_LIST)) {
        return {};
    }
    return std::wstring(text.data());  // up to the first terminating zero
}

// The USB port the interface's device hangs off: the location path of the nearest node
// above it that has one (the USB device, or one of its interfaces), else the location
// information ("Port_#0002.Hub_#0001") of the nearest that has that.
std::string LocationOf(DEVINST interfaceNode) {
    for (const DEVPROPKEY* key : {&DEVPKEY_Device_LocationPaths, &DEVPKEY_Device_LocationInfo}) {
        DEVINST node = interfaceNode;
        for (int depth = 0; depth < 8; ++depth) {
            const std::wstring text = NodeText(node, *key);
            if (!text.empty()) return std::string(DeviceLocation(Narrow(text)));
            DEVINST parent = 0;
            if (CM_Get_Parent(&parent, node, 0) != CR_SUCCESS) break;
            node = parent;
        }
    }
    return {};
}

class SystemDriver : public HidClassDriver {
public:
    std::vector<HidInterfaceEntry> Interfaces() override { return ListHidInterfaces(); }

    HANDLE Open(const std::string& path, DWORD access, DWORD& error) override {
        const HANDLE handle =
            CreateFileW(Widen(path).c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                        OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
        error = handle == INVALID_HANDLE_VALUE ? GetLastError() : 0;
        return handle;
    }

    bool Describe(HANDLE handle, HidInterfaceInfo& info) override {
        HIDD_ATTRIBUTES attributes{};
        attributes.Size = sizeof attributes;
        if (!HidD_GetAttributes(handle, &attributes)) return false;
        PHIDP_PREPARSED_DATA preparsed = nullptr;
        if (!HidD_GetPreparsedData(handle, &preparsed)) return false;
        HIDP_CAPS caps{};
        const bool described = HidP_GetCaps(preparsed, &caps) == HIDP_STATUS_SUCCESS;
        if (described) {
            info.vendorId = attributes.VendorID;
            info.productId = attributes.ProductID;
            info.versionNumber = attributes.VersionNumber;
            info.inputReportByteLength = caps.InputReportByteLength;
            info.outputReportByteLength = caps.OutputReportByteLength;
            info.outputReportId = OutputReportId(preparsed, caps);
        }
        HidD_FreePreparsedData(preparsed);
        return described;
    }

private:
    // The report ID of the first output button capability, else of the first output value
    // capability; 0 for a device that numbers no reports or declares no output item.
    static uint8_t OutputReportId(PHIDP_PREPARSED_DATA preparsed, const HIDP_CAPS& caps) {
        if (caps.NumberOutputButtonCaps > 0) {
            std::vector<HIDP_BUTTON_CAPS> buttons(caps.NumberOutputButtonCaps);
            USHORT count = caps.NumberOutputButtonCaps;
            if (HidP_GetButtonCaps(HidP_Output, buttons.data(), &count, preparsed) ==
                    HIDP_STATUS_SUCCESS &&
                count > 0) {
                return buttons[0].ReportID;
            }
        }
        if (caps.NumberOutputValueCaps > 0) {
            std::vector<HIDP_VALUE_CAPS> values(caps.NumberOutputValueCaps);
            USHORT count = caps.NumberOutputValueCaps;
            if (HidP_GetValueCaps(HidP_Output, values.data(), &count, preparsed) ==
                    HIDP_STATUS_SUCCESS &&
                count > 0) {
                return values[0].ReportID;
            }
        }
        return 0;
    }
};

}  // namespace

std::vector<HidInterfaceEntry> ListHidInterfaces(const InterfaceListCalls& calls) {
    std::vector<HidInterfaceEntry> entries;
    GUID hidClass;
    HidD_GetHidGuid(&hidClass);
    const HDEVINFO set =
        SetupDiGetClassDevsW(&hidClass, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
    if (set == INVALID_HANDLE_VALUE) return entries;
    for (DWORD k = 0;; ++k) {
        SP_DEVICE_INTERFACE_DATA interfaceData{};
        interfaceData.cbSize = sizeof interfaceData;
        // Past the last (ERROR_NO_MORE_ITEMS), or any other failure: the list ends.
        if (!calls.enumerate(set, nullptr, &hidClass, k, &interfaceData)) break;
        // An interface whose details cannot be read any more (unplugged since the list was
        // made) is passed over: a speakerphone after it in the list is still found.
        DWORD size = 0;
        calls.detail(set, &interfaceData, nullptr, 0, &size, nullptr);
        if (size < sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W)) continue;
        // DWORD-aligned storage for the variable-length record.
        std::vector<DWORD> storage(size / sizeof(DWORD) + 1);
        auto* detail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_W*>(storage.data());
        detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W);
        SP_DEVINFO_DATA device{};
        device.cbSize = sizeof device;
        if (!calls.detail(set, &interfaceData, detail, size, nullptr, &device)) continue;
        entries.push_back({Narrow(detail->DevicePath), LocationOf(device.DevInst)});
    }
    SetupDiDestroyDeviceInfoList(set);
    return entries;
}

HidClassDriver& SystemHidClassDriver() {
    static SystemDriver driver;
    return driver;
}

}  // namespace orvane
