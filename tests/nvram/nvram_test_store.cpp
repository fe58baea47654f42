/*
 * Points the store at a fresh mkdtemp directory for each test, so tests share no data; a reboot
 * then only switches the running path, while the persistent path stays.
 */
#include "nvram_test_store.h"

#include <stdlib.h>
#include <sys/stat.h>

#include "nvram.h"
#include "nvram_paths.h"
#include "nvram_sandbox.h"

void NvramStoreTest::SetUp()
{
    char tmpl[] = "/tmp/nvram-test.XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(tmpl));
    dir_ = tmpl;
    persistent_ = dir_ + "/etc/nvram.db";
    reboot();
}

void NvramStoreTest::reboot()
{
    // Counts run1, run2 and so on, so no boot finds an earlier boot's running store; the old
    // directories stay until TearDown.
    running_ = dir_ + "/run" + std::to_string(++boots_) + "/nvram.db";
    ASSERT_EQ(0, nvram_store_paths(running_.c_str(), persistent_.c_str()));
}

void NvramStoreTest::TearDown()
{
    // Point the store where nothing can be made, never back at the device's files.
    nvram_store_paths("/nonexistent/nvram-test/run/nvram.db",
                      "/nonexistent/nvram-test/etc/nvram.db");
    // Empty when mkdtemp failed in SetUp: there is nothing to remove.
    if (!dir_.empty())
        nvram_sandbox_remove_tree(dir_.c_str());
}

static void collect(const char *key, const char *value, void *ctx)
{
    (*static_cast<std::map<std::string, std::string> *>(ctx))[key] = value;
}

std::map<std::string, std::string> nvram_test_dump(void)
{
    std::map<std::string, std::string> all;
    EXPECT_GE(nvram_foreach(collect, &all), 0);
    return all;
}

int nvram_test_mode(const std::string &path)
{
    struct stat st;
    if (lstat(path.c_str(), &st) < 0)
        return -1;
    return st.st_mode & 07777;
}
