#pragma once
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace orvane::cli {

// One line on the terminal: the progress dialog's position, the phase, and once
// writing has begun an estimate of the time left.
class ProgressBar {
public:
    ProgressBar(std::vector<uint32_t> componentSizes, std::vector<std::string> componentNames);
    void Phase(const std::string& phase);
    // position as the progress dialog shows it; index and value as the transfer reports them.
    void Update(uint32_t position, uint32_t index, int32_t value);
    void Finish(bool success);

private:
    void Draw();

    std::vector<uint32_t> m_sizes;
    std::vector<std::string> m_names;
    uint64_t m_totalBytes = 0;
    uint32_t m_position = 0;
    std::string m_phase;
    std::string m_eta;
    bool m_writing = false;
    std::chrono::steady_clock::time_point m_writeStart;
};

}  // namespace orvane::cli
