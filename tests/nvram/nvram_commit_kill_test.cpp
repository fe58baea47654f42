// A commit killed at any moment leaves a loadable persistent copy that holds
// either the values before it or the values it was writing.
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "nvram.h"
#include "nvram_test_store.h"

namespace {

const int kKeys = 200;

std::string value_of(int generation)
{
    return "gen" + std::to_string(generation) + "-" + std::string(100, 'x');
}

void set_generation(int generation)
{
    for (int k = 0; k < kKeys; k++)
        ASSERT_EQ(0, nvram_set(("key" + std::to_string(k)).c_str(), value_of(generation).c_str()));
}

// The generation the copy at path holds, -1 when it is not a sound copy of one.
int generation_of(const std::string &path)
{
    sqlite3 *db = nullptr;
    int gen = -1;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt *st = nullptr;
        std::set<std::string> values;
        int rows = 0;
        bool ok = sqlite3_prepare_v2(db, "PRAGMA quick_check", -1, &st, nullptr) == SQLITE_OK &&
                  sqlite3_step(st) == SQLITE_ROW &&
                  std::string(reinterpret_cast<const char *>(sqlite3_column_text(st, 0))) == "ok";
        sqlite3_finalize(st);
        if (ok && sqlite3_prepare_v2(db, "SELECT value FROM nvram", -1, &st, nullptr) == SQLITE_OK) {
            while (sqlite3_step(st) == SQLITE_ROW) {
                values.insert(reinterpret_cast<const char *>(sqlite3_column_text(st, 0)));
                rows++;
            }
            sqlite3_finalize(st);
        }
        if (rows == kKeys && values.size() == 1) {
            const std::string &v = *values.begin();
            gen = atoi(v.c_str() + 3);
            if (v != value_of(gen))
                gen = -1;
        }
    }
    sqlite3_close(db);
    return gen;
}

TEST_F(NvramStoreTest, CommitKilledAtRandomMomentsLeavesOldOrNewCopy)
{
    set_generation(0);
    std::vector<long> commit_us;
    for (int i = 0; i < 5; i++) {
        auto t0 = std::chrono::steady_clock::now();
        ASSERT_EQ(0, nvram_commit());
        commit_us.push_back(std::chrono::duration_cast<std::chrono::microseconds>(
                                std::chrono::steady_clock::now() - t0)
                                .count());
    }
    std::sort(commit_us.begin(), commit_us.end());
    // A child spends most of its life before the commit (fork, a connection
    // of its own; slow under sanitizers and load): time it whole, as killed below.
    std::vector<long> child_us;
    for (int i = 0; i < 5; i++) {
        auto t0 = std::chrono::steady_clock::now();
        pid_t pid = fork();
        if (pid == 0)
            _exit(nvram_commit() == 0 ? 0 : 1);
        ASSERT_GT(pid, 0);
        int status = 0;
        ASSERT_EQ(pid, waitpid(pid, &status, 0));
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        child_us.push_back(std::chrono::duration_cast<std::chrono::microseconds>(
                               std::chrono::steady_clock::now() - t0)
                               .count());
    }
    std::sort(child_us.begin(), child_us.end());
    // Kill points spread over the child's start and its whole commit.
    const long window_us = child_us[2] + commit_us[2] + 1000;
    std::mt19937 rng(20240607);
    std::uniform_int_distribution<long> delay(0, window_us);

    int committed = 0, completed = 0, interrupted = 0, mid_write = 0;
    for (int attempt = 0; attempt < 200; attempt++) {
        SCOPED_TRACE("attempt " + std::to_string(attempt));
        int next = committed + 1;
        set_generation(next);
        pid_t pid = fork();
        if (pid == 0)
            _exit(nvram_commit() == 0 ? 0 : 1);
        ASSERT_GT(pid, 0);
        long us = delay(rng);
        struct timespec ts = {us / 1000000, (us % 1000000) * 1000};
        nanosleep(&ts, nullptr);
        kill(pid, SIGKILL);
        int status = 0;
        ASSERT_EQ(pid, waitpid(pid, &status, 0));
        bool finished = WIFEXITED(status);
        if (finished) {
            ASSERT_EQ(0, WEXITSTATUS(status));
        }

        // A temporary file left behind: the kill landed while the copy was written.
        if (nvram_test_mode(persistent_ + ".new") >= 0)
            mid_write++;
        int gen = generation_of(persistent_);
        ASSERT_TRUE(gen == committed || gen == next) << "copy holds generation " << gen;
        if (finished) {
            ASSERT_EQ(next, gen) << "a commit that returned must be in the copy";
        }
        (finished ? completed : interrupted)++;
        committed = gen;
    }
    RecordProperty("completed", completed);
    RecordProperty("interrupted", interrupted);
    RecordProperty("mid_write", mid_write);
    EXPECT_GT(mid_write, 0) << "no kill landed while the copy was written";

    // The store itself loads the last copy at the next boot, leftovers and all.
    reboot();
    EXPECT_EQ(value_of(committed), nvram_get("key0"));
    EXPECT_EQ(size_t(kKeys), nvram_test_dump().size());
    ASSERT_EQ(0, nvram_commit());
    EXPECT_EQ(-1, nvram_test_mode(persistent_ + ".new"));
}

} // namespace
