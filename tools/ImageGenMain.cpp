// orvane12-imagegen: writes this build's firmware image, or test images of any kind.
#include <CLI/CLI.hpp>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "tools/ImageGen.h"

namespace {

// Turns a whole argument into a 32-bit number or throws with what and the text in the message.
uint32_t ParseNumber(const std::string& text, const char* what) {
    size_t used = 0;
    unsigned long value = 0;
    try {
        // Base 0 lets the prefix choose: "16" and "0x10" are both 16, while "010" is octal and
        // gives 8.
        value = std::stoul(text, &used, 0);
    } catch (const std::exception&) {
        used = 0;
    }
    // Characters left over, as in "12k", make used smaller than the size; a failed conversion has
    // set it to 0. Empty text needs its own test, since there 0 equals the size.
    if (text.empty() || used != text.size() || value > 0xFFFFFFFFul) {
        throw std::invalid_argument(std::string("bad ") + what + " '" + text + "'");
    }
    return static_cast<uint32_t>(value);
}

// KIND:SIZE:VERSION[:plain][:seed=N], e.g. uamc:2738684:1.04 or agpf:4096:05:seed=3
orvane::imagegen::ComponentOptions ParseComponentArg(const std::string& text) {
    std::vector<std::string> parts;
    size_t start = 0;
    // Empty pieces between two colons are kept, so the positions of kind, size and version do not
    // shift. What follows the last colon is added after the loop.
    for (size_t colon; (colon = text.find(':', start)) != std::string::npos; start = colon + 1) {
        parts.push_back(text.substr(start, colon - start));
    }
    parts.push_back(text.substr(start));
    if (parts.size() < 3) {
        throw std::invalid_argument("component '" + text + "' is not KIND:SIZE:VERSION");
    }
    orvane::imagegen::ComponentOptions options;
    options.kind = orvane::imagegen::KindFromName(parts[0]);
    if (options.kind < 0) {
        throw std::invalid_argument("unknown kind '" + parts[0] + "'");
    }
    options.size = ParseNumber(parts[1], "size");
    options.version = parts[2];
    // The options may come in any order, and a later seed replaces an earlier one. Whether size
    // and version suit the kind is left to MakeComponent.
    for (size_t i = 3; i < parts.size(); ++i) {
        if (parts[i] == "plain") {
            options.scrambled = false;
        } else if (parts[i].rfind("seed=", 0) == 0) {
            options.seed = ParseNumber(parts[i].substr(5), "seed");
        } else {
            throw std::invalid_argument("unknown option '" + parts[i] + "'");
        }
    }
    return options;
}

void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    // Closed before the test, because buffered bytes may reach the file only now and a full disk
    // would otherwise go unnoticed.
    out.close();
    if (!out) {
        // Leaves no partial image behind that could be taken for a complete one.
        std::remove(path.c_str());
        throw std::runtime_error("cannot write " + path);
    }
}

int Main(int argc, char** argv) {
    CLI::App app{"Writes deterministic ORVANE-12 firmware images."};
    // Exactly one subcommand has to be given. That is why they can share output, and why the last
    // branch below can only be siam.
    app.require_subcommand(1);

    std::string output;
    auto* build = app.add_subcommand("build", "this build's image (UAMC and FWUP, both 1.04)");
    build->add_option("output", output, "file to write")->required();

    std::vector<std::string> componentArgs;
    auto* image = app.add_subcommand(
        "image",
        "components end to end; each KIND:SIZE:VERSION[:plain][:seed=N] with KIND "
        "tipa, uamc, fwup, fqi or agpf (agpf versions are two hex digits)");
    image->add_option("output", output, "file to write")->required();
    image->add_option("components", componentArgs, "components in order")->required();

    uint32_t payloadLength = 0;
    uint32_t siamVersion = 1;
    auto* siam = app.add_subcommand("siam", "a SIAM image");
    siam->add_option("output", output, "file to write")->required();
    siam->add_option("length", payloadLength, "payload length in bytes")->required();
    siam->add_option("--version", siamVersion, "version number");

    // Returns from Main with CLI11's own exit code on a wrong command line, and after printing
    // --help.
    CLI11_PARSE(app, argc, argv);

    // The image is completed in memory before the file is opened, so a bad component leaves an
    // existing output file as it was.
    std::vector<uint8_t> bytes;
    if (build->parsed()) {
        bytes = orvane::imagegen::MakeBuildImage();
    } else if (image->parsed()) {
        std::vector<std::vector<uint8_t>> components;
        components.reserve(componentArgs.size());
        for (const auto& text : componentArgs) {
            components.push_back(orvane::imagegen::MakeComponent(ParseComponentArg(text)));
        }
        bytes = orvane::imagegen::MakeImage(components);
    } else {
        bytes = orvane::imagegen::MakeSiamImage(payloadLength, siamVersion);
    }
    WriteFile(output, bytes);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // A bad component, a file that cannot be written or anything else that throws ends the
    // generator with a sentence and exit code 1.
    try {
        return Main(argc, argv);
    } catch (const std::exception& e) {
        std::cerr << "orvane12-imagegen: " << e.what() << '\n';
        return 1;
    }
}
