#include "cli/ProgressBar.h"

#include <algorithm>
#include <cstdio>

namespace orvane::cli {

namespace {
constexpr int BAR_WIDTH = 30;
constexpr int32_t FIRST_WRITE_VALUE = 21;
constexpr int32_t LAST_WRITE_VALUE = 98;
}  // namespace

ProgressBar::ProgressBar(std::vector<uint32_t> componentSizes,
                         std::vector<std::string> componentNames)
    : m_sizes(std::move(componentSizes)), m_names(std::move(componentNames)) {
    for (uint32_t size : m_sizes) m_totalBytes += size;
}

void ProgressBar::Phase(const std::string& phase) {
    m_phase = phase;
    Draw();
}

void ProgressBar::Update(uint32_t position, uint32_t index, int32_t value) {
    m_position = std::min<uint32_t>(position, 100);
    const size_t count = m_sizes.size();
    if (index == 0 && value <= 20 && !m_writing) {
        m_phase = "settling";
    } else if (value >= 100 && index + 1 >= count) {
        m_phase = "switching back";
        m_eta.clear();
    } else if (index < count) {
        m_phase = "writing " + m_names[index] + " " + std::to_string(index + 1) + "/" +
                  std::to_string(count);
        if (!m_writing) {
            m_writing = true;
            m_writeStart = std::chrono::steady_clock::now();
        }
        // Bytes done, from the share of this component that the value stands for.
        uint64_t done = 0;
        for (uint32_t i = 0; i < index; ++i) done += m_sizes[i];
        const int32_t within =
            std::clamp(value, FIRST_WRITE_VALUE, LAST_WRITE_VALUE) - FIRST_WRITE_VALUE;
        done +=
            static_cast<uint64_t>(m_sizes[index]) * within / (LAST_WRITE_VALUE - FIRST_WRITE_VALUE);
        const double elapsed =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - m_writeStart).count();
        if (done > 0 && elapsed > 0.5) {
            const auto left = static_cast<int>(elapsed * (m_totalBytes - done) / done + 0.5);
            char text[32];
            std::snprintf(text, sizeof text, "%d:%02d left", left / 60, left % 60);
            m_eta = text;
        }
    }
    Draw();
}

void ProgressBar::Finish(bool success) {
    if (success) m_position = 100;
    m_phase = success ? "done" : "failed";
    m_eta.clear();
    Draw();
    std::printf("\n");
    std::fflush(stdout);
}

void ProgressBar::Draw() {
    const int filled = static_cast<int>(m_position) * BAR_WIDTH / 100;
    std::string bar(static_cast<size_t>(filled), '#');
    bar.append(static_cast<size_t>(BAR_WIDTH - filled), '-');
    std::printf("\r\033[K[%s] %3u%%  %s%s%s", bar.c_str(), m_position, m_phase.c_str(),
                m_eta.empty() ? "" : "  ", m_eta.c_str());
    std::fflush(stdout);
}

}  // namespace orvane::cli
