#pragma once
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace orvane {

// A trace is a pcapng file of the reports that pass between the program and the
// device, one Enhanced Packet Block per report, as written to or read from the device
// (report ID byte first). Wireshark reads it with packaging/wireshark/orvane12.lua.
//
// Format choices, shared with the dissector and the simulated device's replay:
// - one section, little-endian, written by this program: shb_userappl names the program
//   and its version, and shb_comment says what the file is;
// - one Interface Description Block per opened device, written before its first report:
//   if_name is the device path, if_description "HID VVVV:PPPP" (vendor and product ID in
//   hexadecimal), opt_comment the IDs, the release number and the report lengths;
//   link type TRACE_LINKTYPE, timestamps in microseconds since 1970;
// - each packet carries epb_flags: the direction (inbound: from the device), and for an
//   output report whose write failed, TRACE_FLAG_WRITE_FAILED.
// A trace holds nothing else: no host name, no user, no other traffic.

// LINKTYPE_USER0: Wireshark leaves it to a dissector that claims it.
constexpr uint16_t TRACE_LINKTYPE = 147;
constexpr uint32_t TRACE_FLAG_INBOUND = 0x1;
constexpr uint32_t TRACE_FLAG_OUTBOUND = 0x2;
// Bits 16 to 31 of epb_flags are link-layer errors that each link type defines; Wireshark
// names only bits 24 to 31, so this one cannot be mistaken for an Ethernet error.
constexpr uint32_t TRACE_FLAG_WRITE_FAILED = 0x10000;

enum class TraceDirection { In, Out };

// What an Interface Description Block says about a device.
struct TraceInterface {
    std::string path;
    uint16_t vendorId = 0;
    uint16_t productId = 0;
    uint16_t versionNumber = 0;
    uint16_t inputReportBytes = 0;
    uint16_t outputReportBytes = 0;
};

// Which interface of which trace a device has been given. Read and written only by the
// trace, under its lock.
struct TraceBinding {
    uint64_t generation = 0;  // 0: none yet
    uint32_t interfaceId = 0;
};

// One trace file. Recording copies a report into a memory buffer under a short lock; a
// thread of its own writes the buffer to the file every quarter second or when it fills,
// so the threads that move reports make no system call for it.
class ReportTrace {
public:
    // Creates the file with mode 0600, or empties a regular file of this user with no
    // other name, and writes its section header. Null with error set when the file cannot
    // be written or is not one the trace may take: a symbolic link (never followed), a
    // directory, a pipe or another kind of file, a file of another user or one with other
    // names; nothing is emptied then.
    static std::unique_ptr<ReportTrace> Create(const std::string& path, const std::string& program,
                                               const std::string& version, std::string& error);
    ~ReportTrace();
    ReportTrace(const ReportTrace&) = delete;
    ReportTrace& operator=(const ReportTrace&) = delete;

    // Appends one report of the device bound by binding (its interface block first, the
    // first time). Returns a ticket for FinishWrite.
    uint64_t Record(TraceBinding& binding, const TraceInterface& device, TraceDirection direction,
                    const uint8_t* report, size_t length);
    // An output report's write has ended. A failed write marks its packet; until then
    // the packet stays in memory, so the mark never has to reach into the file.
    void FinishWrite(uint64_t ticket, bool written);

    // Writes what is buffered and closes the file. Empty, or why some of it was lost.
    std::string Close();

private:
    ReportTrace(int fd, uint64_t generation);
    void FlusherMain();
    // Takes what may go to the file now into m_outgoing; the caller holds m_lock.
    void TakeFlushable();
    bool WriteAll(const std::vector<uint8_t>& bytes);
    void AppendInterfaceBlock(const TraceInterface& device);

    const uint64_t m_generation;
    int m_fd;
    std::mutex m_lock;
    std::condition_variable m_wake;
    std::vector<uint8_t> m_buffer;       // guarded by m_lock
    uint64_t m_bufferStart = 0;          // file offset of m_buffer[0]; guarded by m_lock
    std::vector<uint64_t> m_unfinished;  // file offsets of writes under way; guarded
    uint32_t m_interfaceCount = 0;       // guarded by m_lock
    bool m_stopping = false;             // guarded by m_lock
    bool m_flushWanted = false;          // guarded by m_lock
    std::vector<uint8_t> m_outgoing;     // the flusher's; under m_lock only while taken
    // The first failed write: the flusher's own until it has ended.
    std::string m_writeError;
    std::thread m_flusher;
};

// ---- The program's one trace, which CHidDevice records into.

namespace trace_detail {
extern std::atomic<ReportTrace*> g_activeTrace;
}

// The whole cost on the report path while no trace runs.
inline bool ReportTraceRunning() { return trace_detail::g_activeTrace.load() != nullptr; }

// A report on its way, for FinishWrite.
struct TraceTicket {
    ReportTrace* trace = nullptr;
    uint64_t offset = 0;
};

// Called by CHidDevice only while ReportTraceRunning(). An outbound report is recorded
// before its write starts, so that its answer can never come first in the file, and
// TraceWriteEnded must follow.
TraceTicket TraceOutbound(TraceBinding& binding, const TraceInterface& device,
                          const uint8_t* report, size_t length);
void TraceWriteEnded(const TraceTicket& ticket, bool written);
void TraceInbound(TraceBinding& binding, const TraceInterface& device, const uint8_t* report,
                  size_t length);

// Starts the program's trace into path; false with error set when the file cannot be
// written or a trace runs already.
bool StartReportTrace(const std::string& path, const std::string& program,
                      const std::string& version, std::string& error);
// Stops it, after any report being recorded, and closes the file. Empty, or why part of
// the trace was lost.
std::string StopReportTrace();

// Starts the trace at construction (when path is not empty) and stops it at destruction.
class ScopedReportTrace {
public:
    ScopedReportTrace(const std::string& path, const std::string& program,
                      const std::string& version);
    ~ScopedReportTrace();
    ScopedReportTrace(const ScopedReportTrace&) = delete;
    ScopedReportTrace& operator=(const ScopedReportTrace&) = delete;

    // False when a path was given and the trace could not be started.
    bool Ok() const { return m_error.empty(); }
    const std::string& Error() const { return m_error; }
    bool Running() const { return m_running; }
    // Stops it now: empty, or why part of the trace was lost.
    std::string Stop();

private:
    bool m_running = false;
    std::string m_error;
};

}  // namespace orvane
