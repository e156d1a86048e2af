#pragma once
#include <array>
#include <string>

namespace orvane::cli {

// --sim-state: the file in which the simulated speakerphone keeps the version texts it runs
// from one run of the tool to the next, one line "KIND=TEXT" per component slot
// ("UAMC=1.04"), as the device reports them.

// Reads the file into versions; a file that is not there leaves them as they are (the first
// run). False, with why in error, when it cannot be read or a line does not fit.
bool ReadSimState(const std::string& path, std::array<std::string, 5>& versions,
                  std::string& error);
// Writes versions into the file, under the rules of a trace file (OpenFileOfOwnForWriting).
bool WriteSimState(const std::string& path, const std::array<std::string, 5>& versions,
                   std::string& error);

}  // namespace orvane::cli
