#include "cli/Speakerphones.h"

#include <algorithm>

#include "workers/CDeviceWatcher.h"

namespace orvane::cli {

namespace {

// Rank 0 comes first; equal ranks keep the enumeration order.
std::vector<SpeakerphoneNode> Ordered(std::vector<SpeakerphoneNode> nodes, int normalRank,
                                      int updateRank) {
    auto rank = [&](const SpeakerphoneNode& n) {
        if (n.openError != 0) return 2;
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

}  // namespace orvane::cli
