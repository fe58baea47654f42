// Fixture for in-process tests: each test gets its own store in a fresh
// directory through the internal path hook, never the device's paths.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <string>

class NvramStoreTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    // A new boot: an empty running-store directory, the same persistent copy.
    void reboot();

    std::string dir_;
    std::string running_;
    std::string persistent_;
    int boots_ = 0;
};

// Every pair of the store, through nvram_foreach.
std::map<std::string, std::string> nvram_test_dump(void);

// The file's permission bits, or -1.
int nvram_test_mode(const std::string &path);
