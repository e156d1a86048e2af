#pragma once
// A journal socket of a test's own: the datagrams that the programs send in the journal's
// native protocol, taken apart by the test's own reading of that protocol. Programs are
// sent there with ORVANE12_JOURNAL_SOCKET; the machine's journal never sees them.
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace orvane::test {

using JournalEntry = std::map<std::string, std::string>;

// One datagram: fields "NAME=value\n", or "NAME\n", the value's length as 64 bits
// little-endian, the value and "\n". False when it does not follow the protocol.
inline bool ParseJournalDatagram(const std::string& datagram, JournalEntry& entry) {
    size_t at = 0;
    while (at < datagram.size()) {
        const size_t end = datagram.find('\n', at);
        if (end == std::string::npos) return false;
        const std::string line = datagram.substr(at, end - at);
        const size_t equals = line.find('=');
        if (equals != std::string::npos) {
            entry[line.substr(0, equals)] = line.substr(equals + 1);
            at = end + 1;
            continue;
        }
        if (end + 1 + 8 > datagram.size()) return false;
        uint64_t length = 0;
        for (int i = 7; i >= 0; --i) {
            length = (length << 8) | static_cast<unsigned char>(datagram[end + 1 + i]);
        }
        const size_t value = end + 1 + 8;
        if (length > datagram.size() - value || value + length >= datagram.size() ||
            datagram[value + length] != '\n') {
            return false;
        }
        entry[line] = datagram.substr(value, length);
        at = value + length + 1;
    }
    return true;
}

class TestJournal {
public:
    TestJournal() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "orvane12-journal-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) return;
        m_dir = pattern;
        m_socketPath = m_dir + "/socket";
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        if (m_socketPath.size() >= sizeof address.sun_path) return;
        std::memcpy(address.sun_path, m_socketPath.data(), m_socketPath.size());
        m_fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        if (m_fd >= 0 &&
            bind(m_fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
            close(m_fd);
            m_fd = -1;
        }
    }
    ~TestJournal() {
        if (m_fd >= 0) close(m_fd);
        std::error_code ignored;
        if (!m_dir.empty()) std::filesystem::remove_all(m_dir, ignored);
    }
    TestJournal(const TestJournal&) = delete;
    TestJournal& operator=(const TestJournal&) = delete;

    bool Ok() const { return m_fd >= 0; }
    const std::string& SocketPath() const { return m_socketPath; }

    // The datagrams received since the last call, in order. A program writes its record
    // before it goes on, so once it has ended (or returned) they are all here; timeout
    // only bounds how long a broken test waits for the first.
    std::vector<std::string> TakeDatagrams(
        std::chrono::milliseconds timeout = std::chrono::milliseconds(0)) {
        std::vector<std::string> datagrams;
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            std::string datagram(65536, '\0');
            const ssize_t n = recv(m_fd, datagram.data(), datagram.size(), MSG_DONTWAIT);
            if (n >= 0) {
                datagram.resize(static_cast<size_t>(n));
                datagrams.push_back(datagram);
                continue;
            }
            if (!datagrams.empty() || std::chrono::steady_clock::now() >= deadline) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return datagrams;
    }
    // The same, taken apart.
    std::vector<JournalEntry> Take(
        std::chrono::milliseconds timeout = std::chrono::milliseconds(0)) {
        std::vector<JournalEntry> entries;
        for (const std::string& datagram : TakeDatagrams(timeout)) {
            JournalEntry entry;
            if (ParseJournalDatagram(datagram, entry)) {
                entries.push_back(entry);
            } else {
                ++m_malformed;
            }
        }
        return entries;
    }
    // Datagrams that did not follow the protocol.
    size_t Malformed() const { return m_malformed; }

private:
    std::string m_dir;
    std::string m_socketPath;
    int m_fd = -1;
    size_t m_malformed = 0;
};

}  // namespace orvane::test
