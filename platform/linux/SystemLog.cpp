// The journal, through its native protocol: one datagram per record on journald's socket,
// each field "NAME=value\n", or where the value holds a line end, "NAME\n", its length as
// 64 bits little-endian, the value and "\n".
#include "platform/SystemLog.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace orvane {

namespace {

void AppendField(std::string& datagram, const std::string& name, const std::string& value) {
    if (value.find('\n') == std::string::npos) {
        datagram += name + "=" + value + "\n";
        return;
    }
    datagram += name + "\n";
    uint64_t length = value.size();
    for (int i = 0; i < 8; ++i) {
        datagram.push_back(static_cast<char>(length & 0xFF));
        length >>= 8;
    }
    datagram += value + "\n";
}

const char* Priority(SystemLogRecord::Kind kind) {
    switch (kind) {
        case SystemLogRecord::Kind::Error:
            return "3";
        case SystemLogRecord::Kind::Warning:
            return "4";
        case SystemLogRecord::Kind::Information:
            break;
    }
    return "6";
}

class Journal : public SystemLog {
public:
    bool Write(const SystemLogRecord& record) override {
        std::string datagram;
        AppendField(datagram, "MESSAGE", record.message);
        AppendField(datagram, "MESSAGE_ID", record.messageId);
        AppendField(datagram, "PRIORITY", Priority(record.kind));
        AppendField(datagram, "SYSLOG_IDENTIFIER", record.program);
        for (const auto& [name, value] : record.fields) AppendField(datagram, name, value);

        // secure_getenv: journald's socket whenever the program runs with rights that are
        // not its user's own (set-user-ID and the like). Read at each record: a test sets
        // it, the program never does.
        // NOLINTNEXTLINE(concurrency-mt-unsafe)
        const char* named = secure_getenv(JOURNAL_SOCKET_VARIABLE);
        const std::string path = named != nullptr && *named != '\0' ? named : JOURNAL_SOCKET_PATH;
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        if (path.size() >= sizeof address.sun_path) return false;
        std::memcpy(address.sun_path, path.data(), path.size());

        const int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        if (fd < 0) return false;
        ssize_t sent;
        do {
            sent = sendto(fd, datagram.data(), datagram.size(), MSG_NOSIGNAL,
                          reinterpret_cast<const sockaddr*>(&address), sizeof address);
        } while (sent < 0 && errno == EINTR);
        close(fd);
        // No journald here (a container, a system without systemd): nothing is written.
        return sent == static_cast<ssize_t>(datagram.size());
    }
};

}  // namespace

SystemLog& TheSystemLog() {
    static Journal journal;
    return journal;
}

std::string ThisProgramName() { return program_invocation_short_name; }

}  // namespace orvane
