/*
 * Takes a sleep inhibitor lock from logind over D-Bus and holds it as a file descriptor. Acquire
 * opens a bus connection, calls Inhibit and copies the descriptor out of the reply into m_fd.
 * Connection and reply are freed on return, so that copy alone carries the lock until Release,
 * which the destructor also runs, closes it. A failed Acquire returns false and leaves the reason
 * in m_error.
 */
#include "platform/SleepInhibitor.h"

#include <fcntl.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

namespace orvane {

namespace {

// logind answers at once; a bus that does not answer must not hold up the update.
constexpr uint64_t INHIBIT_CALL_TIMEOUT_US = 5'000'000;

struct BusDeleter {
    void operator()(sd_bus* bus) const { sd_bus_flush_close_unref(bus); }
    void operator()(sd_bus_message* message) const { sd_bus_message_unref(message); }
};
template <typename T>
using BusPtr = std::unique_ptr<T, BusDeleter>;

// Takes an error as sd-bus returns it, below zero: -2 gives the text of errno 2.
std::string ErrnoText(int negativeErrno) {
    char buffer[128] = {};
    // The GNU strerror_r gives its text back, in buffer or a static string.
    return strerror_r(-negativeErrno, buffer, sizeof buffer);
}

// Returns a negative errno on failure; on success the caller owns *bus.
int OpenBus(const std::string& address, sd_bus** bus) {
    if (address.empty()) return sd_bus_open_system(bus);
    sd_bus* created = nullptr;
    int r = sd_bus_new(&created);
    if (r < 0) return r;
    BusPtr<sd_bus> owner(created);
    // Address and client mode must be set before the start; client mode makes the connection say
    // Hello, which a message bus requires first.
    if ((r = sd_bus_set_address(created, address.c_str())) < 0 ||
        (r = sd_bus_set_bus_client(created, 1)) < 0 || (r = sd_bus_start(created)) < 0) {
        return r;
    }
    *bus = owner.release();
    return 0;
}

}  // namespace

SleepInhibitor::SleepInhibitor(std::string busAddress) : m_busAddress(std::move(busAddress)) {}

SleepInhibitor::~SleepInhibitor() { Release(); }

bool SleepInhibitor::Acquire() {
    if (IsHeld()) return true;
    m_error.clear();

    sd_bus* opened = nullptr;
    int r = OpenBus(m_busAddress, &opened);
    if (r < 0) {
        m_error = "no system bus (" + ErrnoText(r) + ")";
        return false;
    }
    BusPtr<sd_bus> bus(opened);
    sd_bus_set_method_call_timeout(bus.get(), INHIBIT_CALL_TIMEOUT_US);

    sd_bus_error error = SD_BUS_ERROR_NULL;
    sd_bus_message* answer = nullptr;
    r = sd_bus_call_method(bus.get(), "org.freedesktop.login1", "/org/freedesktop/login1",
                           "org.freedesktop.login1.Manager", "Inhibit", &error, &answer, "ssss",
                           INHIBIT_WHAT, INHIBIT_WHO, INHIBIT_WHY, INHIBIT_MODE);
    // Owned before r is checked, so each return below frees it.
    BusPtr<sd_bus_message> reply(answer);
    if (r < 0) {
        // The text is copied before sd_bus_error_free releases it.
        m_error = "logind refused or is not running (" +
                  std::string(error.message ? error.message : ErrnoText(r)) + ")";
        sd_bus_error_free(&error);
        return false;
    }
    int fd = -1;
    r = sd_bus_message_read(reply.get(), "h", &fd);
    if (r < 0) {
        m_error = "logind answered without a lock (" + ErrnoText(r) + ")";
        return false;
    }
    // The descriptor belongs to the message; the lock lives as long as our own copy.
    m_fd = fcntl(fd, F_DUPFD_CLOEXEC, 3);
    if (m_fd < 0) {
        // errno is positive, so it is negated to suit ErrnoText.
        m_error = "the lock could not be kept (" + ErrnoText(-errno) + ")";
        return false;
    }
    return true;
}

void SleepInhibitor::Release() {
    if (m_fd >= 0) close(m_fd);
    m_fd = -1;
}

}  // namespace orvane
