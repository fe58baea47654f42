// The store watch on a private /tmp: armed on the first wait, asleep until a
// write in /tmp/nvram, -1 when there is no store directory to watch.
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <thread>

#include "settings_watch.h"

// Runs on a private /tmp (private_tmp_env.cpp).
namespace {

void write_store(const char *name) {
    int fd = open(name, O_CREAT | O_WRONLY | O_APPEND | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(1, write(fd, "x", 1));
    close(fd);
}

TEST(SettingsWatch, WakesOnAWriteToTheStore) {
    ASSERT_EQ(0, mkdir("/tmp/nvram", 0755));
    SettingsWatch w;
    EXPECT_EQ(1, w.wait(0));  // armed: nothing was watched before
    EXPECT_EQ(0, w.wait(20));
    write_store("/tmp/nvram/running.db");
    EXPECT_EQ(1, w.wait(60000));  // already queued: no wait
    EXPECT_EQ(0, w.wait(20));     // the queue was drained
    // A write while asleep ends the sleep.
    std::thread writer([] { write_store("/tmp/nvram/running.db-journal"); });
    EXPECT_EQ(1, w.wait(60000));
    writer.join();
    // The directory goes: watched anew once it is back, -1 while it is not.
    unlink("/tmp/nvram/running.db");
    unlink("/tmp/nvram/running.db-journal");
    ASSERT_EQ(0, rmdir("/tmp/nvram"));
    while (w.wait(0) == 1) {
    }
    EXPECT_EQ(-1, w.wait(0));
    ASSERT_EQ(0, mkdir("/tmp/nvram", 0755));
    EXPECT_EQ(1, w.wait(0));
    EXPECT_EQ(0, w.wait(20));
}

}  // namespace
