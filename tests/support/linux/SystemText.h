#pragma once
// The system's own words that the programs pass on, as this system says them.
#include <string>

namespace orvane::test {

// Why a file cannot be made in a folder that does not exist.
inline std::string MissingFolderText() { return "No such file or directory"; }

}  // namespace orvane::test
