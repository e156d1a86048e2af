#pragma once
#include <nlohmann/json.hpp>
#include <string>

#include "cli/CliOutput.h"
#include "cli/Commands.h"

namespace orvane::cli {

// How the update of one speakerphone ended.
struct DeviceUpdate {
    int exitCode = EXIT_OK;
    // result, name, updated; verified and versions where they apply.
    nlohmann::json json;
};

// One whole update of the speakerphone at path (empty: the one the watcher finds). Lines
// for people and notes start with prefix; the JSON is left to the caller. A signal that
// asked the tool to stop leaves it with "interrupted" in the JSON and the signal's exit
// code: before its update began (nothing written to it), during it (a second signal), or
// after it (not verified).
DeviceUpdate UpdateDevice(const Output& out, const UpdateOptions& options, const std::string& path,
                          const std::string& prefix);

// Whether a SIGINT or SIGTERM since the first update began asked the tool to stop, and
// the exit code it then ends with.
bool StopAsked(const UpdateOptions& options);
int StopExitCode(const UpdateOptions& options);

}  // namespace orvane::cli
