/*
 * Plays a recorded trace back to a program over a SimLink. OnReport drives it: it sends the device
 * reports due before the program's report, checks that report against the packet at m_cursor, then
 * sends what follows and moves on to the next recorded interface. m_cursor only moves forward, and
 * m_mutex is held for the whole of each report. Restarts run on a thread of their own, coordinated
 * through m_restartMutex. PowerOn has to come before the first report, because it picks the
 * interface to play and plugs the device in.
 */
#include "sim/SimReplay.h"

#include <algorithm>
#include <chrono>

namespace orvane {

namespace {

std::string HexByte(int value) {
    if (value < 0) return "nothing";
    static const char digits[] = "0123456789ABCDEF";
    return {'0', 'x', digits[(value >> 4) & 0xF], digits[value & 0xF]};
}

}  // namespace

std::string SimReplayDifference::Describe() const {
    // SimTrace::Parse numbers frames from 1, which leaves 0 free for a recording that had already
    // ended.
    if (frame == 0) {
        return "the program sent report " + std::to_string(report) +
               ", but the recording has no more reports from the program";
    }
    return "the program's report " + std::to_string(report) + " (frame " + std::to_string(frame) +
           " of the recording) differs at byte " + std::to_string(byte) + ": recorded " +
           HexByte(recorded) + ", sent " + HexByte(sent);
}

class SimReplay::Responder : public SimReportResponder {
public:
    explicit Responder(SimReplay& replay) : m_replay(replay) {}
    bool OnReport(SimLink& link, const uint8_t* payload) override {
        return m_replay.OnReport(link, payload);
    }

private:
    // A plain reference, so the destructor has to take the responder off the link before the
    // replay's members go.
    SimReplay& m_replay;
};

SimReplay::SimReplay(std::shared_ptr<SimLink> link, PlugFn plug, UnplugFn unplug, SimTrace trace,
                     Options options)
    : m_link(std::move(link)),
      m_plug(std::move(plug)),
      m_unplug(std::move(unplug)),
      m_trace(std::move(trace)),
      m_options(options) {
    for (const SimTracePacket& packet : m_trace.packets) {
        if (!packet.fromDevice) ++m_outboundCount;
    }
    m_link->SetReportResponder(std::make_shared<Responder>(*this));
}

SimReplay::~SimReplay() {
    // First no more reports (this waits for one being handled), so that nothing starts
    // a restart while the last one is joined.
    m_link->SetReportResponder(nullptr);
    {
        std::lock_guard lock(m_restartMutex);
        // Set under the mutex, so that the restart thread cannot test the flag, miss the change
        // and then sleep through the notification. Its wait ends early and it skips the plug.
        m_shuttingDown = true;
    }
    m_restartCv.notify_all();
    JoinRestart();
}

uint16_t SimReplay::ProductIdOf(uint32_t interfaceIndex) const {
    const SimTraceInterface& interface = m_trace.interfaces[interfaceIndex];
    // An interface whose description did not yield IDs is played under the normal product ID.
    return interface.idsKnown ? interface.productId : ORVANE12_PRODUCT_ID_NORMAL;
}

void SimReplay::PowerOn() {
    std::lock_guard lock(m_mutex);
    m_interface = m_trace.packets.empty() ? 0 : m_trace.packets.front().interfaceIndex;
    m_productId =
        m_trace.interfaces.empty() ? ORVANE12_PRODUCT_ID_NORMAL : ProductIdOf(m_interface);
    m_plugged = true;
    m_plug(m_productId);
}

bool SimReplay::OnReport(SimLink& link, const uint8_t* payload) {
    std::lock_guard lock(m_mutex);
    if (m_difference) return false;
    // Covers device reports recorded ahead of the program's first report, and those that open an
    // interface FollowInterface has moved to: they wait until the program writes.
    SendDueReports(link);
    const size_t report = ++m_reportsSeen;
    if (m_cursor >= m_trace.packets.size()) {
        Diverge({report, 0, 0, -1, -1});
        return false;
    }
    const SimTracePacket& recorded = m_trace.packets[m_cursor];
    // The report ID is the transport's: the payload starts at byte 1.
    const size_t length = sim::REPORT_PAYLOAD + 1;
    // Running to the longer of the two lengths makes a length mismatch a difference too. With 3
    // recorded bytes, offset 3 has want -1 and got payload[2], which differ whatever was sent.
    for (size_t at = 1; at < std::max(length, recorded.bytes.size()); ++at) {
        const int want = at < recorded.bytes.size() ? recorded.bytes[at] : -1;
        const int got = at < length ? payload[at - 1] : -1;
        if (want != got) {
            Diverge({report, recorded.frame, at, want, got});
            return false;
        }
    }
    ++m_cursor;
    ++m_matched;
    const bool failed = recorded.writeFailed;
    // The cursor is already past the failed write, so DeviceLeftHere judges by what was recorded
    // after it.
    if (failed && DeviceLeftHere()) {
        // The program's later writes fail at the bus and never reach the device.
        while (m_cursor < m_trace.packets.size() &&
               m_trace.packets[m_cursor].interfaceIndex == m_interface) {
            // Writes stepped over here do not count in m_matched.
            ++m_cursor;
        }
        if (m_plugged) {
            m_plugged = false;
            m_unplug();
        }
    }
    SendDueReports(link);
    // Comes after SendDueReports, because only then does the cursor stand on the packet that shows
    // whether the interface changes.
    FollowInterface();
    return !failed;
}

// A recorded write failed: the device had left, unless its interface still carried
// something that went through afterwards.
bool SimReplay::DeviceLeftHere() const {
    for (size_t i = m_cursor; i < m_trace.packets.size(); ++i) {
        const SimTracePacket& packet = m_trace.packets[i];
        // Two failed writes and then a packet of another interface give true; a failed write and
        // then an input report on the same interface give false.
        if (packet.interfaceIndex != m_interface) return true;
        if (packet.fromDevice || !packet.writeFailed) return false;
    }
    return true;
}

// The device's recorded reports up to the program's next one, on the same interface.
void SimReplay::SendDueReports(SimLink& link) {
    while (m_cursor < m_trace.packets.size()) {
        const SimTracePacket& packet = m_trace.packets[m_cursor];
        if (!packet.fromDevice || packet.interfaceIndex != m_interface) return;
        SimReport payload{};
        // bytes[0] is the report ID, so payload[i] comes from bytes[i + 1]. A short recorded
        // report leaves the rest zero; a long one is cut at the payload's size.
        for (size_t i = 0; i < payload.size() && i + 1 < packet.bytes.size(); ++i) {
            payload[i] = packet.bytes[i + 1];
        }
        link.SendRawReport(payload.data());
        ++m_cursor;
    }
}

// When the recording goes on with another interface, the device shows up as that one:
// restarted under another product ID, or back on the bus after it had left.
void SimReplay::FollowInterface() {
    if (m_cursor >= m_trace.packets.size()) return;
    const uint32_t next = m_trace.packets[m_cursor].interfaceIndex;
    if (next == m_interface) return;
    const uint16_t productId = ProductIdOf(next);
    // A device that is still plugged in and keeps its product ID needs no restart. Only
    // m_interface moves then, without which SendDueReports would stop at the new interface's
    // packets.
    const bool restart = !m_plugged || productId != m_productId;
    m_interface = next;
    if (!restart) return;
    Restart(m_plugged, productId);
    m_plugged = true;
    m_productId = productId;
}

void SimReplay::Diverge(const SimReplayDifference& difference) {
    m_difference = difference;
    if (m_plugged) {
        m_plugged = false;
        m_unplug();
    }
}

void SimReplay::Restart(bool unplugFirst, uint16_t productId) {
    // Assigning to a thread that is still joinable ends the process, so the previous restart is
    // joined first. OnReport gets here with m_mutex held, so the restart thread must not take
    // m_mutex, or this join would never return.
    JoinRestart();
    {
        std::lock_guard lock(m_restartMutex);
        if (m_shuttingDown) return;
        m_restarting = true;
    }
    m_restartThread = std::thread([this, unplugFirst, productId] {
        // The answer that started the restart must be on its way first.
        if (!unplugFirst || m_link->WaitUntilSent(5000)) {
            if (unplugFirst) m_unplug();
            std::unique_lock lock(m_restartMutex);
            const bool shuttingDown =
                m_restartCv.wait_for(lock, std::chrono::milliseconds(m_options.restartMs),
                                     [this] { return m_shuttingDown; });
            // Released so that m_plug does not run with m_restartMutex held.
            lock.unlock();
            if (!shuttingDown) m_plug(productId);
        }
        std::lock_guard lock(m_restartMutex);
        // Reached even when nothing was plugged in, so that WaitUntilSettled is not left waiting.
        m_restarting = false;
        m_restartCv.notify_all();
    });
}

void SimReplay::JoinRestart() {
    if (m_restartThread.joinable() && m_restartThread.get_id() != std::this_thread::get_id()) {
        m_restartThread.join();
    }
}

bool SimReplay::WaitUntilSettled(uint32_t timeoutMs) {
    std::unique_lock lock(m_restartMutex);
    return m_restartCv.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                [this] { return !m_restarting; });
}

std::optional<SimReplayDifference> SimReplay::FirstDifference() const {
    std::lock_guard lock(m_mutex);
    return m_difference;
}

bool SimReplay::Complete() const {
    std::lock_guard lock(m_mutex);
    // The cursor passes device reports too, so a trailing one not yet sent keeps this false. An
    // empty recording is complete from the start.
    return !m_difference && m_cursor == m_trace.packets.size();
}

size_t SimReplay::ReportsMatched() const {
    std::lock_guard lock(m_mutex);
    return m_matched;
}

std::string SimReplay::Summary() const {
    std::lock_guard lock(m_mutex);
    if (m_difference) return "replay failed: " + m_difference->Describe() + ".";
    if (m_cursor == m_trace.packets.size()) {
        return "replay passed: all " + std::to_string(m_matched) +
               " reports from the program came as recorded.";
    }
    return "replay incomplete: the program sent " + std::to_string(m_matched) + " of the " +
           std::to_string(m_outboundCount) + " recorded reports; the recording goes on at frame " +
           std::to_string(m_trace.packets[m_cursor].frame) + ".";
}

}  // namespace orvane
