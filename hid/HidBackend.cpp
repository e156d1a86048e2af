#include "hid/HidBackend.h"

#include <atomic>

#include "hid/hidraw/HidrawBackend.h"

namespace orvane {

namespace {
std::atomic<HidBackend*> g_backend{nullptr};
}

void SelectHidBackend(HidBackend* backend) { g_backend.store(backend); }

HidBackend& CurrentHidBackend() {
    HidBackend* backend = g_backend.load();
    return backend ? *backend : HidrawBackendInstance();
}

}  // namespace orvane
