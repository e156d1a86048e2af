/*
 * Records HID reports into a pcapng file while they pass between program and device. Record
 * appends each report as a packet block to a memory buffer under m_lock, and a flusher thread
 * takes finished blocks out and writes them with the lock released, so report traffic does not
 * wait for the disk. An outbound packet is held back until FinishWrite settles its outcome, since
 * its flags may still change. The functions at the end reach the one running trace through an
 * atomic pointer, and a count of reports under way keeps that trace alive until they are done.
 */
#include "hid/ReportTrace.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <system_error>

#include "platform/Files.h"

namespace orvane {

namespace {

constexpr uint32_t BLOCK_SECTION_HEADER = 0x0A0D0D0A;
constexpr uint32_t BLOCK_INTERFACE = 0x00000001;
constexpr uint32_t BLOCK_ENHANCED_PACKET = 0x00000006;
constexpr uint32_t BYTE_ORDER_MAGIC = 0x1A2B3C4D;
constexpr uint16_t OPT_END = 0;
constexpr uint16_t OPT_COMMENT = 1;
constexpr uint16_t OPT_SHB_USERAPPL = 4;
constexpr uint16_t OPT_IF_NAME = 2;
constexpr uint16_t OPT_IF_DESCRIPTION = 3;
constexpr uint16_t OPT_IF_TSRESOL = 9;
constexpr uint16_t OPT_EPB_FLAGS = 2;
constexpr uint32_t SNAPLEN = 65535;

// Fixed part of an Enhanced Packet Block before the packet bytes, and the flags option,
// end of options and trailing length after them.
constexpr size_t EPB_HEAD = 28;
constexpr size_t EPB_TAIL = 8 + 4 + 4;

// A full update is about 100,000 reports of 112 bytes: the buffer goes out in pieces
// long before it would grow.
constexpr size_t BUFFER_BYTES = 1 << 20;
constexpr size_t FLUSH_BYTES = size_t{64} * 1024;
constexpr auto FLUSH_INTERVAL = std::chrono::milliseconds(250);

// Each trace takes its own number, so a binding left over from an earlier trace is recognised as
// stale in Record.
std::atomic<uint64_t> g_nextGeneration{1};

// Rounds up to a multiple of four, the alignment of pcapng blocks and options: 65 gives 68, 64
// stays 64.
size_t Padded(size_t n) { return (n + 3) & ~size_t{3}; }

// Shifting puts the low byte first on any host, so the file is always little-endian, as its byte
// order magic then tells the reader.
void Put16(std::vector<uint8_t>& out, uint16_t v) {
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}

void Put32(std::vector<uint8_t>& out, uint32_t v) {
    for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<uint8_t>(v >> shift));
}

void Store32(uint8_t* at, uint32_t v) {
    for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(v >> (8 * i));
}

uint32_t Load32(const uint8_t* at) {
    return static_cast<uint32_t>(at[0]) | static_cast<uint32_t>(at[1]) << 8 |
           static_cast<uint32_t>(at[2]) << 16 | static_cast<uint32_t>(at[3]) << 24;
}

void PutOption(std::vector<uint8_t>& out, uint16_t code, const void* value, size_t length) {
    // The length field has 16 bits; 0xFFFC is the largest multiple of four that fits.
    length = std::min<size_t>(length, 0xFFFC);
    Put16(out, code);
    Put16(out, static_cast<uint16_t>(length));
    const auto* bytes = static_cast<const uint8_t*>(value);
    out.insert(out.end(), bytes, bytes + length);
    // The padding is not counted in the length field written above.
    out.resize(out.size() + (Padded(length) - length), 0);
}

void PutOption(std::vector<uint8_t>& out, uint16_t code, const std::string& text) {
    PutOption(out, code, text.data(), text.size());
}

// Closes a block begun at start: its total length at both ends.
void EndBlock(std::vector<uint8_t>& out, size_t start) {
    // The 4 added is the trailing length itself, not yet written. The caller must have put the
    // block type and a 32-bit placeholder at start, which the next lines overwrite.
    const auto total = static_cast<uint32_t>(out.size() - start + 4);
    Put32(out, total);
    Store32(&out[start + 4], total);
}

std::string Hex4(uint16_t v) {
    static const char digits[] = "0123456789ABCDEF";
    std::string text(4, '0');
    for (int i = 3; i >= 0; --i, v = static_cast<uint16_t>(v >> 4)) text[i] = digits[v & 0xF];
    return text;
}

std::string ErrorText(int error) { return std::generic_category().message(error); }

uint64_t MicrosecondsNow() {
    using namespace std::chrono;
    return static_cast<uint64_t>(
        duration_cast<microseconds>(system_clock::now().time_since_epoch()).count());
}

}  // namespace

std::unique_ptr<ReportTrace> ReportTrace::Create(const std::string& path,
                                                 const std::string& program,
                                                 const std::string& version, std::string& error) {
    const int fd = OpenFileOfOwnForWriting(path, error);
    if (fd < 0) return nullptr;
    // The trace owns the descriptor from here, so the early return below closes it through the
    // destructor.
    std::unique_ptr<ReportTrace> trace(new ReportTrace(fd, g_nextGeneration.fetch_add(1)));

    // The section header goes out at once: a trace that is cut short still opens.
    std::vector<uint8_t> header;
    Put32(header, BLOCK_SECTION_HEADER);
    Put32(header, 0);
    Put32(header, BYTE_ORDER_MAGIC);
    Put16(header, 1);
    Put16(header, 0);
    Put32(header, 0xFFFFFFFF);  // section length: not given
    Put32(header, 0xFFFFFFFF);
    const std::string application = program + " " + version;
    PutOption(header, OPT_SHB_USERAPPL, application);
    PutOption(header, OPT_COMMENT,
              "ORVANE-12 report trace recorded by " + application +
                  ": the HID reports between the program and the speakerphone");
    PutOption(header, OPT_END, nullptr, 0);
    EndBlock(header, 0);
    if (!trace->WriteAll(header)) {
        error = path + ": " + trace->m_writeError;
        return nullptr;
    }
    // m_bufferStart is the file offset of the first byte in m_buffer. The header was written
    // directly, so the buffer begins right behind it.
    trace->m_bufferStart = header.size();
    // Started last, when the header is out and m_bufferStart is set, because the flusher uses the
    // same file and fields.
    trace->m_flusher = std::thread([t = trace.get()] { t->FlusherMain(); });
    return trace;
}

ReportTrace::ReportTrace(int fd, uint64_t generation) : m_generation(generation), m_fd(fd) {
    m_buffer.reserve(BUFFER_BYTES);
    m_outgoing.reserve(BUFFER_BYTES);
    m_unfinished.reserve(16);
}

ReportTrace::~ReportTrace() { Close(); }

void ReportTrace::AppendInterfaceBlock(const TraceInterface& device) {
    const size_t start = m_buffer.size();
    Put32(m_buffer, BLOCK_INTERFACE);
    Put32(m_buffer, 0);
    Put16(m_buffer, TRACE_LINKTYPE);
    Put16(m_buffer, 0);
    Put32(m_buffer, SNAPLEN);
    PutOption(m_buffer, OPT_IF_NAME, device.path);
    PutOption(m_buffer, OPT_IF_DESCRIPTION,
              "HID " + Hex4(device.vendorId) + ":" + Hex4(device.productId));
    const uint8_t microseconds = 6;
    PutOption(m_buffer, OPT_IF_TSRESOL, &microseconds, 1);
    PutOption(m_buffer, OPT_COMMENT,
              "vendor 0x" + Hex4(device.vendorId) + ", product 0x" + Hex4(device.productId) +
                  ", release 0x" + Hex4(device.versionNumber) + "; input reports " +
                  std::to_string(device.inputReportBytes) + " bytes, output reports " +
                  std::to_string(device.outputReportBytes) + " bytes");
    PutOption(m_buffer, OPT_END, nullptr, 0);
    EndBlock(m_buffer, start);
}

uint64_t ReportTrace::Record(TraceBinding& binding, const TraceInterface& device,
                             TraceDirection direction, const uint8_t* report, size_t length) {
    length = std::min<size_t>(length, SNAPLEN);
    std::lock_guard lock(m_lock);
    // A packet names its interface by number, so the interface block must come first in the file,
    // and the numbers follow the order of those blocks. The reader and writer threads of a device
    // share the binding; m_lock guards it here.
    if (binding.generation != m_generation) {
        AppendInterfaceBlock(device);
        binding.generation = m_generation;
        binding.interfaceId = m_interfaceCount++;
    }
    // Taken under the lock, so that the file's order is the order in time.
    const uint64_t micros = MicrosecondsNow();
    // A file offset stays valid when earlier bytes are flushed, which a buffer index would not. It
    // serves as the ticket for FinishWrite.
    const uint64_t offset = m_bufferStart + m_buffer.size();
    const size_t padded = Padded(length);
    // A report of 65 bytes pads to 68 and makes a block of 28 + 68 + 16 = 112 bytes.
    const size_t total = EPB_HEAD + padded + EPB_TAIL;
    const size_t at = m_buffer.size();
    // The zero fill supplies the padding and the high bytes of the option fields set below.
    // Growing may move the buffer, so p is taken afterwards.
    m_buffer.resize(at + total, 0);
    uint8_t* p = &m_buffer[at];
    Store32(p, BLOCK_ENHANCED_PACKET);
    Store32(p + 4, static_cast<uint32_t>(total));
    Store32(p + 8, binding.interfaceId);
    // The upper half of the 64-bit time goes first, although each half is stored low byte first.
    Store32(p + 12, static_cast<uint32_t>(micros >> 32));
    Store32(p + 16, static_cast<uint32_t>(micros));
    Store32(p + 20, static_cast<uint32_t>(length));
    Store32(p + 24, static_cast<uint32_t>(length));
    if (length > 0) std::memcpy(p + EPB_HEAD, report, length);
    uint8_t* options = p + EPB_HEAD + padded;
    options[0] = OPT_EPB_FLAGS;
    options[2] = 4;
    Store32(options + 4,
            direction == TraceDirection::In ? TRACE_FLAG_INBOUND : TRACE_FLAG_OUTBOUND);
    // options + 8: end of options, already zero.
    Store32(options + 12, static_cast<uint32_t>(total));

    if (direction == TraceDirection::Out) m_unfinished.push_back(offset);
    // The flag stays set until the flusher wakes, so further reports do not notify it again.
    if (m_buffer.size() >= FLUSH_BYTES && !m_flushWanted) {
        m_flushWanted = true;
        m_wake.notify_one();
    }
    return offset;
}

void ReportTrace::FinishWrite(uint64_t ticket, bool written) {
    std::lock_guard lock(m_lock);
    const auto it = std::find(m_unfinished.begin(), m_unfinished.end(), ticket);
    if (it == m_unfinished.end()) return;
    m_unfinished.erase(it);
    // The block may have left the buffer already, because a stopping trace flushes unfinished
    // packets too; then it can no longer be marked.
    if (written || ticket < m_bufferStart) return;
    uint8_t* block = &m_buffer[ticket - m_bufferStart];
    // The padded report length, read back from the block, leads to the flags value: for 65 bytes
    // it lies at 28 + 68 + 4 = 100, where the last 4 skip the option's code and length.
    uint8_t* flags = block + EPB_HEAD + Padded(Load32(block + 20)) + 4;
    Store32(flags, Load32(flags) | TRACE_FLAG_WRITE_FAILED);
}

void ReportTrace::TakeFlushable() {
    size_t limit = m_buffer.size();
    // A packet whose write has not ended may still be marked: it stays, and all after it.
    if (!m_stopping) {
        // With m_bufferStart 1000, 336 bytes buffered and an unfinished packet at 1112, limit
        // becomes 112 and the other 224 bytes stay. Unfinished packets hold the buffer back, so
        // the subtraction cannot go below zero here.
        for (uint64_t offset : m_unfinished) {
            limit = std::min<size_t>(limit, offset - m_bufferStart);
        }
    }
    m_outgoing.clear();
    // After the swap the unfinished tail is copied back, and m_outgoing belongs to the flusher
    // alone, so it can be written without the lock.
    m_outgoing.swap(m_buffer);
    m_buffer.assign(m_outgoing.begin() + static_cast<std::ptrdiff_t>(limit), m_outgoing.end());
    m_outgoing.resize(limit);
    // Moves on by exactly what was taken out, which keeps outstanding tickets pointing at their
    // blocks.
    m_bufferStart += limit;
}

void ReportTrace::FlusherMain() {
    std::unique_lock lock(m_lock);
    for (;;) {
        // The timeout brings sparse traffic to the file as well. The condition is tested before
        // waiting, so a request made during a disk write is not lost.
        m_wake.wait_for(lock, FLUSH_INTERVAL, [this] { return m_stopping || m_flushWanted; });
        m_flushWanted = false;
        // Read under the same hold of the lock as TakeFlushable, so when it is true that call has
        // taken the whole buffer and the thread may end.
        const bool last = m_stopping;
        TakeFlushable();
        // After a failed write the rest is dropped: the file would not parse anyway.
        if (!m_outgoing.empty() && m_writeError.empty()) {
            lock.unlock();
            WriteAll(m_outgoing);
            lock.lock();
        }
        if (last) return;
    }
}

bool ReportTrace::WriteAll(const std::vector<uint8_t>& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        // A write may take just part of the bytes, so the loop goes on from done. An interrupted
        // call is repeated; a result of 0 counts as an I/O error, which keeps the loop from
        // spinning.
        const ssize_t n = ::write(m_fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (m_writeError.empty()) {
                m_writeError = "writing the trace failed: " + ErrorText(n < 0 ? errno : EIO);
            }
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

std::string ReportTrace::Close() {
    {
        std::lock_guard lock(m_lock);
        m_stopping = true;
    }
    m_wake.notify_one();
    // The join comes before the close because the flusher's last pass still writes to the
    // descriptor, and it makes m_writeError readable without the lock. A second Close finds
    // nothing to join or close and returns the same text.
    if (m_flusher.joinable()) m_flusher.join();
    if (m_fd >= 0) {
        if (::close(m_fd) != 0 && m_writeError.empty()) {
            m_writeError = "closing the trace failed: " + ErrorText(errno);
        }
        m_fd = -1;
    }
    return m_writeError;
}

// ---- The program's one trace

namespace trace_detail {
std::atomic<ReportTrace*> g_activeTrace{nullptr};
}

namespace {
// Reports being recorded right now; Stop waits for them before the trace goes.
std::atomic<int32_t> g_recordsUnderWay{0};
// Serialises starting and stopping; the report path does not take it.
std::mutex g_controlLock;

// Takes the trace out of the report path, waits for the reports being recorded, and
// closes it.
std::string Retire(std::unique_ptr<ReportTrace>& trace) {
    // Cleared before the count is checked: later reports find no trace, and those that already
    // hold the pointer are still counted.
    trace_detail::g_activeTrace.store(nullptr);
    // A write under way holds its report until the write ends (500 ms at most).
    while (g_recordsUnderWay.load() != 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::string error = trace->Close();
    trace.reset();
    return error;
}

// The running trace. A program that ends without stopping it (exit() from anywhere)
// still gets a whole file.
struct RunningTrace {
    std::unique_ptr<ReportTrace> trace;  // guarded by g_controlLock
    ~RunningTrace() {
        if (trace) Retire(trace);
    }
};
RunningTrace g_running;
}  // namespace

TraceTicket TraceOutbound(TraceBinding& binding, const TraceInterface& device,
                          const uint8_t* report, size_t length) {
    // Counted before the pointer is loaded. In the other order Retire could see a count of 0 and
    // destroy the trace between the load and its use.
    g_recordsUnderWay.fetch_add(1);
    ReportTrace* trace = trace_detail::g_activeTrace.load();
    if (trace == nullptr) {
        g_recordsUnderWay.fetch_sub(1);
        return {};
    }
    // The count stays raised until TraceWriteEnded, so a ticket with a trace must be ended exactly
    // once; one left open would keep Retire waiting.
    return {trace, trace->Record(binding, device, TraceDirection::Out, report, length)};
}

void TraceWriteEnded(const TraceTicket& ticket, bool written) {
    // An empty ticket was already taken off the count in TraceOutbound.
    if (ticket.trace == nullptr) return;
    ticket.trace->FinishWrite(ticket.offset, written);
    g_recordsUnderWay.fetch_sub(1);
}

void TraceInbound(TraceBinding& binding, const TraceInterface& device, const uint8_t* report,
                  size_t length) {
    g_recordsUnderWay.fetch_add(1);
    // An inbound report is complete when recorded, so it needs no ticket and the count drops in
    // the same call.
    if (ReportTrace* trace = trace_detail::g_activeTrace.load()) {
        trace->Record(binding, device, TraceDirection::In, report, length);
    }
    g_recordsUnderWay.fetch_sub(1);
}

bool StartReportTrace(const std::string& path, const std::string& program,
                      const std::string& version, std::string& error) {
    std::lock_guard lock(g_controlLock);
    if (g_running.trace) {
        error = "a trace is being recorded already";
        return false;
    }
    g_running.trace = ReportTrace::Create(path, program, version, error);
    if (!g_running.trace) return false;
    // Published after Create has written the header and started the flusher, so a report finds a
    // trace that is ready.
    trace_detail::g_activeTrace.store(g_running.trace.get());
    return true;
}

std::string StopReportTrace() {
    std::lock_guard lock(g_controlLock);
    if (!g_running.trace) return {};
    return Retire(g_running.trace);
}

ScopedReportTrace::ScopedReportTrace(const std::string& path, const std::string& program,
                                     const std::string& version) {
    // An empty path means no trace is wanted, which is not an error.
    if (path.empty()) return;
    m_running = StartReportTrace(path, program, version, m_error);
    if (!m_running && m_error.empty()) m_error = "the trace could not be started";
}

ScopedReportTrace::~ScopedReportTrace() { Stop(); }

std::string ScopedReportTrace::Stop() {
    if (!m_running) return {};
    // Cleared first, so the destructor after an explicit Stop does not end a trace that was
    // started elsewhere in the meantime.
    m_running = false;
    return StopReportTrace();
}

}  // namespace orvane
