/*
 * Plays the device's end of a report link: it joins incoming reports into requests, has a handler
 * fill in an answer, and cuts that answer into reports for the transport. Each report passes
 * through ReceiveReport and Reassemble, and a complete request goes on through CompleteRequest and
 * SendAnswer. Outgoing messages leave at once on the caller's thread, or through a queue emptied
 * by the timer thread when there is a pace or a delay. Fault rules can step in at the write, the
 * request and the answer. Separate mutexes guard receiving, sending, the queue, the faults, the
 * handler and the log.
 */
#include "sim/SimLink.h"

#include <algorithm>
#include <cstring>

#if defined(__linux__)
#include <sys/prctl.h>
#endif

#include "platform/ThreadLatency.h"

namespace orvane {

using namespace sim;

// Leaves the answer as CompleteRequest prepared it: status 0, no data, and the type that matches a
// set or a get. Other request types get no answer.
bool SimDefaultHandler::Handle(SimLink&, const SimRequest& request, SimAnswer&) {
    return request.type == TYPE_SET || request.type == TYPE_GET;
}

void SimLink::Rule::Set(SimScope s, uint32_t p) {
    // A scope with a count of 0 switches the rule off. Setting a rule replaces the old one along
    // with whatever skips and count it had left.
    active = s.count != 0;
    scope = s;
    param = p;
}

// Says whether the rule applies to this request, and uses it up as it goes. Only requests with a
// matching code count; a negative scope code matches them all. With skip 2 and count 1, the first
// two matching requests pass, the third is hit, and the rule is then off.
bool SimLink::Rule::Take(uint16_t requestCode) {
    if (!active) return false;
    if (scope.code >= 0 && scope.code != requestCode) return false;
    if (scope.skip > 0) {
        --scope.skip;
        return false;
    }
    if (scope.count > 0 && --scope.count == 0) active = false;
    return true;
}

SimLink::SimLink()
    // The last report of a request may run up to 62 bytes past its end.
    : m_rx(MAX_MESSAGE_BYTES + REPORT_MESSAGE_BYTES, 0),
      m_handler(std::make_shared<SimDefaultHandler>()) {
    // Reserved once, so that filling in an answer of up to the largest size needs no allocation
    // later.
    m_answer.data.reserve(MAX_DATA_BYTES);
    // Started in the body, when the members that TimerMain uses have all been constructed.
    m_timer = std::thread([this] { TimerMain(); });
}

SimLink::~SimLink() {
    {
        // The flag is set under the queue's mutex so that the timer thread cannot miss it between
        // testing it and starting to wait. Reports still queued are not sent.
        std::lock_guard lock(m_queueMutex);
        m_stopTimer = true;
    }
    m_queueCv.notify_all();
    m_timer.join();
}

void SimLink::AttachTransport(SimTransport* transport) {
    // SendNow's callers hold this mutex, so once this returns no report is still on its way into
    // the previous transport. With null attached, outgoing reports are dropped.
    std::lock_guard lock(m_txMutex);
    m_transport = transport;
}

void SimLink::SetCommandHandler(std::shared_ptr<SimCommandHandler> handler) {
    // Keeps m_handler from being null, which CompleteRequest relies on when it calls it.
    if (!handler) handler = std::make_shared<SimDefaultHandler>();
    std::lock_guard lock(m_handlerMutex);
    m_handler = std::move(handler);
}

void SimLink::SetReportResponder(std::shared_ptr<SimReportResponder> responder) {
    std::lock_guard lock(m_rxMutex);
    m_responder = std::move(responder);
    // A half-received request is dropped, because its remaining reports may go to the responder
    // and never reach Reassemble.
    m_rxInProgress = false;
}

// Returns false when the write is to fail. The mutex is held for the whole report, including the
// handler's work, so requests are served one at a time and m_rx, m_answer and m_requestEnd need no
// lock of their own.
bool SimLink::ReceiveReport(const uint8_t* payload, size_t length) {
    std::lock_guard rx(m_rxMutex);
    m_writesAttempted.fetch_add(1);
    if (!m_present.load() || length != REPORT_PAYLOAD) return false;

    bool vanish = false;
    {
        std::lock_guard lock(m_faultMutex);
        // With FailWrites(2, 1), two reports pass, the third fails and the fourth passes again. A
        // failed write returns before the vanish countdown and so does not count towards it.
        if (m_failAfter > 0) {
            --m_failAfter;
        } else if (m_failCount > 0) {
            --m_failCount;
            return false;
        }
        // The countdown must stop at -1 after firing, which the test for a positive value reads as
        // off.
        if (m_vanishAfter > 0 && --m_vanishAfter == 0) {
            m_vanishAfter = -1;
            vanish = true;
        }
    }

    PaceReceive();
    if (m_keepLog.load()) {
        SimReport copy;
        std::memcpy(copy.data(), payload, REPORT_PAYLOAD);
        std::lock_guard lock(m_logMutex);
        m_received.push_back(copy);
    }
    // The report that makes the device vanish still counts as written and is logged, but it is not
    // reassembled. Vanish runs here, after the fault mutex is released, because it calls an
    // observer.
    if (vanish) {
        Vanish();
        return true;
    }
    if (m_responder) return m_responder->OnReport(*this, payload);
    Reassemble(payload);
    return true;
}

void SimLink::PaceReceive() {
    const uint32_t us = m_paceMicroseconds.load();
    if (us == 0) return;
    m_rxSlotEnd = NextPacedSlotEnd(Clock::now(), m_rxSlotEnd, std::chrono::microseconds(us));
    // Sleeps with the receive mutex held, so other writers wait for their own slots as they would
    // on one wire.
    std::this_thread::sleep_until(m_rxSlotEnd);
}

// The request's own header says how long it is: a request that fits one report
// ends with its first report, a longer one with a last-marker report.
void SimLink::Reassemble(const uint8_t* payload) {
    const uint8_t marker = payload[0];
    const uint8_t* bytes = payload + 1;
    if (marker == MARK_REQUEST_FIRST) {
        // A new first report always starts over: the host may have given up on a
        // partly written request.
        std::memcpy(m_rx.data(), bytes, REPORT_MESSAGE_BYTES);
        // With 63 message bytes to a report and an 8-byte header, a request with 100 data bytes
        // expects 108: the first report brings 63, and the second, marked last, brings the count
        // to 126.
        m_rxLength = REPORT_MESSAGE_BYTES;
        m_rxExpected = HEADER_BYTES + GetLe16(&m_rx[6]);
        m_rxInProgress = true;
        if (m_rxExpected <= REPORT_MESSAGE_BYTES) {
            CheckPadding(bytes, m_rxExpected);
            CompleteRequest();
        }
        return;
    }
    if (marker != MARK_REQUEST_MIDDLE && marker != MARK_REQUEST_LAST) {
        NoteFramingError("report with an unknown marker");
        return;
    }
    if (!m_rxInProgress) {
        NoteFramingError("continuation report without a first report");
        return;
    }
    std::memcpy(&m_rx[m_rxLength], bytes, REPORT_MESSAGE_BYTES);
    m_rxLength += REPORT_MESSAGE_BYTES;
    const bool reachesEnd = m_rxLength >= m_rxExpected;
    // The marker and the announced length must agree on where the request ends. Either mismatch
    // drops the request without an answer, and later continuations are errors until a new first
    // report comes.
    if (reachesEnd != (marker == MARK_REQUEST_LAST)) {
        NoteFramingError(reachesEnd ? "request ended on a middle report"
                                    : "last report before the request's end");
        m_rxInProgress = false;
        return;
    }
    if (reachesEnd) {
        // In the example of 108 bytes in two reports, 126 - 108 leaves 18 bytes of padding, so
        // checking starts at byte 45 of the last report.
        CheckPadding(bytes, REPORT_MESSAGE_BYTES - (m_rxLength - m_rxExpected));
        CompleteRequest();
    }
}

void SimLink::CheckPadding(const uint8_t* messageBytes, size_t used) {
    for (size_t i = used; i < REPORT_MESSAGE_BYTES; ++i) {
        if (messageBytes[i] != 0) {
            // Noted once per request, which is still completed and answered.
            NoteFramingError("bytes after the request's end are not zero");
            return;
        }
    }
}

void SimLink::NoteFramingError(const char* what) {
    m_framingErrors.fetch_add(1);
    std::lock_guard lock(m_logMutex);
    m_lastFramingError = what;
}

void SimLink::CompleteRequest() {
    // Cleared before the handler runs, so a continuation report that follows a complete request is
    // a framing error.
    m_rxInProgress = false;
    // On a paced link the request was through when its last slot ended, however late this
    // thread woke from it: the answer's slot follows that one.
    m_requestEnd = m_paceMicroseconds.load() != 0 ? m_rxSlotEnd : Clock::now();
    const uint8_t* m = m_rx.data();
    SimRequest request;
    request.type = m[0];
    request.code = GetLe16(m + 1);
    request.value = m[3];
    request.target = m[4];
    request.reserved = m[5];
    // Points into m_rx, which the next request overwrites. A handler that wants the data later has
    // to copy it, as the record below does.
    request.data = std::span<const uint8_t>(m + HEADER_BYTES, m_rxExpected - HEADER_BYTES);

    if (m_keepLog.load()) {
        SimRecordedRequest record;
        record.type = request.type;
        record.code = request.code;
        record.value = request.value;
        record.target = request.target;
        record.reserved = request.reserved;
        record.data.assign(request.data.begin(), request.data.end());
        std::lock_guard lock(m_logMutex);
        m_requests.push_back(std::move(record));
    }
    // Counted after the record is stored, so whoever sees the new count while the log is kept also
    // finds the request in it.
    m_requestCount.fetch_add(1);

    // The answer is reset here because m_answer is reused from one request to the next. A type
    // other than set or get leaves 0 for the handler to replace.
    m_answer.type = request.type == TYPE_SET ? TYPE_ACK : request.type == TYPE_GET ? TYPE_REPLY : 0;
    m_answer.code = request.code;
    m_answer.value = 0;
    m_answer.status = 0;
    m_answer.status2 = 0;
    m_answer.data.clear();

    bool vanish = false;
    bool ignore = false;
    {
        std::lock_guard lock(m_faultMutex);
        vanish = m_faults.vanishOn.Take(request.code);
        // A request that makes the device vanish does not use up the ignore rule.
        ignore = !vanish && m_faults.ignore.Take(request.code);
    }
    if (vanish) {
        Vanish();
        return;
    }
    if (ignore) return;

    // The copy keeps the handler alive through the call even if another is set meanwhile, and lets
    // it run without the handler mutex.
    std::shared_ptr<SimCommandHandler> handler;
    {
        std::lock_guard lock(m_handlerMutex);
        handler = m_handler;
    }
    if (handler->Handle(*this, request, m_answer)) SendAnswer(request.code);
}

// Applies the answer faults after the handler has run, so they override what it filled in while
// its effects stand.
void SimLink::SendAnswer(uint16_t requestCode) {
    SimAnswer& a = m_answer;
    bool hold = false;
    uint32_t delayMs = 0;
    {
        std::lock_guard lock(m_faultMutex);
        // Tested first: a dropped answer leaves the other rules' counts untouched.
        if (m_faults.drop.Take(requestCode)) return;
        if (m_faults.status.Take(requestCode))
            a.status = static_cast<uint8_t>(m_faults.status.param);
        if (m_faults.type.Take(requestCode)) a.type = static_cast<uint8_t>(m_faults.type.param);
        if (m_faults.code.Take(requestCode)) a.code = static_cast<uint16_t>(m_faults.code.param);
        if (m_faults.length.Take(requestCode)) a.data.resize(m_faults.length.param, 0);
        hold = m_faults.hold.Take(requestCode);
        // A held answer has no delay, so the delay rule is kept for a later one.
        if (!hold && m_faults.delay.Take(requestCode)) delayMs = m_faults.delay.param;
    }
    // Also limits a length asked for by a fault. The header's length is taken from the data
    // afterwards, so the two agree.
    if (a.data.size() > MAX_DATA_BYTES) a.data.resize(MAX_DATA_BYTES);

    uint8_t header[HEADER_BYTES] = {a.type, 0, 0, a.value, a.status, a.status2, 0, 0};
    PutLe16(&header[1], a.code);
    PutLe16(&header[6], static_cast<uint16_t>(a.data.size()));
    if (hold) {
        std::vector<SimReport> reports;
        ForEachReport(MARK_RESPONSE_FIRST, MARK_RESPONSE_MIDDLE, MARK_RESPONSE_LAST, header,
                      HEADER_BYTES, a.data.data(), a.data.size(),
                      [&](const SimReport& r) { reports.push_back(r); });
        std::lock_guard lock(m_queueMutex);
        m_held.push_back(std::move(reports));
        return;
    }
    // Delay and slot are counted from the request's end, not from now, so the time the handler
    // took does not add to them.
    EmitMessage(MARK_RESPONSE_FIRST, MARK_RESPONSE_MIDDLE, MARK_RESPONSE_LAST, header, HEADER_BYTES,
                a.data.data(), a.data.size(), delayMs, m_requestEnd);
}

template <typename Sink>
void SimLink::ForEachReport(uint8_t first, uint8_t middle, uint8_t last, const uint8_t* head,
                            size_t headLength, const uint8_t* body, size_t bodyLength,
                            Sink&& sink) {
    const size_t total = headLength + bodyLength;
    // Rounds up: 108 bytes at 63 to a report make 2. An empty message still gets one report.
    const size_t reports =
        std::max<size_t>(1, (total + REPORT_MESSAGE_BYTES - 1) / REPORT_MESSAGE_BYTES);
    // One buffer serves all the reports, so the sink has to send or copy it before returning.
    SimReport report;
    size_t offset = 0;
    for (size_t i = 0; i < reports; ++i) {
        report.fill(0);
        // A message that fits one report carries the first marker, not the last one.
        report[0] = i == 0 ? first : (i + 1 == reports ? last : middle);
        size_t at = 1;
        const size_t end = std::min(total, offset + REPORT_MESSAGE_BYTES);
        if (offset < headLength) {
            // Handles a head that ends within a report as well as one that runs on into the next.
            // An 8-byte head leaves room for 55 body bytes in the first report.
            const size_t n = std::min(headLength, end) - offset;
            std::memcpy(&report[at], head + offset, n);
            at += n;
            offset += n;
        }
        // Not entered for an empty body, so callers may pass a null body with length 0.
        if (offset < end) {
            const size_t n = end - offset;
            std::memcpy(&report[at], body + (offset - headLength), n);
            offset += n;
        }
        sink(report);
    }
}

void SimLink::EmitMessage(uint8_t first, uint8_t middle, uint8_t last, const uint8_t* head,
                          size_t headLength, const uint8_t* body, size_t bodyLength,
                          uint32_t delayMs, Clock::time_point from) {
    if (delayMs == 0 && m_paceMicroseconds.load() == 0) {
        // The fast path: straight out on the caller's thread, nothing allocated.
        // It may overtake a delayed answer, as a late answer would be overtaken.
        std::lock_guard lock(m_txMutex);
        // The mutex is held across the whole message, so that another thread's reports cannot get
        // in between.
        ForEachReport(first, middle, last, head, headLength, body, bodyLength,
                      [&](const SimReport& r) { SendNow(r.data()); });
        return;
    }
    std::vector<SimReport> reports;
    ForEachReport(first, middle, last, head, headLength, body, bodyLength,
                  [&](const SimReport& r) { reports.push_back(r); });
    Enqueue(reports, from + std::chrono::milliseconds(delayMs));
}

// The caller holds m_txMutex. While the device is absent or no transport is attached, the report
// is dropped silently.
void SimLink::SendNow(const uint8_t* payload) {
    if (m_present.load() && m_transport) m_transport->SendReport(payload);
}

void SimLink::Enqueue(const std::vector<SimReport>& reports, Clock::time_point notBefore) {
    {
        std::lock_guard lock(m_queueMutex);
        // All go in under one lock, which keeps a message's reports together. They share one
        // earliest time; TimerMain spaces them out.
        for (const SimReport& r : reports) m_queue.push_back(Outgoing{notBefore, r});
    }
    m_queueCv.notify_all();
}

namespace {
// How long before a paced slot's end the link's clock stops sleeping and watches the time.
constexpr std::chrono::microseconds LINK_CLOCK_WATCH{150};
}  // namespace

void SimLink::TimerMain() {
#if defined(__linux__)
    // This thread is the paced link's clock: it wakes at its slots' ends, not the default
    // 50 us of timer slack after them.
    prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
#endif
    PreferPromptWakeUps();
    std::unique_lock lock(m_queueMutex);
    while (!m_stopTimer) {
        if (m_queue.empty()) {
            m_queueIdleCv.notify_all();
            // May wake for no reason; the loop looks at the queue and the stop flag again either
            // way.
            m_queueCv.wait(lock);
            continue;
        }
        // Reports leave one after another, each in its own slot of the paced link.
        const auto pace = std::chrono::microseconds(m_paceMicroseconds.load());
        // With a pace of 1000 us, a last slot ending at 5000 and three reports due from 4500, they
        // leave at 6000, 7000 and 8000. The queue is strictly in order, so a delayed report at the
        // front also holds back those behind it.
        const Clock::time_point due = std::max(m_queue.front().notBefore, m_txSlotEnd) + pace;
        const Clock::time_point now = Clock::now();
        if (now < due) {
            // A wake-up comes late by the scheduler's latency, which a link's clock does not
            // have: sleep to just before the slot's end, then watch the clock to it.
            if (due - now > LINK_CLOCK_WATCH) {
                m_queueCv.wait_until(lock, due - LINK_CLOCK_WATCH);
            } else {
                // Without yielding: on a busy machine a yield hands the core to another
                // program for the rest of its slice, well past the slot's end.
                lock.unlock();
                while (Clock::now() < due) {
                }
                lock.lock();
            }
            continue;
        }
        const SimReport report = m_queue.front().report;
        m_queue.pop_front();
        // Takes the slot's planned end, not the time now, so that late wake-ups do not add up over
        // a long message.
        m_txSlotEnd = due;
        // The report has left the queue but not yet the link; without this flag WaitUntilSent
        // could return during the send.
        m_sending = true;
        lock.unlock();
        {
            std::lock_guard tx(m_txMutex);
            SendNow(report.data());
        }
        lock.lock();
        m_sending = false;
    }
}

// Returns false on a timeout. Held answers are not waited for, since they are not in the queue
// until released.
bool SimLink::WaitUntilSent(uint32_t timeoutMs) {
    std::unique_lock lock(m_queueMutex);
    return m_queueIdleCv.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                  [this] { return m_queue.empty() && !m_sending; });
}

void SimLink::SendNotification(uint8_t kind, uint16_t value) {
    uint8_t message[3] = {kind, static_cast<uint8_t>(value & 0xFF), 0};
    size_t length = 2;
    // The wide kind sends its value high byte first, unlike the header fields: 0x0123 goes out as
    // 01 23. Other kinds send only the low byte, 23.
    if (kind == NOTIFY_KIND_WIDE) {
        message[1] = static_cast<uint8_t>(value >> 8);
        message[2] = static_cast<uint8_t>(value & 0xFF);
        length = 3;
    }
    EmitMessage(MARK_NOTICE, MARK_NOTICE, MARK_NOTICE, message, length, nullptr, 0, 0,
                Clock::now());
}

void SimLink::SendCompletionNotice(uint16_t code, uint8_t value, uint8_t status) {
    uint8_t message[HEADER_BYTES] = {TYPE_NOTICE, 0, 0, value, status, 0, 0, 0};
    PutLe16(&message[1], code);
    EmitMessage(MARK_NOTICE, MARK_NOTICE, MARK_NOTICE, message, HEADER_BYTES, nullptr, 0, 0,
                Clock::now());
}

void SimLink::SendDataMessage(uint8_t code, const uint8_t* data, size_t length) {
    // Leaves room for the code byte, and cuts longer data without telling the caller. Ten data
    // bytes give a length field of 11.
    length = std::min(length, MAX_DATA_BYTES - 1);
    // L counts the code and the data.
    uint8_t head[3] = {0, 0, code};
    PutLe16(head, static_cast<uint16_t>(length + 1));
    EmitMessage(MARK_DATA_FIRST, MARK_DATA_MIDDLE, MARK_DATA_LAST, head, sizeof head, data, length,
                0, Clock::now());
}

void SimLink::SendRawReport(const uint8_t* payload) {
    // The payload's own marker is passed for all three positions and the message fills exactly one
    // report, so it goes out byte for byte. It still takes its turn on a paced link, but no answer
    // fault touches it.
    EmitMessage(payload[0], payload[0], payload[0], payload + 1, REPORT_MESSAGE_BYTES, nullptr, 0,
                0, Clock::now());
}

void SimLink::DropAnswers(SimScope scope) {
    std::lock_guard lock(m_faultMutex);
    m_faults.drop.Set(scope, 0);
}

void SimLink::DelayAnswers(uint32_t ms, SimScope scope) {
    std::lock_guard lock(m_faultMutex);
    m_faults.delay.Set(scope, ms);
}

void SimLink::HoldAnswers(SimScope scope) {
    std::lock_guard lock(m_faultMutex);
    m_faults.hold.Set(scope, 0);
}

void SimLink::ReleaseHeldAnswers() {
    std::vector<std::vector<SimReport>> held;
    {
        std::lock_guard lock(m_queueMutex);
        // Taken out in one go so that the sending happens without the queue's mutex, which Enqueue
        // locks itself.
        held.swap(m_held);
    }
    for (const std::vector<SimReport>& reports : held) {
        if (m_paceMicroseconds.load() != 0) {
            Enqueue(reports, Clock::now());
            continue;
        }
        std::lock_guard lock(m_txMutex);
        for (const SimReport& r : reports) SendNow(r.data());
    }
}

void SimLink::AnswerWithStatus(uint8_t status, SimScope scope) {
    std::lock_guard lock(m_faultMutex);
    m_faults.status.Set(scope, status);
}

void SimLink::AnswerWithType(uint8_t type, SimScope scope) {
    std::lock_guard lock(m_faultMutex);
    m_faults.type.Set(scope, type);
}

void SimLink::AnswerWithCode(uint16_t code, SimScope scope) {
    std::lock_guard lock(m_faultMutex);
    m_faults.code.Set(scope, code);
}

void SimLink::AnswerWithDataLength(uint16_t length, SimScope scope) {
    // Longer data is cut and shorter data filled up with zeros when SendAnswer applies this.
    std::lock_guard lock(m_faultMutex);
    m_faults.length.Set(scope, length);
}

void SimLink::FailWrites(uint32_t afterReports, uint32_t count) {
    std::lock_guard lock(m_faultMutex);
    m_failAfter = afterReports;
    m_failCount = count;
}

void SimLink::VanishAfterReports(uint32_t reports) {
    if (reports == 0) {
        Vanish();
        return;
    }
    std::lock_guard lock(m_faultMutex);
    m_vanishAfter = reports;
}

void SimLink::Vanish() {
    std::function<void()> observer;
    {
        std::lock_guard lock(m_txMutex);
        // Only the call that finds the device present goes on, so the observer runs once per
        // disappearance.
        if (!m_present.exchange(false)) return;
        if (m_transport) m_transport->Disconnect();
        observer = m_vanishObserver;
    }
    // Called outside m_txMutex, so it may use methods that take it. It can still run inside
    // ReceiveReport with m_rxMutex held, which Reappear also takes.
    if (observer) observer();
}

void SimLink::VanishOnRequest(SimScope scope) {
    std::lock_guard lock(m_faultMutex);
    m_faults.vanishOn.Set(scope, 0);
}

void SimLink::IgnoreRequests(SimScope scope) {
    std::lock_guard lock(m_faultMutex);
    m_faults.ignore.Set(scope, 0);
}

void SimLink::Reappear() {
    {
        std::lock_guard rx(m_rxMutex);
        // The partial request is dropped before the device shows as present, so the first report
        // after the return starts clean.
        m_rxInProgress = false;
        m_rxLength = 0;
    }
    m_present.store(true);
}

void SimLink::SetVanishObserver(std::function<void()> observer) {
    std::lock_guard lock(m_txMutex);
    m_vanishObserver = std::move(observer);
}

// Removes the rules and countdowns only: the pace and the held answers stay, and a vanished device
// stays away until Reappear.
void SimLink::ClearFaults() {
    std::lock_guard lock(m_faultMutex);
    m_faults = AnswerFaults{};
    m_failAfter = 0;
    m_failCount = 0;
    m_vanishAfter = -1;
}

// 0 turns pacing off. The value is read again for each report, so a change also affects reports
// already queued.
void SimLink::PaceReports(uint32_t microseconds) { m_paceMicroseconds.store(microseconds); }

void SimLink::ClearLog() {
    std::lock_guard lock(m_logMutex);
    m_requests.clear();
    m_received.clear();
    m_lastFramingError.clear();
    m_requestCount.store(0);
    m_writesAttempted.store(0);
    m_framingErrors.store(0);
}

std::vector<SimRecordedRequest> SimLink::Requests() const {
    std::lock_guard lock(m_logMutex);
    return m_requests;
}

std::vector<SimReport> SimLink::ReceivedReports() const {
    std::lock_guard lock(m_logMutex);
    return m_received;
}

std::string SimLink::LastFramingError() const {
    std::lock_guard lock(m_logMutex);
    return m_lastFramingError;
}

}  // namespace orvane
