#pragma once
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace orvane {

// The environment variable that sends the journal's records to another socket than
// journald's (tests own one). Honoured only where the program runs with its user's own
// rights; otherwise it is as if it were not set.
inline constexpr const char* JOURNAL_SOCKET_VARIABLE = "ORVANE12_JOURNAL_SOCKET";
// journald's socket for the native protocol.
inline constexpr const char* JOURNAL_SOCKET_PATH = "/run/systemd/journal/socket";
// The source the records are written under in the Windows Application log; the installers
// register it with the programs' message table.
inline constexpr const wchar_t* EVENT_LOG_SOURCE = L"ORVANE-12 FW-Updater";

// One record of the system's log, where IT looks first.
struct SystemLogRecord {
    enum class Kind { Information, Warning, Error };
    Kind kind = Kind::Information;
    // Windows: the event's ID, the number of its message in the programs' message table.
    uint16_t eventId = 0;
    // The journal's MESSAGE_ID: 32 lower-case hexadecimal digits.
    std::string messageId;
    // One line in English: the journal's MESSAGE (Windows renders its message table's
    // text from the fields instead).
    std::string message;
    // The program that writes it: the journal's SYSLOG_IDENTIFIER.
    std::string program;
    // The journal's fields (upper-case names), in the order of the message's insertion
    // strings %1, %2, ... on Windows.
    std::vector<std::pair<std::string, std::string>> fields;
};

class SystemLog {
public:
    virtual ~SystemLog() = default;
    // Writes the record at once; false when the system's log did not take it (no journal
    // here, no event log). Nobody waits on it, and a record not taken is not tried again.
    virtual bool Write(const SystemLogRecord& record) = 0;
};

// The system's own log: the journal through its native protocol (Linux), or the Application
// event log under EVENT_LOG_SOURCE (Windows). Keeps no state: any thread may write.
SystemLog& TheSystemLog();

// This program's name, as its records name it ("orvane12-cli").
std::string ThisProgramName();

}  // namespace orvane
