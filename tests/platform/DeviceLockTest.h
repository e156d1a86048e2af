#pragma once
// The device locks' tests on every system: a folder of the test's own that the locks are
// made in while a test runs. Each system's test file makes and lists it.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace orvane::test {

class DeviceLockTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // The folder, as the locks are given it.
    std::string Dir() const;
    // The names of the files in it.
    std::vector<std::string> Files() const;

    std::filesystem::path m_dir;
};

}  // namespace orvane::test
