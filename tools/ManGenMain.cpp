// orvane12-mangen: the tool's manual, written once, as each reader takes it.
//   orvane12-mangen man SOURCE FILE                   the manual page (roff)
//   orvane12-mangen text SOURCE FILE                  the plain text of Windows' --help
//   orvane12-mangen header linux|windows SOURCE FILE  the --help lines, and on Windows the
//                                                     text, as a C++ header
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "tools/ManGen.h"

using orvane::mangen::Platform;

namespace {

int Usage() {
    std::fprintf(stderr,
                 "usage: orvane12-mangen man|text SOURCE FILE\n"
                 "       orvane12-mangen header linux|windows SOURCE FILE\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string what = argc > 1 ? argv[1] : "";
    const bool header = what == "header";
    if (!(((what == "man" || what == "text") && argc == 4) || (header && argc == 5))) {
        return Usage();
    }
    const std::string platformName = header ? argv[2] : "";
    if (header && platformName != "linux" && platformName != "windows") {
        return Usage();
    }
    const Platform platform =
        what == "text" || platformName == "windows" ? Platform::Windows : Platform::Linux;
    const char* sourceFile = argv[argc - 2];
    const char* outputFile = argv[argc - 1];

    std::ifstream in(sourceFile, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "orvane12-mangen: cannot read %s\n", sourceFile);
        return 1;
    }
    const std::string source{std::istreambuf_iterator<char>(in), {}};
    const orvane::mangen::ParseResult parsed = orvane::mangen::ParseManual(source, platform);
    if (!parsed.error.empty()) {
        std::fprintf(stderr, "%s:%s\n", sourceFile, parsed.error.substr(5).c_str());
        return 1;
    }
    std::string error;
    std::string output;
    if (what == "man") {
        output = orvane::mangen::RenderRoff(parsed.manual);
    } else if (what == "text") {
        output = orvane::mangen::RenderText(parsed.manual);
    } else {
        output = orvane::mangen::RenderHeader(parsed.manual, platform == Platform::Windows, error);
    }
    if (!error.empty()) {
        std::fprintf(stderr, "orvane12-mangen: %s\n", error.c_str());
        return 1;
    }
    std::FILE* file = std::fopen(outputFile, "wb");
    if (file == nullptr) {
        std::fprintf(stderr, "orvane12-mangen: cannot write %s\n", outputFile);
        return 1;
    }
    const bool written = std::fwrite(output.data(), 1, output.size(), file) == output.size();
    return std::fclose(file) == 0 && written ? 0 : 1;
}
