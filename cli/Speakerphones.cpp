/*
 * Finds the connected speakerphones, puts them in order and words what the tool says about them.
 * Connected rescans until access is granted or the permission window runs out. The two orderings
 * share one ranking, with normal and update mode swapped between them. SpeakerphonePaths reduces
 * nodes to distinct physical paths, which NameTheChosen counts to decide whether a note is needed.
 */
#include "cli/Speakerphones.h"

#include <algorithm>

#include "cli/SystemAdvice.h"
#include "platform/Tick.h"
#include "workers/CDeviceWatcher.h"

namespace orvane::cli {

namespace {

// Rank 0 comes first; equal ranks keep the enumeration order.
std::vector<SpeakerphoneNode> Ordered(std::vector<SpeakerphoneNode> nodes, int normalRank,
                                      int updateRank) {
    auto rank = [&](const SpeakerphoneNode& n) {
        // Tested before the mode, so a refused node goes last in both orders whatever mode it
        // carries.
        if (n.NoPermission()) return 2;
        return n.mode == DEVICE_MODE_NORMAL ? normalRank : updateRank;
    };
    std::stable_sort(
        nodes.begin(), nodes.end(),
        [&](const SpeakerphoneNode& a, const SpeakerphoneNode& b) { return rank(a) < rank(b); });
    return nodes;
}

}  // namespace

std::vector<std::string> SpeakerphonePaths(const std::vector<SpeakerphoneNode>& nodes) {
    std::vector<std::string> paths;
    for (const SpeakerphoneNode& n : nodes) {
        // Nodes sharing a path become one entry; nodes without a path cannot be matched to each
        // other, so each of them is kept.
        if (n.path.empty() || std::find(paths.begin(), paths.end(), n.path) == paths.end()) {
            paths.push_back(n.path);
        }
    }
    return paths;
}

std::vector<SpeakerphoneNode> OrderedForList(std::vector<SpeakerphoneNode> nodes) {
    return Ordered(std::move(nodes), 0, 1);
}

std::vector<SpeakerphoneNode> OrderedForUpdate(std::vector<SpeakerphoneNode> nodes) {
    return Ordered(std::move(nodes), 1, 0);
}

const char* ModeName(int32_t mode) {
    switch (mode) {
        case DEVICE_MODE_NORMAL:
            return "normal";
        case DEVICE_MODE_UPDATE:
            return "update";
        default:
            return "absent";
    }
}

const char* ModeName(const DeviceProbe& p) {
    return p.NoPermission() ? "no-permission" : ModeName(p.mode);
}

const char* ModeName(const SpeakerphoneNode& n) {
    return n.NoPermission() ? "no-permission" : ModeName(n.mode);
}

std::string ShownPath(const std::string& path) { return path.empty() ? "(no path)" : path; }

std::string AbsenceText(bool noPermission, const std::string& device) {
    // A refusal wins over a given device: the speakerphone is there, so saying there is none at
    // that path would mislead.
    if (noPermission) {
        return std::string("The speakerphone is connected, but this user may not open it. ") +
               NoPermissionAdvice();
    }
    if (!device.empty()) {
        return "No ORVANE-12 speakerphone at " + device +
               ". orvane12-cli list shows the connected ones.";
    }
    return "No ORVANE-12 speakerphone found. Check that it is connected by USB.";
}

std::string BusyText(const std::string& path, const DeviceLockHolder& holder) {
    const bool named = holder.pid != 0 || !holder.program.empty();
    return std::string("The speakerphone") + (path.empty() ? "" : " at " + path) +
           " is in use by another program" + (named ? " (" + holder.Describe() + ")" : "") +
           ". Try again when it has finished.";
}

nlohmann::json HolderJson(const DeviceLockHolder& holder) {
    return {
        {"pid", holder.pid != 0 ? nlohmann::json(holder.pid) : nlohmann::json()},
        {"program", holder.program.empty() ? nlohmann::json() : nlohmann::json(holder.program)}};
}

void WarnAboutLock(const std::string& lockError, const std::string& lockLimit) {
    // At most one note goes out: a lock that could not be taken outweighs one with limits, and two
    // empty texts print nothing.
    if (!lockError.empty()) {
        Output::Note(
            "Another program could talk to the speakerphone at the same time: its lock "
            "cannot be taken (" +
            lockError + ").");
    } else if (!lockLimit.empty()) {
        Output::Note(lockLimit);
    }
}

void ExplainAbsence(const Output& out, const DeviceProbe& p, const std::string& device) {
    out.Note(AbsenceText(p.NoPermission(), device));
}

std::vector<SpeakerphoneNode> Connected(const std::string& device, AccessWait wait) {
    // waited adds up the sleeps, not the time the scans take: with 100 ms steps and a 2 s window,
    // scans start after 0, 100 and so on up to 2000 ms of sleep, 21 at most.
    for (uint32_t waited = 0;; waited += PERMISSION_RETRY_MS) {
        // With a device, the others are not even opened.
        std::vector<SpeakerphoneNode> nodes = ScanSpeakerphones(device);
        // An empty list ends the wait at once in either case; NothingUsable goes on only while
        // there are nodes but the choice among them is absent.
        const bool waiting =
            wait == AccessWait::AnyRefused
                ? std::any_of(nodes.begin(), nodes.end(),
                              [](const SpeakerphoneNode& n) { return n.NoPermission(); })
                : !nodes.empty() && ChooseSpeakerphone(nodes).mode == DEVICE_MODE_ABSENT;
        if (!waiting || waited >= PERMISSION_WINDOW_MS) return nodes;
        SleepMs(PERMISSION_RETRY_MS);
    }
}

void NameTheChosen(const std::vector<SpeakerphoneNode>& nodes, const DeviceProbe& chosen) {
    const std::vector<std::string> paths = SpeakerphonePaths(nodes);
    // Counts paths, not nodes: one speakerphone seen as two nodes on the same path needs no note.
    if (paths.size() < 2) return;
    Output::Note(std::to_string(paths.size()) + " speakerphones are connected; using the one at " +
                 ShownPath(chosen.path) + ". Choose another with --device PATH.");
}

}  // namespace orvane::cli
