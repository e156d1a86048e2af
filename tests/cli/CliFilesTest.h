#pragma once
// The files the tool is given to read (images) and to write (traces): a folder of the test's
// own with small images in it, and the tool run as a child process.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "firmware/FirmFile.h"
#include "sim/SimTrace.h"
#include "tests/support/CliRunner.h"
#include "tools/ImageGen.h"

namespace orvane::test {

class CliFilesTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_dir = std::filesystem::temp_directory_path() /
                ("orvane12-cli-files-" + std::to_string(getpid()));
        std::filesystem::create_directories(m_dir);
        const std::vector<uint8_t> image =
            imagegen::MakeImage({imagegen::MakeComponent(FIRM_KIND_UAMC, 12000, "1.04"),
                                 imagegen::MakeComponent(FIRM_KIND_FWUP, 5000, "1.04")});
        m_image = Path("image.bin");
        Put(m_image, std::string(image.begin(), image.end()));
    }
    void TearDown() override { std::filesystem::remove_all(m_dir); }

    std::string Path(const std::string& name) const { return (m_dir / name).string(); }

    static std::string Content(const std::string& path) {
        std::ostringstream content;
        content << std::ifstream(path, std::ios::binary).rdbuf();
        return content.str();
    }
    static void Put(const std::string& path, const std::string& content) {
        std::ofstream(path, std::ios::binary) << content;
    }
    static SimTrace Load(const std::string& path) {
        SimTrace trace;
        std::string error;
        EXPECT_TRUE(SimTrace::Load(path, trace, error)) << error;
        return trace;
    }

    // What image and update say of an image file that is none; they send nothing.
    static void ExpectImageRefused(const CliRun& image, const CliRun& update,
                                   const std::string& error) {
        EXPECT_EQ(image.exitCode, 4);
        EXPECT_EQ(image.json.value("error", ""), error);
        EXPECT_NE(image.err.find(error), std::string::npos) << image.err;
        EXPECT_EQ(update.exitCode, 4);
        EXPECT_EQ(update.json.value("name", ""), "bad-image");
        EXPECT_EQ(update.json.value("error", ""), error);
        EXPECT_EQ(update.err.find("command "), std::string::npos) << update.err;  // none sent
    }

    // What the tool says of a trace file it may not take: nothing else, and exit 2.
    static void ExpectTraceRefused(const CliRun& run, const std::string& path,
                                   const std::string& why) {
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_EQ(run.err, "Cannot record the trace: " + path + ": " + why + ".\n");
        EXPECT_EQ(run.out, "");
    }

    std::filesystem::path m_dir;
    std::string m_image;
};

}  // namespace orvane::test
