#pragma once
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "sim/SimWire.h"

namespace orvane {

// The transport under the simulated speakerphone's link layer (the virtual bus, or uhid).
class SimTransport {
public:
    virtual ~SimTransport() = default;
    // One input report payload of sim::REPORT_PAYLOAD bytes, without report ID.
    virtual void SendReport(const uint8_t* payload) = 0;
    // The device leaves the bus.
    virtual void Disconnect() = 0;
};

// A request as the device decoded it. data points into the device's own buffer
// and is valid only while the handler runs.
struct SimRequest {
    uint8_t type = 0;
    uint16_t code = 0;
    uint8_t value = 0;
    uint8_t target = 0;
    uint8_t reserved = 0;
    std::span<const uint8_t> data;
};

// An answer a handler fills in. data has room for the largest answer reserved,
// so a handler that assigns within it allocates nothing.
struct SimAnswer {
    uint8_t type = 0;
    uint16_t code = 0;
    uint8_t value = 0;
    uint8_t status = 0;
    uint8_t status2 = 0;
    std::vector<uint8_t> data;
};

class SimLink;

// What the device does with a complete request. Runs on the thread that delivered
// the request's last report; may send notices and data messages through link.
class SimCommandHandler {
public:
    virtual ~SimCommandHandler() = default;
    // answer arrives with the request's code, status 0, no data, and type ACK for a
    // set or REPLY for a get (0 otherwise). True sends it; false gives no answer.
    virtual bool Handle(SimLink& link, const SimRequest& request, SimAnswer& answer) = 0;
};

// Acknowledges every set and replies to every get, both without data.
class SimDefaultHandler : public SimCommandHandler {
public:
    bool Handle(SimLink& link, const SimRequest& request, SimAnswer& answer) override;
};

// Takes every output report in the link layer's place, before any reassembly: the
// replay of a recorded trace answers report by report. Runs on the writing thread, one
// report at a time.
class SimReportResponder {
public:
    virtual ~SimReportResponder() = default;
    // payload is sim::REPORT_PAYLOAD bytes. False fails the host's write.
    virtual bool OnReport(SimLink& link, const uint8_t* payload) = 0;
};

// Which answers a fault applies to: to those of one command code or any, after
// letting `skip` of them through, for `count` of them or all until cleared.
//   sim.DropAnswers(SimScope::ForCode(0x0901).After(2).Times(1))  // the third block's answer
struct SimScope {
    int32_t code = -1;
    uint32_t skip = 0;
    int32_t count = -1;

    static SimScope All() { return {}; }
    static SimScope Next(int32_t n = 1) { return SimScope{}.Times(n); }
    static SimScope ForCode(uint16_t c) {
        SimScope s;
        s.code = c;
        return s;
    }
    SimScope After(uint32_t k) const {
        SimScope s = *this;
        s.skip = k;
        return s;
    }
    SimScope Times(int32_t n) const {
        SimScope s = *this;
        s.count = n;
        return s;
    }
};

struct SimRecordedRequest {
    uint8_t type = 0;
    uint16_t code = 0;
    uint8_t value = 0;
    uint8_t target = 0;
    uint8_t reserved = 0;
    std::vector<uint8_t> data;
};

using SimReport = std::array<uint8_t, sim::REPORT_PAYLOAD>;

// When a report written at `now` is through, on a link that carries one report per slot
// and whose last report went through at previousEnd. Back-to-back reports take the slots
// one after another, so that a writer that comes back late by less than a slot loses
// nothing; one that comes later starts a slot of its own.
inline std::chrono::steady_clock::time_point NextPacedSlotEnd(
    std::chrono::steady_clock::time_point now, std::chrono::steady_clock::time_point previousEnd,
    std::chrono::microseconds slot) {
    return (now > previousEnd + slot ? now : previousEnd) + slot;
}

// A model of the speakerphone's link layer, independent of any transport: it takes
// output report payloads, reassembles requests, hands them to its command handler
// and sends the answers, notices and data messages as input report payloads through
// its transport. Thread-safe. Reports are processed on the caller's thread; only delayed,
// held and paced reports go through its own timer thread.
class SimLink {
public:
    SimLink();
    ~SimLink();
    SimLink(const SimLink&) = delete;
    SimLink& operator=(const SimLink&) = delete;

    // Transport side. The transport must stay valid until it is detached (nullptr).
    void AttachTransport(SimTransport* transport);
    // One output report payload from the host; false fails the host's write.
    bool ReceiveReport(const uint8_t* payload, size_t length);
    bool IsPresent() const { return m_present.load(); }

    // nullptr restores SimDefaultHandler.
    void SetCommandHandler(std::shared_ptr<SimCommandHandler> handler);
    // While set, reports go to it and not to the command handler; nullptr removes it.
    void SetReportResponder(std::shared_ptr<SimReportResponder> responder);

    // Sending unasked, from any thread (a handler included).
    void SendNotification(uint8_t kind, uint16_t value);
    // A type-4 message in a notification report.
    void SendCompletionNotice(uint16_t code = 0, uint8_t value = 0, uint8_t status = 0);
    // length data bytes after the code; at most sim::MAX_DATA_BYTES - 1.
    void SendDataMessage(uint8_t code, const uint8_t* data, size_t length);
    // One report exactly as given (sim::REPORT_PAYLOAD bytes).
    void SendRawReport(const uint8_t* payload);

    // Faults on answers. A new call replaces the previous one of its kind.
    void DropAnswers(SimScope scope = {});
    void DropNextAnswer() { DropAnswers(SimScope::Next(1)); }
    // Sent that much later from the timer thread.
    void DelayAnswers(uint32_t ms, SimScope scope = {});
    // Kept until ReleaseHeldAnswers.
    void HoldAnswers(SimScope scope = {});
    void ReleaseHeldAnswers();
    void AnswerWithStatus(uint8_t status, SimScope scope = {});
    void AnswerWithType(uint8_t type, SimScope scope = {});
    void AnswerWithCode(uint16_t code, SimScope scope = {});
    // The answer really carries that many data bytes (cut, or padded with zeros).
    void AnswerWithDataLength(uint16_t length, SimScope scope = {});

    // Faults on the link. The host's writes of `count` reports after the next
    // `afterReports` fail; the device never sees those reports.
    void FailWrites(uint32_t afterReports, uint32_t count = 1);
    // The device takes `reports` more reports and is then gone, before it acts on the last.
    void VanishAfterReports(uint32_t reports);
    void Vanish();
    // The device is gone the moment a request in scope is whole, before it acts on it.
    void VanishOnRequest(SimScope scope);
    // Requests in scope are taken but neither acted on nor answered: the device is silent.
    void IgnoreRequests(SimScope scope);
    // Back on the bus after a Vanish, with nothing half received.
    void Reappear();
    // Called, on whichever thread made it vanish, each time the device vanishes; must not
    // block. Null removes it.
    void SetVanishObserver(std::function<void()> observer);
    void ClearFaults();

    // Each report received and each sent takes about this long (USB full speed: 1000).
    void PaceReports(uint32_t microseconds);

    // What the device saw. The log costs an allocation per report and request;
    // benchmarks turn it off.
    void KeepLog(bool keep) { m_keepLog.store(keep); }
    void ClearLog();
    std::vector<SimRecordedRequest> Requests() const;
    size_t RequestCount() const { return m_requestCount.load(); }
    // Reports whose write succeeded, in order.
    std::vector<SimReport> ReceivedReports() const;
    // Every write the host attempted, the failed ones included.
    uint64_t WritesAttempted() const { return m_writesAttempted.load(); }
    // Reports that broke the framing (a stray continuation, a wrong marker at the
    // end of a request, bytes after a request's end that are not zero).
    uint64_t FramingErrors() const { return m_framingErrors.load(); }
    std::string LastFramingError() const;

    // Waits until everything scheduled for later has been sent; false on time-out.
    bool WaitUntilSent(uint32_t timeoutMs);

private:
    using Clock = std::chrono::steady_clock;

    struct Rule {
        bool active = false;
        SimScope scope;
        uint32_t param = 0;
        void Set(SimScope s, uint32_t p);
        bool Take(uint16_t requestCode);
    };
    struct AnswerFaults {
        Rule drop, hold, delay, status, type, code, length;
        Rule vanishOn, ignore;  // on requests rather than on answers
    };
    struct Outgoing {
        Clock::time_point notBefore;
        SimReport report;
    };

    void Reassemble(const uint8_t* payload);
    void CheckPadding(const uint8_t* messageBytes, size_t used);
    void CompleteRequest();
    void SendAnswer(uint16_t requestCode);
    void NoteFramingError(const char* what);
    void PaceReceive();

    // Cuts a message (head then body) into reports of one family and sends them.
    template <typename Sink>
    static void ForEachReport(uint8_t first, uint8_t middle, uint8_t last, const uint8_t* head,
                              size_t headLength, const uint8_t* body, size_t bodyLength,
                              Sink&& sink);
    // from: when on the link the message may start, delayMs after it; an answer's is
    // when its request's last report was through, other messages' is now.
    void EmitMessage(uint8_t first, uint8_t middle, uint8_t last, const uint8_t* head,
                     size_t headLength, const uint8_t* body, size_t bodyLength, uint32_t delayMs,
                     Clock::time_point from);
    void Enqueue(const std::vector<SimReport>& reports, Clock::time_point notBefore);
    void SendNow(const uint8_t* payload);
    void TimerMain();

    // Transport and presence; also keeps the reports of one message together.
    mutable std::mutex m_txMutex;
    SimTransport* m_transport = nullptr;
    std::atomic<bool> m_present{true};
    std::function<void()> m_vanishObserver;  // guarded by m_txMutex

    // Request reassembly and the answer under construction.
    std::mutex m_rxMutex;
    std::vector<uint8_t> m_rx;
    size_t m_rxLength = 0;
    size_t m_rxExpected = 0;
    bool m_rxInProgress = false;
    SimAnswer m_answer;
    Clock::time_point m_rxSlotEnd{};
    Clock::time_point m_requestEnd{};  // when the last request's last report was through
    std::shared_ptr<SimReportResponder> m_responder;  // guarded by m_rxMutex

    std::mutex m_handlerMutex;
    std::shared_ptr<SimCommandHandler> m_handler;

    std::mutex m_faultMutex;
    AnswerFaults m_faults;
    uint32_t m_failAfter = 0;
    uint32_t m_failCount = 0;
    int64_t m_vanishAfter = -1;
    std::atomic<uint32_t> m_paceMicroseconds{0};

    mutable std::mutex m_logMutex;
    std::atomic<bool> m_keepLog{true};
    std::vector<SimRecordedRequest> m_requests;
    std::vector<SimReport> m_received;
    std::string m_lastFramingError;
    std::atomic<size_t> m_requestCount{0};
    std::atomic<uint64_t> m_writesAttempted{0};
    std::atomic<uint64_t> m_framingErrors{0};

    std::mutex m_queueMutex;
    std::condition_variable m_queueCv;
    std::condition_variable m_queueIdleCv;
    std::deque<Outgoing> m_queue;
    std::vector<std::vector<SimReport>> m_held;
    Clock::time_point m_txSlotEnd{};
    bool m_sending = false;
    bool m_stopTimer = false;
    std::thread m_timer;
};

}  // namespace orvane
