/*
 * Simulates the device by passing each request to the mode switch here, the firmware receiver or
 * the register store. An accepted mode switch and a loss from the bus both lead to RunRestart,
 * which runs one restart at a time on m_restartThread. Before the device is plugged in again,
 * ApplyVersions copies the version texts of the written components into the register store, which
 * is how an update becomes visible. m_mode is 0 while the device is off the bus and is set again
 * by PowerOn.
 */
#include "sim/SimSpeakerphone.h"

#include <chrono>

#include "sim/SimFirmwareReceiver.h"

namespace orvane {

namespace {
constexpr uint16_t CODE_MODE_SWITCH = 0x0001;
constexpr uint8_t SWITCH_TO_UPDATE = 0;

// Version query selector for each kind code the device knows.
struct KindSelector {
    uint8_t kindCode;
    uint8_t selector;
};
// Both tables use the same selectors: kind code 3 stores its text under 0x21, which SLOT_SELECTORS
// reads back as slot 1. A selector changed in one has to change in the other.
constexpr KindSelector KIND_SELECTORS[] = {{0, 0x00}, {3, 0x21}, {2, 0x20}, {4, 0x22}, {1, 0x01}};
constexpr uint8_t SLOT_SELECTORS[5] = {0x00, 0x21, 0x20, 0x22, 0x01};
}  // namespace

// Routes each request to the part of the device that serves it.
class SimSpeakerphone::Handler : public SimCommandHandler {
public:
    explicit Handler(SimSpeakerphone& device) : m_device(device) {}
    bool Handle(SimLink& link, const SimRequest& request, SimAnswer& answer) override {
        if (request.code == CODE_MODE_SWITCH && request.type == sim::TYPE_SET) {
            return m_device.HandleModeSwitch(request, answer);
        }
        if (SimFirmwareReceiver::Takes(request.code)) {
            return m_device.m_firmware->Handle(link, request, answer);
        }
        return m_device.m_registers->Handle(link, request, answer);
    }

private:
    SimSpeakerphone& m_device;
};

SimSpeakerphone::SimSpeakerphone(std::shared_ptr<SimLink> link, PlugFn plug, UnplugFn unplug)
    : SimSpeakerphone(std::move(link), std::move(plug), std::move(unplug), Options{}) {}

SimSpeakerphone::SimSpeakerphone(std::shared_ptr<SimLink> link, PlugFn plug, UnplugFn unplug,
                                 Options options)
    : m_link(std::move(link)),
      m_plug(std::move(plug)),
      m_unplug(std::move(unplug)),
      m_options(std::move(options)),
      m_registers(std::make_shared<SimRegisterStore>()),
      m_firmware(std::make_shared<SimFirmwareReceiver>()) {
    // Filled before the handler is set, so that the first version query already finds its text.
    for (size_t slot = 0; slot < 5; ++slot) {
        m_registers->SetVersionText(SLOT_SELECTORS[slot], m_options.versions[slot]);
    }
    m_link->SetCommandHandler(std::make_shared<Handler>(*this));
    m_link->SetVanishObserver([this] { OnVanished(); });
}

SimSpeakerphone::~SimSpeakerphone() {
    // Goes first, so that a vanish no longer starts a restart. RunRestart also turns down new work
    // once m_shuttingDown is set.
    m_link->SetVanishObserver(nullptr);
    {
        std::lock_guard lock(m_restartMutex);
        m_shuttingDown = true;
    }
    m_restartCv.notify_all();
    JoinRestart();
    m_link->SetCommandHandler(nullptr);
}

void SimSpeakerphone::PowerOn(int mode) {
    m_mode.store(mode);
    // The mode is settled before plugging, since the host may start talking as soon as the device
    // appears.
    m_firmware->SetUpdateMode(mode == 2);
    m_plug(mode == 2 ? m_options.productIdUpdate : m_options.productIdNormal);
}

std::array<std::string, 5> SimSpeakerphone::VersionTexts() const {
    std::array<std::string, 5> texts;
    for (size_t slot = 0; slot < texts.size(); ++slot) {
        texts[slot] = m_registers->VersionText(SLOT_SELECTORS[slot]);
    }
    return texts;
}

void SimSpeakerphone::PowerOff() {
    m_mode.store(0);
    m_unplug();
}

void SimSpeakerphone::RefuseModeSwitch(uint32_t times, uint8_t status) {
    // The status is stored before the count, so a handler that sees the new count also finds the
    // status that belongs to it.
    m_refusalStatus.store(status);
    m_refusals.store(times);
}

bool SimSpeakerphone::HandleModeSwitch(const SimRequest& request, SimAnswer& answer) {
    uint32_t refusals = m_refusals.load();
    // Takes one refusal without losing a concurrent change: a failed exchange reloads refusals and
    // tries again. The variable keeps the count from before the decrement, so with 2 set, two
    // switches are refused and the third goes through.
    while (refusals > 0 && !m_refusals.compare_exchange_weak(refusals, refusals - 1)) {
    }
    if (refusals > 0) {
        answer.status = m_refusalStatus.load();
        return true;
    }
    m_modeSwitches.fetch_add(1);
    // The acknowledgement must be on its way before the device leaves the bus, so it
    // is sent here rather than after the handler returns.
    SimReport ack{};
    ack[0] = sim::MARK_RESPONSE_FIRST;
    ack[1] = sim::TYPE_ACK;
    sim::PutLe16(&ack[2], request.code);
    ack[4] = request.value;
    m_link->SendRawReport(ack.data());
    // Any value other than SWITCH_TO_UPDATE restarts the device in normal mode.
    Restart(request.value == SWITCH_TO_UPDATE ? 2 : 1);
    return false;
}

void SimSpeakerphone::RunRestart(std::function<void()> body) {
    // A mode switch (the host's thread) and a vanish (any thread) may both restart it.
    std::lock_guard starting(m_restartStartMutex);
    // Joined without holding m_restartMutex, which the ending thread still needs to clear
    // m_restarting. Holding it here would deadlock.
    JoinRestart();
    {
        std::lock_guard lock(m_restartMutex);
        if (m_shuttingDown) return;
        m_restarting = true;
    }
    m_restartThread = std::thread([this, body = std::move(body)] {
        body();
        std::lock_guard lock(m_restartMutex);
        m_restarting = false;
        m_restartCv.notify_all();
    });
}

// Waits ms unless the device is being destroyed; false then.
bool SimSpeakerphone::WaitOrShutDown(uint32_t ms) {
    std::unique_lock lock(m_restartMutex);
    // wait_for returns the predicate's value: true as soon as shutdown begins, false after the
    // full time, hence the negation.
    return !m_restartCv.wait_for(lock, std::chrono::milliseconds(ms),
                                 [this] { return m_shuttingDown; });
}

void SimSpeakerphone::Restart(int newMode) {
    RunRestart([this, newMode] {
        // If the acknowledgement is not sent in time, the device stays plugged in and keeps its
        // old mode.
        if (!m_link->WaitUntilSent(5000)) return;
        m_mode.store(0);
        m_unplug();
        const int32_t returnsLeft = m_returnsLeft.load();
        if (returnsLeft > 0) m_returnsLeft.store(returnsLeft - 1);
        // Tests the count from before the decrement. With 1 left, this restart stores 0 and still
        // comes back; the next one reads 0 and stays away. -1 is not counted down, so it comes
        // back each time.
        if (WaitOrShutDown(m_options.restartMs) && returnsLeft != 0) {
            if (!m_keepOldVersions.load()) ApplyVersions();
            PowerOn(newMode);
        }
    });
}

void SimSpeakerphone::OnVanished() {
    m_mode.store(0);
    const int32_t returnMs = m_powerLossReturnMs.load();
    if (returnMs < 0) return;
    // Decided at the moment of the vanish and carried into the thread by value.
    const int mode = m_firmware->WritingBegun() ? 2 : 1;
    // Unlike Restart, this does not unplug, as the device is already gone, and it leaves
    // m_returnsLeft alone.
    RunRestart([this, mode, returnMs] {
        if (!WaitOrShutDown(static_cast<uint32_t>(returnMs))) return;
        if (!m_keepOldVersions.load()) ApplyVersions();
        m_link->Reappear();
        PowerOn(mode);
    });
}

void SimSpeakerphone::JoinRestart() {
    if (m_restartThread.joinable() && m_restartThread.get_id() != std::this_thread::get_id()) {
        m_restartThread.join();
    }
}

bool SimSpeakerphone::WaitUntilSettled(uint32_t timeoutMs) {
    std::unique_lock lock(m_restartMutex);
    return m_restartCv.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                [this] { return !m_restarting; });
}

void SimSpeakerphone::ApplyVersions() {
    for (const KindSelector& ks : KIND_SELECTORS) {
        const std::vector<uint8_t> written = m_firmware->Written(ks.kindCode);
        if (written.empty()) continue;
        const std::string version = ComponentVersionText(written);
        // An empty text means the component names no version, so the earlier one stays.
        if (!version.empty()) m_registers->SetVersionText(ks.selector, version);
    }
}

std::string SimSpeakerphone::ComponentVersionText(const std::vector<uint8_t>& c) {
    auto at = [&](size_t offset, const char* magic) {
        // The size test comes first, so a component too short for the magic simply does not match.
        return c.size() >= offset + 4 && std::equal(magic, magic + 4, c.begin() + offset);
    };
    if (at(0, "AGPF") && c.size() > 4) {
        // One digit from each half of the byte: 0x12 gives "12".
        return {static_cast<char>('0' + (c[4] >> 4)), static_cast<char>('0' + (c[4] & 0x0F))};
    }
    if ((at(0x40, "UAMC") || at(0x40, "FWUP") || at(0x40, "FQI ")) && c.size() >= 0x48) {
        // The four bytes after the magic are the text itself, so "1.03" stored at 0x44 is reported
        // as "1.03".
        return std::string(c.begin() + 0x44, c.begin() + 0x48);
    }
    return {};  // a TIPA component keeps reporting what it reported before
}

}  // namespace orvane
