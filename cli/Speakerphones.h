#pragma once
#include <string>
#include <vector>

#include "workers/DeviceProbe.h"

namespace orvane::cli {

// The physical paths of the speakerphones among the nodes, each once, in the nodes'
// order; one that names no path counts by itself, as "".
std::vector<std::string> SpeakerphonePaths(const std::vector<SpeakerphoneNode>& nodes);

// The order in which list shows them: the first is the one the window and the other
// subcommands take (normal mode, then update mode, then those this user may not open),
// each kind in enumeration order.
std::vector<SpeakerphoneNode> OrderedForList(std::vector<SpeakerphoneNode> nodes);

// The order in which update --all takes them: those in update mode first (they are stuck
// and need it most), then those in normal mode, then those this user may not open.
std::vector<SpeakerphoneNode> OrderedForUpdate(std::vector<SpeakerphoneNode> nodes);

}  // namespace orvane::cli
