#pragma once
#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "sim/SimLink.h"
#include "sim/SimRegisterStore.h"

namespace orvane {

class SimFirmwareReceiver;

// The whole simulated speakerphone: the link layer, the register store, the firmware
// receiver and the restart under the other product ID on the mode switch. The
// transport plugs and unplugs it (virtual bus or uhid) through two calls.
class SimSpeakerphone {
public:
    struct Options {
        uint16_t productIdNormal = ORVANE12_PRODUCT_ID_NORMAL;
        uint16_t productIdUpdate = ORVANE12_PRODUCT_ID_UPDATE;
        // How long the device is gone while it restarts in the other mode.
        uint32_t restartMs = 300;
        // The version texts it runs, per component slot (TIPA, UAMC, FWUP, FQI, AGPF).
        std::array<std::string, 5> versions = {"0100", "1.03", "1.03", "0100", "0100"};
    };
    using PlugFn = std::function<void(uint16_t productId)>;
    using UnplugFn = std::function<void()>;

    SimSpeakerphone(std::shared_ptr<SimLink> link, PlugFn plug, UnplugFn unplug);
    SimSpeakerphone(std::shared_ptr<SimLink> link, PlugFn plug, UnplugFn unplug, Options options);
    ~SimSpeakerphone();
    SimSpeakerphone(const SimSpeakerphone&) = delete;
    SimSpeakerphone& operator=(const SimSpeakerphone&) = delete;

    // Plugs the device in, in normal (1) or update (2) mode.
    void PowerOn(int mode = 1);
    void PowerOff();
    int Mode() const { return m_mode.load(); }
    // Waits until no restart is under way; false on time-out.
    bool WaitUntilSettled(uint32_t timeoutMs);

    // Faults of the mode switch.
    void RefuseModeSwitch(uint32_t times, uint8_t status = 2);
    void NeverComeBack() { m_returnsLeft.store(0); }
    // Comes back from this many more restarts, then stays away.
    void ComeBackOnly(int32_t restarts) { m_returnsLeft.store(restarts); }
    // Goes on reporting the versions it had, whatever was written to it.
    void KeepOldVersions(bool keep = true) { m_keepOldVersions.store(keep); }
    // After vanishing from the bus (a power loss, however it is injected) it comes back
    // this long after: in update mode once firmware writing had begun, as a real one does
    // with half its firmware new, else in normal mode. Negative: it stays away (default).
    void ReturnAfterPowerLoss(int32_t ms) { m_powerLossReturnMs.store(ms); }

    // The version texts it reports now, per component slot, as Options::versions holds them.
    std::array<std::string, 5> VersionTexts() const;

    SimLink& Link() { return *m_link; }
    SimFirmwareReceiver& Firmware() { return *m_firmware; }
    uint32_t ModeSwitches() const { return m_modeSwitches.load(); }

private:
    class Handler;
    // The version text of a component as the device reports it after running it.
    static std::string ComponentVersionText(const std::vector<uint8_t>& component);
    bool HandleModeSwitch(const SimRequest& request, SimAnswer& answer);
    void ApplyVersions();
    void Restart(int newMode);
    void OnVanished();
    bool WaitOrShutDown(uint32_t ms);
    // Runs body on the restart thread, after any restart under way.
    void RunRestart(std::function<void()> body);
    void JoinRestart();

    const std::shared_ptr<SimLink> m_link;
    const PlugFn m_plug;
    const UnplugFn m_unplug;
    const Options m_options;
    std::shared_ptr<SimRegisterStore> m_registers;
    std::shared_ptr<SimFirmwareReceiver> m_firmware;
    std::atomic<int> m_mode{0};
    std::atomic<uint32_t> m_refusals{0};
    std::atomic<uint8_t> m_refusalStatus{2};
    std::atomic<int32_t> m_returnsLeft{-1};  // -1: always comes back
    std::atomic<int32_t> m_powerLossReturnMs{-1};
    std::atomic<bool> m_keepOldVersions{false};
    std::atomic<uint32_t> m_modeSwitches{0};

    std::mutex m_restartStartMutex;  // taken before m_restartMutex
    std::mutex m_restartMutex;
    std::condition_variable m_restartCv;
    std::thread m_restartThread;
    bool m_restarting = false;
    bool m_shuttingDown = false;
};

}  // namespace orvane
