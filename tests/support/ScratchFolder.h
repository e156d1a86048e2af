#pragma once
// A folder of a test's own under the system's temporary folder, removed with everything in
// it when the object goes; files written into it byte for byte.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#ifdef _WIN32
#include <process.h>
#define ORVANE12_SCRATCH_PID _getpid()
#else
#include <unistd.h>
#define ORVANE12_SCRATCH_PID getpid()
#endif

namespace orvane::testing_support {

class ScratchFolder {
public:
    explicit ScratchFolder(const std::string& name)
        : m_path(std::filesystem::temp_directory_path() /
                 (name + "-" + std::to_string(ORVANE12_SCRATCH_PID))) {
        std::filesystem::create_directories(m_path);
    }
    ~ScratchFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    const std::filesystem::path& Path() const { return m_path; }

    // Writes bytes to the file name in the folder; its path.
    std::string Write(const std::string& name, const std::vector<uint8_t>& bytes) const {
        const auto path = (m_path / name).string();
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
        return path;
    }

private:
    std::filesystem::path m_path;
};

}  // namespace orvane::testing_support

#undef ORVANE12_SCRATCH_PID
