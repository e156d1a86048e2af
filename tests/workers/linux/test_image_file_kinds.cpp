// Images from what is no regular file: a device, a pipe nobody writes to, a link.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "firmware/FirmFile.h"
#include "tests/support/ScratchFolder.h"
#include "tools/ImageGen.h"
#include "workers/ImageLoader.h"

using namespace orvane;

namespace {

class ImageFileKinds : public ::testing::Test {
protected:
    std::string Write(const std::string& name, const std::vector<uint8_t>& bytes) {
        return m_folder.Write(name, bytes);
    }
    testing_support::ScratchFolder m_folder{"orvane12-image-kinds"};
    const std::filesystem::path& m_dir = m_folder.Path();
};

std::vector<uint8_t> Uamc() { return imagegen::MakeComponent(FIRM_KIND_UAMC, 20000, "1.04"); }

// The status of loading path, from a child process that SIGALRM ends if the load waits:
// -1 when it did not come back.
int StatusOfALoadThatMustNotWait(const std::string& path) {
    int result[2];
    if (pipe(result) != 0) return -1;
    const pid_t child = fork();
    if (child == 0) {
        alarm(10);
        FirmwareImageSlots slots;
        const auto status = static_cast<char>(LoadImageFile(path, slots).status);
        (void)!write(result[1], &status, 1);
        _exit(0);
    }
    close(result[1]);
    char status = -1;
    if (child < 0 || read(result[0], &status, 1) != 1) status = -1;
    close(result[0]);
    if (child > 0) waitpid(child, nullptr, 0);
    return status;
}

// Only a regular file is read: a device or a pipe is refused at once, says what it is,
// and leaves the image as it was; a link to a file is read as the file.
TEST_F(ImageFileKinds, WhatIsNoRegularFileIsRefusedAtOnce) {
    FirmwareImageSlots slots;
    ASSERT_TRUE(LoadImageFile(Write("good.bin", imagegen::MakeImage({Uamc()})), slots).Ok());

    const ImageLoadResult device = LoadImageFile("/dev/null", slots);
    EXPECT_EQ(device.status, ImageLoadStatus::NotAFile);
    EXPECT_EQ(device.Describe(),
              "/dev/null is not a regular file (a pipe, a socket or a device); a firmware image "
              "is read only from a file.");
    EXPECT_TRUE(slots.HasImageData());

    // A pipe nobody writes to: opening it to read would wait for a writer for ever.
    const std::string fifo = (m_dir / "fifo").string();
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_EQ(StatusOfALoadThatMustNotWait(fifo), static_cast<int>(ImageLoadStatus::NotAFile));

    // A link to a regular file is read as the file.
    std::filesystem::create_symlink(m_dir / "good.bin", m_dir / "link.bin");
    EXPECT_TRUE(LoadImageFile((m_dir / "link.bin").string(), slots).Ok());
}

}  // namespace
