#pragma once
#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>

namespace orvane::cli {

// Exit codes of the tool.
constexpr int EXIT_OK = 0;
// check: a speakerphone can be updated (update available, or in update mode). Exit code 1,
// as diff's "they differ": a detection script passes it on as "remediate".
constexpr int EXIT_UPDATE_AVAILABLE = 1;
constexpr int EXIT_BAD_ARGUMENTS = 2;
constexpr int EXIT_ABSENT = 3;
constexpr int EXIT_FAILED = 4;
constexpr int EXIT_NOT_VERIFIED = 5;

// Text for people, or one JSON object on standard output for scripts.
class Output {
public:
    explicit Output(bool json) : m_json(json) {}
    bool Json() const { return m_json; }
    // A line for people; nothing in JSON mode.
    void Say(const std::string& line) const {
        if (m_json) return;
        std::printf("%s\n", line.c_str());
        std::fflush(stdout);
    }
    // A note on standard error, in both modes.
    static void Note(const std::string& line) { std::fprintf(stderr, "%s\n", line.c_str()); }
    // The JSON result; nothing in text mode.
    void Emit(const nlohmann::json& result) const {
        if (m_json) std::printf("%s\n", result.dump().c_str());
    }

private:
    bool m_json;
};

}  // namespace orvane::cli
