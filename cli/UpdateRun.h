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
// for people and notes start with prefix; the JSON is left to the caller.
DeviceUpdate UpdateDevice(const Output& out, const UpdateOptions& options, const std::string& path,
                          const std::string& prefix);

}  // namespace orvane::cli
