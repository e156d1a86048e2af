// A stand-in for systemd-logind on a private bus: owns org.freedesktop.login1, answers
// Manager.Inhibit with one end of a pipe, and notices when every copy of that end is
// closed (the lock released). Each event is one line in the log file:
//   inhibit what=W who=O why=Y mode=M
//   released
// and "ready" once the name is owned.
//
// usage: orvane12-fake-logind BUS-ADDRESS LOG-FILE
#include <fcntl.h>
#include <sys/epoll.h>
#include <systemd/sd-bus.h>
#include <systemd/sd-event.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

int g_log = -1;

void Log(const std::string& line) {
    const std::string text = line + "\n";
    // One write per line with O_APPEND: a reader never sees half a line.
    (void)!write(g_log, text.data(), text.size());
}

int OnLockClosed(sd_event_source* source, int fd, uint32_t, void*) {
    Log("released");
    sd_event_source_set_enabled(source, SD_EVENT_OFF);
    sd_event_source_unref(source);
    close(fd);
    return 0;
}

int Inhibit(sd_bus_message* call, void*, sd_bus_error* error) {
    const char* what = nullptr;
    const char* who = nullptr;
    const char* why = nullptr;
    const char* mode = nullptr;
    int r = sd_bus_message_read(call, "ssss", &what, &who, &why, &mode);
    if (r < 0) return r;
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) < 0) return sd_bus_error_set_errno(error, errno);
    Log(std::string("inhibit what=") + what + " who=" + who + " why=" + why + " mode=" + mode);
    // The read end sees a hang-up once the caller and everyone else closed the write end.
    sd_event_source* source = nullptr;
    r = sd_event_add_io(sd_bus_get_event(sd_bus_message_get_bus(call)), &source, ends[0], EPOLLIN,
                        OnLockClosed, nullptr);
    if (r < 0) return r;
    r = sd_bus_reply_method_return(call, "h", ends[1]);
    close(ends[1]);  // the reply carried its own copy
    return r;
}

const sd_bus_vtable MANAGER_VTABLE[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_METHOD("Inhibit", "ssss", "h", Inhibit, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_VTABLE_END,
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s BUS-ADDRESS LOG-FILE\n", argv[0]);
        return 2;
    }
    g_log = open(argv[2], O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (g_log < 0) return 1;

    sd_bus* bus = nullptr;
    sd_event* event = nullptr;
    int r = sd_bus_new(&bus);
    if (r >= 0) r = sd_bus_set_address(bus, argv[1]);
    if (r >= 0) r = sd_bus_set_bus_client(bus, 1);
    if (r >= 0) r = sd_bus_start(bus);
    if (r >= 0) r = sd_event_default(&event);
    if (r >= 0) r = sd_bus_attach_event(bus, event, 0);
    if (r >= 0) {
        r = sd_bus_add_object_vtable(bus, nullptr, "/org/freedesktop/login1",
                                     "org.freedesktop.login1.Manager", MANAGER_VTABLE, nullptr);
    }
    if (r >= 0) r = sd_bus_request_name(bus, "org.freedesktop.login1", 0);
    if (r < 0) {
        std::fprintf(stderr, "fake logind: %s\n", std::strerror(-r));
        return 1;
    }
    Log("ready");
    // Runs until the test ends it with a signal.
    return sd_event_loop(event) < 0 ? 1 : 0;
}
