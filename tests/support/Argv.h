#pragma once
// argv as main gets it, from words that live as long as it does.
#include <string>
#include <utility>
#include <vector>

namespace orvane::test {

class Argv {
public:
    explicit Argv(std::vector<std::string> words) : m_words(std::move(words)) {
        for (std::string& word : m_words) m_pointers.push_back(word.data());
        m_pointers.push_back(nullptr);
        m_argc = static_cast<int>(m_words.size());
    }
    Argv(const Argv&) = delete;
    Argv& operator=(const Argv&) = delete;

    int& Argc() { return m_argc; }
    char** Values() { return m_pointers.data(); }

private:
    std::vector<std::string> m_words;
    std::vector<char*> m_pointers;
    int m_argc = 0;
};

}  // namespace orvane::test
