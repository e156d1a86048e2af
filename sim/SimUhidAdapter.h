#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "sim/SimLink.h"

namespace orvane {

// Plugs a SimLink into the kernel as a real HID device through /dev/uhid, so
// that the hidraw backend talks to it exactly as to the speakerphone. Each Plug creates
// a uhid device (UHID_CREATE2) and each Unplug destroys it, so the kernel removes the
// hidraw node and fails every descriptor still open on it, as on a USB unplug.
//
// uhid queues at most 32 events per device and drops further output reports, so each
// device's events are read by a thread of their own that does nothing slow: the model
// answers on that thread and its answers go back as UHID_INPUT2 at once.
class SimUhidAdapter final : public SimTransport {
public:
    struct Options {
        uint16_t vendorId = ORVANE12_VENDOR_ID;
        uint16_t productId = ORVANE12_PRODUCT_ID_NORMAL;
        // Reports carry ID 1 instead of none.
        bool reportIdOne = false;
        // Payload bytes of the input and the output report; 64 for the speakerphone.
        uint16_t payloadBytes = 64;
        // Names the device in HID_UNIQ ("orvane-sim:<label>:<instance>") and, where phys
        // is empty, in its phys string ("orvane-sim-<label>/input0").
        std::string label = "main";
        // Its phys string (HID_PHYS), the same in both modes: the port it is plugged into.
        std::string phys;
        // No phys string at all, as some devices have: the host knows no physical path.
        bool noPhys = false;
        std::string name = "ORVANE-12 simulated speakerphone";
    };

    // What the kernel and the host did with one plugged device.
    struct Instance {
        uint32_t number = 0;  // 1 for the first Plug
        uint16_t productId = 0;
        std::string uniq;
        uint32_t opens = 0;   // UHID_OPEN: the first hidraw descriptor opened
        uint32_t closes = 0;  // UHID_CLOSE: the last one closed
        uint64_t outputs = 0;
        uint64_t badOutputs = 0;  // of another length or report ID: not handed on
        uint64_t inputs = 0;
        uint64_t inputFailures = 0;  // the kernel refused an input report
        bool destroyed = false;
    };

    // Opens the uhid node; a test may hand a socket that carries whole events instead.
    // Returns a descriptor or -1 with errno set.
    using OpenFn = std::function<int()>;

    // model may be null: the device then takes output reports and never answers.
    SimUhidAdapter(std::shared_ptr<SimLink> model, Options options);
    SimUhidAdapter(std::shared_ptr<SimLink> model, Options options, OpenFn open);
    ~SimUhidAdapter() override;
    SimUhidAdapter(const SimUhidAdapter&) = delete;
    SimUhidAdapter& operator=(const SimUhidAdapter&) = delete;

    // Creates the device (again), under the options' product ID or the one given. False
    // when uhid refused; Error() then tells why.
    bool Plug();
    bool Plug(uint16_t productId);
    // Destroys the device; safe from the device's own event thread (a vanishing model).
    void Unplug();
    bool IsPlugged() const;
    // HID_UNIQ of the plugged device, empty when none.
    std::string CurrentUniq() const;
    // The phys string every Plug gives the device.
    std::string Phys() const;

    void SendReport(const uint8_t* payload) override;
    void Disconnect() override { Unplug(); }

    std::vector<Instance> Instances() const;
    std::string Error() const;

    // The report descriptor of a vendor-defined device with one input and one output
    // report of payloadBytes each, numbered 1 or without IDs.
    static std::vector<uint8_t> ReportDescriptor(uint16_t payloadBytes, bool reportIdOne);

private:
    struct Session;

    void ReadEvents(Session& session);
    void HandleOutput(Session& session, const uint8_t* data, size_t size);
    void Reply(Session& session, uint32_t type, uint32_t id);
    void Retire(std::shared_ptr<Session> session);
    void JoinRetired();

    const std::shared_ptr<SimLink> m_model;
    const Options m_options;
    const OpenFn m_open;

    mutable std::mutex m_mutex;
    std::shared_ptr<Session> m_session;
    std::vector<std::shared_ptr<Session>> m_retired;  // destroyed, thread not yet joined
    std::vector<std::shared_ptr<Session>> m_all;
    uint32_t m_plugs = 0;
    std::string m_error;
};

}  // namespace orvane
