/*
 * Carries reports between a SimLink model and a kernel HID device made through uhid. Plug opens
 * the node, describes the device in a create event and starts a thread, on which ReadEvents counts
 * opens and closes, passes valid output reports to the model and refuses report requests.
 * SendReport brings the model's answers back as input events. Each plugging has its own Session;
 * m_mutex guards which one is current and orders event writes against its destruction. Unplug ends
 * the session's thread, and a session that unplugged itself is joined by a later Plug or the
 * destructor.
 */
#include "sim/SimUhidAdapter.h"

#include <fcntl.h>
#include <linux/uhid.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <system_error>

namespace orvane {

namespace {

int OpenUhidNode() { return open("/dev/uhid", O_RDWR | O_CLOEXEC | O_NONBLOCK); }

// uhid takes and gives one whole event per write() and read().
bool WriteEvent(int fd, const uhid_event& event) {
    // A write interrupted by a signal is repeated. A count short of the full struct is a failure,
    // since the rest cannot follow as a second piece.
    ssize_t written;
    do {
        written = write(fd, &event, sizeof(event));
    } while (written < 0 && errno == EINTR);
    return written == static_cast<ssize_t>(sizeof(event));
}

// Cuts the text to leave room for the closing zero: a 64-byte field takes at most 63 characters.
// fieldSize must be at least 1, or the subtraction wraps around.
void CopyText(uint8_t* field, size_t fieldSize, const std::string& text) {
    const size_t length = std::min(text.size(), fieldSize - 1);
    std::copy_n(text.data(), length, field);
    field[length] = 0;
}

// Setting fd to -1 makes a second call do nothing, so ~Session can follow Unplug or JoinRetired
// without closing a number that has since been reused.
void CloseFd(int& fd) {
    if (fd >= 0) close(fd);
    fd = -1;
}

}  // namespace

// State of one plugging. number, productId and uniq are set before the thread starts and then stay
// fixed; the counters are atomic because the event thread and SendReport change them while
// Instances reads them. m_all keeps the session, so its counts outlive the device.
struct SimUhidAdapter::Session {
    int fd = -1;
    int stopFd = -1;
    std::thread thread;
    uint32_t number = 0;
    uint16_t productId = 0;
    std::string uniq;
    std::atomic<uint32_t> opens{0};
    std::atomic<uint32_t> closes{0};
    std::atomic<uint64_t> outputs{0};
    std::atomic<uint64_t> badOutputs{0};
    std::atomic<uint64_t> inputs{0};
    std::atomic<uint64_t> inputFailures{0};
    std::atomic<bool> destroyed{false};

    // Closes the descriptors of a Plug that fails halfway. A thread that was started must be
    // joined by now, because destroying a joinable std::thread ends the process.
    ~Session() {
        CloseFd(stopFd);
        CloseFd(fd);
    }
};

SimUhidAdapter::SimUhidAdapter(std::shared_ptr<SimLink> model, Options options)
    : SimUhidAdapter(std::move(model), std::move(options), OpenUhidNode) {}

SimUhidAdapter::SimUhidAdapter(std::shared_ptr<SimLink> model, Options options, OpenFn open)
    : m_model(std::move(model)), m_options(std::move(options)), m_open(std::move(open)) {
    if (m_model) m_model->AttachTransport(this);
}

SimUhidAdapter::~SimUhidAdapter() {
    // The model gets a null transport before the teardown. JoinRetired comes after Unplug to wait
    // for threads that still use this object. The destructor must not run on an event thread,
    // which could not join itself.
    if (m_model) m_model->AttachTransport(nullptr);
    Unplug();
    JoinRetired();
}

std::vector<uint8_t> SimUhidAdapter::ReportDescriptor(uint16_t payloadBytes, bool reportIdOne) {
    std::vector<uint8_t> d = {
        0x06, 0x00, 0xFF,  // Usage Page (vendor defined 0xFF00)
        0x09, 0x01,        // Usage (1)
        0xA1, 0x01,        // Collection (Application)
    };
    if (reportIdOne) d.insert(d.end(), {0x85, 0x01});  // Report ID (1)
    // The maximum takes two data bytes because HID reads a one-byte 0xFF here as the signed value
    // -1.
    d.insert(d.end(), {
                          0x15, 0x00,        // Logical Minimum (0)
                          0x26, 0xFF, 0x00,  // Logical Maximum (255)
                          0x75, 0x08,        // Report Size (8)
                      });
    // Report Count is unsigned, so one byte reaches 255 and larger counts need the two-byte form,
    // low byte first. 64 gives 95 40; 300, which is 0x012C, gives 96 2C 01.
    if (payloadBytes <= 0xFF) {
        d.insert(d.end(), {0x95, static_cast<uint8_t>(payloadBytes)});  // Report Count
    } else {
        d.insert(d.end(), {0x96, static_cast<uint8_t>(payloadBytes & 0xFF),
                           static_cast<uint8_t>(payloadBytes >> 8)});
    }
    d.insert(d.end(), {
                          0x09, 0x02, 0x81, 0x02,  // Usage (2), Input (Data, Var, Abs)
                          0x09, 0x03, 0x91, 0x02,  // Usage (3), Output (Data, Var, Abs)
                          0xC0,                    // End Collection
                      });
    return d;
}

bool SimUhidAdapter::Plug() { return Plug(m_options.productId); }

bool SimUhidAdapter::Plug(uint16_t productId) {
    // Ends the current device, then joins sessions that unplugged themselves. If this runs on such
    // a session's own thread, JoinRetired keeps it for a later call.
    Unplug();
    JoinRetired();

    auto session = std::make_shared<Session>();
    session->productId = productId;
    session->fd = m_open();
    // Turns errno into the text for Error(), so it must be called before anything else changes
    // errno. Returning its result drops the session, whose destructor closes what was opened.
    auto fail = [&](const char* what) {
        const std::string reason =
            std::string(what) + ": " + std::generic_category().message(errno);
        std::lock_guard lock(m_mutex);
        m_error = reason;
        return false;
    };
    if (session->fd < 0) return fail("cannot open /dev/uhid");
    // Set again here because m_open may be a caller's own function that gives a blocking
    // descriptor.
    const int flags = fcntl(session->fd, F_GETFL);
    if (flags < 0 || fcntl(session->fd, F_SETFL, flags | O_NONBLOCK) < 0) {
        return fail("cannot make /dev/uhid non-blocking");
    }
    session->stopFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (session->stopFd < 0) return fail("eventfd");

    uint32_t number;
    {
        std::lock_guard lock(m_mutex);
        // Counted before the create event, so a refused device still uses up its number. The
        // number makes each uniq different: orvane-sim:main:1, then orvane-sim:main:2.
        number = ++m_plugs;
    }
    session->number = number;
    session->uniq = "orvane-sim:" + m_options.label + ":" + std::to_string(number);

    const std::vector<uint8_t> descriptor =
        ReportDescriptor(m_options.payloadBytes, m_options.reportIdOne);
    auto event = std::make_unique<uhid_event>();
    std::memset(event.get(), 0, sizeof(uhid_event));
    event->type = UHID_CREATE2;
    uhid_create2_req& create = event->u.create2;
    CopyText(create.name, sizeof(create.name), m_options.name);
    CopyText(create.phys, sizeof(create.phys), Phys());
    // The kernel gets a copy cut to the field while session->uniq keeps the full text, so a label
    // must be short enough for both to match in a search by HID_UNIQ.
    CopyText(create.uniq, sizeof(create.uniq), session->uniq);
    create.rd_size = static_cast<uint16_t>(descriptor.size());
    create.bus = BUS_USB;
    create.vendor = m_options.vendorId;
    create.product = productId;
    create.version = 0x0100;
    std::memcpy(create.rd_data, descriptor.data(), descriptor.size());
    if (!WriteEvent(session->fd, *event)) return fail("UHID_CREATE2 refused");

    std::lock_guard lock(m_mutex);
    m_session = session;
    m_all.push_back(session);
    // Started under the lock: the thread's first answer waits until m_session is set.
    session->thread = std::thread([this, raw = session.get()] { ReadEvents(*raw); });
    return true;
}

void SimUhidAdapter::Unplug() {
    std::shared_ptr<Session> session;
    bool onOwnThread = false;
    {
        std::lock_guard lock(m_mutex);
        // Taking the session out under the lock makes a repeated call find none and return, and
        // from here on SendReport drops its reports.
        session.swap(m_session);
        if (!session) return;
        // Under the lock, so that no input report is written after the device is gone.
        auto event = std::make_unique<uhid_event>();
        std::memset(event.get(), 0, sizeof(uhid_event));
        event->type = UHID_DESTROY;
        WriteEvent(session->fd, *event);  // closing the descriptor destroys it anyway
        session->destroyed.store(true);
        onOwnThread = session->thread.get_id() == std::this_thread::get_id();
        // A model that vanishes does so on the device's own event thread, which cannot
        // join itself: the next Plug or the destructor does.
        if (onOwnThread) m_retired.push_back(session);
    }
    // The event thread does not read the eventfd back to zero, so it stays readable and is seen at
    // the next poll even if the thread is busy now.
    const uint64_t one = 1;
    [[maybe_unused]] ssize_t ignored = write(session->stopFd, &one, sizeof(one));
    if (onOwnThread) return;
    // Joined with the lock released, as the thread may be waiting for it in SendReport or Reply.
    // The descriptors are closed after the join, so the thread cannot use a closed one.
    session->thread.join();
    CloseFd(session->fd);
    CloseFd(session->stopFd);
}

void SimUhidAdapter::JoinRetired() {
    std::vector<std::shared_ptr<Session>> retired;
    {
        std::lock_guard lock(m_mutex);
        retired.swap(m_retired);
    }
    for (const std::shared_ptr<Session>& session : retired) {
        if (session->thread.get_id() == std::this_thread::get_id()) {
            std::lock_guard lock(m_mutex);
            m_retired.push_back(session);
            continue;
        }
        if (session->thread.joinable()) session->thread.join();
        CloseFd(session->fd);
        CloseFd(session->stopFd);
    }
}

bool SimUhidAdapter::IsPlugged() const {
    std::lock_guard lock(m_mutex);
    return m_session != nullptr;
}

std::string SimUhidAdapter::CurrentUniq() const {
    std::lock_guard lock(m_mutex);
    return m_session ? m_session->uniq : std::string();
}

std::string SimUhidAdapter::Phys() const {
    if (m_options.noPhys) return {};
    return m_options.phys.empty() ? "orvane-sim-" + m_options.label + "/input0" : m_options.phys;
}

std::string SimUhidAdapter::Error() const {
    std::lock_guard lock(m_mutex);
    return m_error;
}

std::vector<SimUhidAdapter::Instance> SimUhidAdapter::Instances() const {
    std::lock_guard lock(m_mutex);
    std::vector<Instance> instances;
    for (const std::shared_ptr<Session>& s : m_all) {
        Instance i;
        i.number = s->number;
        i.productId = s->productId;
        i.uniq = s->uniq;
        i.opens = s->opens.load();
        i.closes = s->closes.load();
        i.outputs = s->outputs.load();
        i.badOutputs = s->badOutputs.load();
        i.inputs = s->inputs.load();
        i.inputFailures = s->inputFailures.load();
        i.destroyed = s->destroyed.load();
        instances.push_back(std::move(i));
    }
    return instances;
}

void SimUhidAdapter::SendReport(const uint8_t* payload) {
    auto event = std::make_unique<uhid_event>();
    std::memset(event.get(), 0, sizeof(uhid_event));
    event->type = UHID_INPUT2;
    // payload must hold REPORT_PAYLOAD bytes, whatever payloadBytes in the options says. With
    // report IDs the ID byte goes first and the size grows by 1.
    const size_t payloadBytes = sim::REPORT_PAYLOAD;
    uint8_t* data = event->u.input2.data;
    if (m_options.reportIdOne) *data++ = 1;
    std::memcpy(data, payload, payloadBytes);
    event->u.input2.size = static_cast<uint16_t>(payloadBytes + (m_options.reportIdOne ? 1 : 0));

    // Held over the write, so that Unplug cannot destroy the device or close the descriptor in
    // between. Without a plugged device the report is dropped and not counted.
    std::lock_guard lock(m_mutex);
    if (!m_session) return;
    if (WriteEvent(m_session->fd, *event)) {
        m_session->inputs.fetch_add(1);
    } else {
        m_session->inputFailures.fetch_add(1);
    }
}

void SimUhidAdapter::ReadEvents(Session& session) {
    auto event = std::make_unique<uhid_event>();
    for (;;) {
        pollfd fds[2] = {{session.fd, POLLIN, 0}, {session.stopFd, POLLIN, 0}};
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        // Checked before the device, so a stop wins over events still queued.
        if (fds[1].revents != 0) return;
        if (fds[0].revents & (POLLERR | POLLHUP | POLLNVAL)) return;
        if (!(fds[0].revents & POLLIN)) continue;
        const ssize_t got = read(session.fd, event.get(), sizeof(uhid_event));
        if (got < 0) {
            if (errno == EINTR || errno == EAGAIN) continue;
            return;
        }
        if (got < static_cast<ssize_t>(sizeof(event->type))) continue;
        switch (event->type) {
            case UHID_OPEN:
                session.opens.fetch_add(1);
                break;
            case UHID_CLOSE:
                session.closes.fetch_add(1);
                break;
            case UHID_OUTPUT: {
                const uhid_output_req& output = event->u.output;
                if (output.rtype != UHID_OUTPUT_REPORT || output.size > UHID_DATA_MAX) {
                    session.badOutputs.fetch_add(1);
                    break;
                }
                HandleOutput(session, output.data, output.size);
                break;
            }
            case UHID_GET_REPORT:
                Reply(session, UHID_GET_REPORT_REPLY, event->u.get_report.id);
                break;
            case UHID_SET_REPORT:
                Reply(session, UHID_SET_REPORT_REPLY, event->u.set_report.id);
                break;
            default:  // UHID_START, UHID_STOP: nothing to do
                break;
        }
    }
}

// The kernel hands on what the host wrote: the report ID byte first, 0 for a device
// without IDs. Some kernels leave that 0 out; both are taken.
void SimUhidAdapter::HandleOutput(Session& session, const uint8_t* data, size_t size) {
    // With 64 payload bytes and no IDs, 65 bytes starting with 0 lose the first one and 64 bytes
    // are taken whole. With ID 1, 65 bytes starting with 1 are needed.
    const size_t payloadBytes = m_options.payloadBytes;
    const uint8_t reportId = m_options.reportIdOne ? 1 : 0;
    const uint8_t* payload = nullptr;
    if (size == payloadBytes + 1 && data[0] == reportId) {
        payload = data + 1;
    } else if (!m_options.reportIdOne && size == payloadBytes) {
        payload = data;
    }
    if (!payload) {
        session.badOutputs.fetch_add(1);
        return;
    }
    session.outputs.fetch_add(1);
    // Called without m_mutex, because the model may answer through SendReport on this thread and
    // the mutex cannot be locked twice.
    if (m_model && payloadBytes == sim::REPORT_PAYLOAD)
        m_model->ReceiveReport(payload, payloadBytes);
}

// The device has no feature reports and refuses requests for any report.
void SimUhidAdapter::Reply(Session& session, uint32_t type, uint32_t id) {
    auto event = std::make_unique<uhid_event>();
    std::memset(event.get(), 0, sizeof(uhid_event));
    event->type = type;
    // The reply carries the request's own id, by which the kernel matches the two. Refusing at
    // once spares the requester the kernel's timeout.
    if (type == UHID_GET_REPORT_REPLY) {
        event->u.get_report_reply.id = id;
        event->u.get_report_reply.err = EIO;
    } else {
        event->u.set_report_reply.id = id;
        event->u.set_report_reply.err = EIO;
    }
    std::lock_guard lock(m_mutex);
    WriteEvent(session.fd, *event);
}

}  // namespace orvane
