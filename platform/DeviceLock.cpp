/*
 * Turns a lock's key into a file name and a lock's holder into readable text, from their inputs
 * alone and without touching the file system.
 */
#include "platform/DeviceLock.h"

#include <cstdio>

namespace orvane {
namespace {

constexpr const char* LOCK_FILE_PREFIX = "orvane12-";
constexpr const char* LOCK_FILE_SUFFIX = ".lock";
// Longer keys are cut and given a hash of the whole, to stay within a file name.
constexpr size_t MAX_KEY_CHARACTERS = 160;

uint64_t Fnv1a(const std::string& text) {
    uint64_t hash = 0xcbf29ce484222325ull;
    for (const char c : text) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 0x100000001b3ull;
    }
    return hash;
}

}  // namespace

std::string DeviceLockHolder::Describe() const {
    if (pid == 0) return program.empty() ? "?" : program;
    const std::string id = "PID " + std::to_string(pid);
    return program.empty() ? id : program + ", " + id;
}

std::string DeviceLockFileName(const std::string& key) {
    static constexpr char HEX[] = "0123456789ABCDEF";
    std::string name;
    for (const char c : key) {
        // Unsigned, so that a byte above 0x7F gives an index within HEX. '/' (0x2F) becomes "%2F",
        // and '%' itself "%25", so short keys that differ never share a name.
        const auto u = static_cast<unsigned char>(c);
        const bool plain = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') ||
                           (u >= '0' && u <= '9') || u == '.' || u == '_' || u == '-';
        if (plain) {
            name.push_back(c);
        } else {
            name.push_back('%');
            name.push_back(HEX[u >> 4]);
            name.push_back(HEX[u & 0xF]);
        }
    }
    if (name.size() > MAX_KEY_CHARACTERS) {
        char hash[20];
        std::snprintf(hash, sizeof hash, "~%016llx", static_cast<unsigned long long>(Fnv1a(key)));
        // 143 characters stay and '~' with 16 hex digits adds 17, making 160 again. A '~' in a key
        // is written "%7E", so a cut name never equals an uncut one.
        name = name.substr(0, MAX_KEY_CHARACTERS - 17) + hash;
    }
    return LOCK_FILE_PREFIX + name + LOCK_FILE_SUFFIX;
}

}  // namespace orvane
