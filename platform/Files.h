#pragma once
#include <string>

namespace orvane {

// Creates the file at path (UTF-8), or empties it, for writing bytes exactly as they are
// (no line-end translation); returns a descriptor for write() and close(), or -1 with
// errno set. Not inherited by programs this one starts.
int OpenForWriting(const std::string& path);

}  // namespace orvane
