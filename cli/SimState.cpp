/*
 * Loads and stores version texts as a small text file with one KIND=TEXT line per slot. Reading
 * takes the file into a bounded buffer, then splits it into lines and checks each one before its
 * version lands in the caller's array. Writing puts out a comment line, which the reader skips,
 * and then a line for each slot. Both report failure by returning false with a sentence in error.
 */
#include "cli/SimState.h"

#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <sstream>

#include "firmware/FirmFile.h"
#include "platform/Files.h"

namespace orvane::cli {

namespace {

// More than five lines of version texts ever take.
constexpr size_t MAX_STATE_BYTES = 4096;
// What the device's version query carries at most.
constexpr size_t MAX_VERSION_TEXT = 16;

int SlotOfKind(const std::string& name) {
    for (int slot = 0; slot < FIRM_SLOT_COUNT; ++slot) {
        if (name == FirmKindName(slot)) return slot;
    }
    return -1;
}

// Empty text passes, so "UAMC=" is a valid line; a space or a control character does not.
bool FitsVersionText(const std::string& text) {
    if (text.size() > MAX_VERSION_TEXT) return false;
    for (char c : text) {
        if (c < 0x21 || c > 0x7E) return false;
    }
    return true;
}

}  // namespace

bool ReadSimState(const std::string& path, std::array<std::string, 5>& versions,
                  std::string& error) {
    std::error_code ignored;
    // Looks at the entry itself, not at a link's target: a dangling link counts as present and
    // goes on to the open.
    if (std::filesystem::symlink_status(std::filesystem::u8path(path), ignored).type() ==
        std::filesystem::file_type::not_found) {
        return true;
    }
    int fd = -1;
    uint64_t size = 0;
    if (OpenRegularFileForReading(path, fd, size) != RegularFileOpen::Opened) {
        error = path + " cannot be read as a file";
        return false;
    }
    // One byte over the limit, so that a file too large shows as 4097 bytes read instead of being
    // cut silently.
    std::string text(MAX_STATE_BYTES + 1, '\0');
    size_t read = 0;
    while (read < text.size()) {
        const auto n = ::read(fd, text.data() + read, static_cast<unsigned>(text.size() - read));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        read += static_cast<size_t>(n);
    }
    ::close(fd);
    if (read > MAX_STATE_BYTES) {
        error = path + " is too large for the versions of a speakerphone";
        return false;
    }
    text.resize(read);
    std::istringstream lines(text);
    std::string line;
    for (int number = 1; std::getline(lines, line); ++number) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line[0] == '#') continue;
        const size_t equals = line.find('=');
        // Without '=' equals is npos and the whole line is taken as the kind, hence the separate
        // test for npos below.
        const int slot = SlotOfKind(line.substr(0, equals));
        const std::string version = equals == std::string::npos ? "" : line.substr(equals + 1);
        if (slot < 0 || equals == std::string::npos || !FitsVersionText(version)) {
            error = path + ", line " + std::to_string(number) +
                    ": not KIND=VERSION with a component kind and a version text of up to 16 "
                    "characters";
            return false;
        }
        // A kind given twice keeps its last version. Lines before a bad one have already been
        // stored when false is returned.
        versions[slot] = version;
    }
    return true;
}

bool WriteSimState(const std::string& path, const std::array<std::string, 5>& versions,
                   std::string& error) {
    const int fd = OpenFileOfOwnForWriting(path, error);
    if (fd < 0) return false;
    std::string text =
        "# The versions the simulated speakerphone runs (orvane12-cli --sim-state)\n";
    for (int slot = 0; slot < FIRM_SLOT_COUNT; ++slot) {
        text += std::string(FirmKindName(slot)) + "=" + versions[slot] + "\n";
    }
    size_t written = 0;
    while (written < text.size()) {
        const auto n =
            ::write(fd, text.data() + written, static_cast<unsigned>(text.size() - written));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        written += static_cast<size_t>(n);
    }
    // A write error may surface only at close, so its result counts too.
    const bool closed = ::close(fd) == 0;
    if (written < text.size() || !closed) {
        error = path + ": cannot be written";
        return false;
    }
    return true;
}

}  // namespace orvane::cli
