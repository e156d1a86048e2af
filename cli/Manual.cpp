/*
 * Hands out the generated manual text as a view, without copying it.
 */
#include "cli/Manual.h"

namespace orvane::cli {

std::string_view ManualText() { return MANUAL_TEXT; }

}  // namespace orvane::cli
