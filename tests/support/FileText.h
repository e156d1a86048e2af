#pragma once
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace orvane::test {

// The whole of a file as it is now; empty when it cannot be read.
inline std::string FileText(const std::filesystem::path& path) {
    std::ostringstream read;
    read << std::ifstream(path, std::ios::binary).rdbuf();
    return read.str();
}

}  // namespace orvane::test
