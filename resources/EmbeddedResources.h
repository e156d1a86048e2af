#pragma once
#include <cstdint>
#include <span>
#include <string_view>

namespace orvane {

// A custom resource compiled into the program (Linux): the firmware image ("BIN" 131),
// the licence texts ("23" 130 plus each language's text offset).
struct EmbeddedResource {
    std::string_view type;
    int id;
    const uint8_t* begin;
    const uint8_t* end;
};

// Every embedded resource, in the order the build added them.
std::span<const EmbeddedResource> EmbeddedResources();

}  // namespace orvane
