/*
 * Reduces an interface's location to its physical path and holds the process-wide choice of HID
 * backend, with the system's own as the fallback.
 */
#include "hid/HidBackend.h"

#include <atomic>

namespace orvane {

namespace {
std::atomic<HidBackend*> g_backend{nullptr};
}

std::string PhysicalPath(std::string_view location) {
    const size_t slash = location.rfind('/');
    if (slash != std::string_view::npos) {
        const std::string_view tail = location.substr(slash + 1);
        constexpr std::string_view INPUT_SUFFIX = "input";
        // At least one digit and nothing else must follow the word, so "x/input" and "x/input0a"
        // come back whole.
        const bool numbered =
            tail.size() > INPUT_SUFFIX.size() && tail.starts_with(INPUT_SUFFIX) &&
            tail.find_first_not_of("0123456789", INPUT_SUFFIX.size()) == std::string_view::npos;
        if (numbered) return std::string(location.substr(0, slash));
    }
    return std::string(location);
}

void SelectHidBackend(HidBackend* backend) { g_backend.store(backend); }

HidBackend& CurrentHidBackend() {
    HidBackend* backend = g_backend.load();
    return backend ? *backend : SystemHidBackend();
}

}  // namespace orvane
