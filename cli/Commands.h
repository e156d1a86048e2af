#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include "cli/CliOutput.h"

namespace orvane {
struct ComponentFinding;
}

namespace orvane::cli {

class Interruption;

struct UpdateOptions {
    std::string imageFile;  // empty: the embedded image
    bool force = false;
    bool verify = true;
    bool testTimings = false;              // shortened waits, only against the simulated device
    bool longReturnWait = false;           // with them, the product's wait for the return
    bool verbose = false;                  // phases and device modes on standard error (--verbose)
    Interruption* interruption = nullptr;  // how signals are taken; none in-process
    std::string device;                    // --device: the physical path of the one to update
    bool all = false;                      // --all: every connected speakerphone in turn
};

// One component of an image as the tool reports it.
nlohmann::json ComponentJson(const ComponentFinding& component);

// --device: the speakerphone at this physical path; empty: the first (list: all).
int RunList(const Output& out, const std::string& device);
int RunVersions(const Output& out, const std::string& device);
int RunImage(const Output& out, const std::string& file);
// The commands whose --data is sent: "118, 122 and 164".
std::string CommandsTakingData();
int RunCommand(const Output& out, const std::string& device, int32_t number,
               const std::string& paramsHex, const std::string& dataHex);
int RunUpdate(const Output& out, const UpdateOptions& options);
// What update --all would do to each connected speakerphone (options.device: that one),
// found by reading its versions and nothing else.
int RunCheck(const Output& out, const UpdateOptions& options);

}  // namespace orvane::cli
