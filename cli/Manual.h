#pragma once
#include <string_view>

#include "cli/ManualData.h"  // written by orvane12-mangen from cli/orvane12-cli.manual

namespace orvane::cli {

// The tool's manual as plain text, shown by --help where the system has no manual pages
// (Windows); empty where `man orvane12-cli` has it (Linux).
std::string_view ManualText();

// The --help line of an option or subcommand ("--json", "-v,--verbose", "update") or of an
// entry's argument ("image FILE"), as the manual gives it. A name the manual gives no line
// does not compile.
consteval std::string_view HelpLine(std::string_view name) {
    for (const ManualSummary& summary : MANUAL_SUMMARIES) {
        if (summary.name == name) {
            return summary.text;
        }
    }
    throw "the manual has no @summary or @arg for this name";
}

}  // namespace orvane::cli
