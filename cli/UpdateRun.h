#pragma once
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "cli/CliOutput.h"
#include "cli/Commands.h"

namespace orvane {
class UpdateSession;
}

namespace orvane::cli {

// How the update of one speakerphone ended.
struct DeviceUpdate {
    int exitCode = EXIT_OK;
    // result, name, updated; verified and versions where they apply.
    nlohmann::json json;
};

// How a run ended for a speakerphone before anything was sent to change it, and why, in a
// sentence.
struct DeviceRefusal {
    DeviceUpdate ended;
    std::string why;
};

// What an update and a check do first: the image (the built-in one, or options.imageFile),
// the watcher's first report, and the speakerphone at path (empty: the one the watcher finds)
// opened under its lock, its versions read. Nothing when it is open, else how the run ends
// for it (no image, absent, no permission, another program holds it), with nothing sent to
// it beyond the version reads.
std::optional<DeviceRefusal> ApproachDevice(UpdateSession& session, const UpdateOptions& options,
                                            const std::string& path);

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
