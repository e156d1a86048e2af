#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/SingleInstanceLock.h"
#include "resources/VersionResource.h"

namespace orvane {

// What the application object reads as it starts, before any window: the language the
// user's locale picks, and the program's product name and version.
struct AppIdentity {
    int32_t language = -1;
    ProductVersionInfo version;
};
AppIdentity ReadAppIdentity();

// Keeps a second copy from starting: the single-instance lock, held. Null when it cannot
// be made, or when another copy holds it: then tellRunning shows the user that (text and
// caption, in the language), and after that the running copy is knocked, so that it shows
// itself where the user can see it.
using TellAlreadyRunning = std::function<void(const std::string& text, const std::string& caption)>;
std::unique_ptr<SingleInstanceLock> TakeSingleInstance(int32_t language,
                                                       const TellAlreadyRunning& tellRunning);

}  // namespace orvane
