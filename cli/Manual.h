#pragma once
#include <string_view>

namespace orvane::cli {

// The tool's manual as plain text, shown by --help where the system has no manual pages
// (Windows); empty where `man orvane12-cli` has it (Linux).
std::string_view ManualText();

}  // namespace orvane::cli
