// Which speakerphones an update goes to: the one chosen with --device, the only one
// connected, or with --all each of them in turn.
#include <algorithm>

#include "cli/Commands.h"
#include "cli/Speakerphones.h"
#include "cli/UpdateRun.h"
#include "workers/DeviceProbe.h"

namespace orvane::cli {

namespace {

int RunUpdateAll(const Output& out, const UpdateOptions& options) {
    const std::vector<std::string> paths = SpeakerphonePaths(OrderedForUpdate(ScanSpeakerphones()));
    if (paths.empty()) {
        out.Emit({{"devices", nlohmann::json::array()}});
        Output::Note(AbsenceText(false, {}));
        return EXIT_ABSENT;
    }
    nlohmann::json devices = nlohmann::json::array();
    int exitCode = EXIT_OK;
    size_t taken = 0;
    while (taken < paths.size()) {
        const std::string& path = paths[taken++];
        const DeviceUpdate update = UpdateDevice(out, options, path, ShownPath(path) + ": ");
        const nlohmann::json& j = update.json;
        nlohmann::json device = {
            {"path", path},
            {"result", j.value("result", nlohmann::json())},
            {"name", j.value("name", "")},
            {"updated", j.value("updated", false)},
            // Left alone because it runs the image's firmware: that is verified too.
            {"verified",
             j.value("verified", j.value("name", "") == "ok" && !j.value("updated", false))}};
        if (j.value("interrupted", false)) device["interrupted"] = true;
        devices.push_back(device);
        exitCode = std::max(exitCode, update.exitCode);
        // Asked to stop: the others wait for another run.
        if (StopAsked(options)) break;
    }
    if (taken < paths.size()) {
        std::string left;
        for (size_t i = taken; i < paths.size(); ++i) left += "\n  " + ShownPath(paths[i]);
        Output::Note("Stopped as asked; not started:" + left);
        exitCode = std::max(exitCode, StopExitCode(options));
    }
    out.Emit({{"devices", devices}});
    return exitCode;
}

}  // namespace

int RunUpdate(const Output& out, const UpdateOptions& options) {
    if (options.all) return RunUpdateAll(out, options);
    if (options.device.empty()) {
        // Which of several to write is for the user to say; nothing is sent before that.
        const std::vector<std::string> paths = SpeakerphonePaths(ScanSpeakerphones());
        if (paths.size() > 1) {
            out.Emit({{"result", nullptr}, {"name", "several-devices"}, {"paths", paths}});
            std::string list;
            for (const std::string& path : paths) list += "\n  " + ShownPath(path);
            Output::Note(std::to_string(paths.size()) +
                         " speakerphones are connected. Choose one with --device PATH, or "
                         "update them all with update --all:" +
                         list);
            return EXIT_BAD_ARGUMENTS;
        }
    }
    const DeviceUpdate update = UpdateDevice(out, options, options.device, "");
    out.Emit(update.json);
    return update.exitCode;
}

}  // namespace orvane::cli
