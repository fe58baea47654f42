// Threads and processes sharing one store: no lost writes, no torn values,
// changes seen at once, and a forked child that keeps using the store.
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "nvram.h"
#include "nvram_test_store.h"

namespace {

// Runs fn in a forked child that exits with fn's result.
pid_t start_child(const std::function<int()> &fn)
{
    pid_t pid = fork();
    if (pid == 0)
        _exit(fn());
    return pid;
}

// The child's exit status, or -1 when it did not end by itself within 60 s
// (then it is killed: a hang must fail the test, not stall it).
int finish_child(pid_t pid)
{
    for (int i = 0; i < 6000; i++) {
        int status;
        pid_t r = waitpid(pid, &status, WNOHANG);
        if (r == pid)
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        struct timespec ts = {0, 10 * 1000 * 1000};
        nanosleep(&ts, nullptr);
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    return -1;
}

std::string key_of(int proc, int thread, int i)
{
    return "p" + std::to_string(proc) + "t" + std::to_string(thread) + "k" + std::to_string(i);
}

TEST_F(NvramStoreTest, ConcurrentWritersOfDistinctKeysLoseNothing)
{
    const int kProcs = 4, kThreads = 4, kKeys = 100;
    // The parent's open connection is inherited by every child, which must
    // leave it alone and open its own.
    ASSERT_EQ(0, nvram_set("start", "1"));
    std::vector<pid_t> pids;
    for (int p = 0; p < kProcs; p++) {
        pids.push_back(start_child([p] {
            std::atomic<int> failures{0};
            std::vector<std::thread> threads;
            for (int t = 0; t < kThreads; t++) {
                threads.emplace_back([p, t, &failures] {
                    for (int i = 0; i < kKeys; i++) {
                        std::string k = key_of(p, t, i);
                        if (nvram_set(k.c_str(), ("v" + k).c_str()) != 0)
                            failures++;
                        const char *v = nvram_get(k.c_str());
                        if (!v || v != "v" + k)
                            failures++;
                    }
                });
            }
            for (auto &th : threads)
                th.join();
            return failures.load() == 0 ? 0 : 1;
        }));
    }
    for (pid_t pid : pids)
        EXPECT_EQ(0, finish_child(pid));

    auto all = nvram_test_dump();
    EXPECT_EQ(size_t(kProcs * kThreads * kKeys + 1), all.size());
    for (int p = 0; p < kProcs; p++)
        for (int t = 0; t < kThreads; t++)
            for (int i = 0; i < kKeys; i++)
                EXPECT_EQ("v" + key_of(p, t, i), all[key_of(p, t, i)]);
}

TEST_F(NvramStoreTest, ReadersNeverSeeTornValues)
{
    const std::string a(NVRAM_VALUE_MAX, 'a'), b(NVRAM_VALUE_MAX, 'b');
    ASSERT_EQ(0, nvram_set("big", a.c_str()));
    pid_t writer = start_child([&] {
        for (int i = 0; i < 2000; i++)
            if (nvram_set("big", (i % 2 ? a : b).c_str()) != 0)
                return 1;
        return 0;
    });
    std::atomic<bool> done{false};
    std::atomic<int> torn{0}, reads{0};
    std::vector<std::thread> readers;
    for (int r = 0; r < 3; r++) {
        readers.emplace_back([&] {
            while (!done) {
                const char *v = nvram_get("big");
                reads++;
                if (!v || (std::string(v) != a && std::string(v) != b))
                    torn++;
            }
        });
    }
    EXPECT_EQ(0, finish_child(writer));
    done = true;
    for (auto &th : readers)
        th.join();
    EXPECT_EQ(0, torn.load()) << "of " << reads.load() << " reads";
    EXPECT_EQ(a, nvram_get("big")); // the writer's last value, seen at once
}

TEST_F(NvramStoreTest, ChangeByAnotherProcessIsSeenAtOnce)
{
    ASSERT_EQ(0, nvram_set("cur_net_policy", "0"));
    EXPECT_STREQ("0", nvram_get("cur_net_policy")); // cached in this thread
    EXPECT_EQ(nullptr, nvram_get("WIFI_AP_STATUS"));
    ASSERT_EQ(0, finish_child(start_child([] {
        return nvram_set("cur_net_policy", "2") == 0 && nvram_set("WIFI_AP_STATUS", "1") == 0 ? 0 : 1;
    })));
    EXPECT_STREQ("2", nvram_get("cur_net_policy"));
    EXPECT_STREQ("1", nvram_get("WIFI_AP_STATUS"));
    ASSERT_EQ(0, finish_child(start_child([] { return nvram_unset("WIFI_AP_STATUS") == 0 ? 0 : 1; })));
    EXPECT_EQ(nullptr, nvram_get("WIFI_AP_STATUS"));
}

TEST_F(NvramStoreTest, ForkWhileOtherThreadsUseTheStore)
{
    std::atomic<bool> done{false};
    std::vector<std::thread> busy;
    for (int t = 0; t < 3; t++) {
        busy.emplace_back([t, &done] {
            std::string k = "busy" + std::to_string(t);
            for (int i = 0; !done; i++) {
                EXPECT_EQ(0, nvram_set(k.c_str(), std::to_string(i).c_str()));
                EXPECT_NE(nullptr, nvram_get(k.c_str()));
            }
        });
    }
    // The children read busy0 too: let the first write land before forking.
    for (int i = 0; i < 30000 && !nvram_get("busy0"); i++)
        usleep(1000);
    for (int i = 0; i < 30; i++) {
        std::string k = "child" + std::to_string(i);
        pid_t pid = start_child([&k] {
            if (nvram_set(k.c_str(), "ok") != 0)
                return 1;
            const char *v = nvram_get(k.c_str());
            return v && std::string(v) == "ok" && nvram_get("busy0") ? 0 : 2;
        });
        EXPECT_EQ(0, finish_child(pid)) << "child " << i;
        EXPECT_STREQ("ok", nvram_get(k.c_str()));
    }
    done = true;
    for (auto &th : busy)
        th.join();
}

TEST_F(NvramStoreTest, DaemonizedChildKeepsWorkingAfterItsParentExits)
{
    int ready[2], go[2], done[2];
    ASSERT_EQ(0, pipe(ready));
    ASSERT_EQ(0, pipe(go));
    ASSERT_EQ(0, pipe(done));
    // The classic daemon start: a process using the store forks and exits;
    // the child carries on while other processes open and close the store.
    pid_t parent = start_child([&] {
        if (nvram_set("parent", "1") != 0)
            return 1;
        if (fork() == 0) {
            char c = 'n';
            const char *v = nvram_get("parent");
            bool ok = v && std::string(v) == "1";
            (void)!write(ready[1], "r", 1);
            ok = ok && read(go[0], &c, 1) == 1;
            v = nvram_get("from_test");
            ok = ok && v && std::string(v) == "2" && nvram_set("from_daemon", "3") == 0;
            (void)!write(done[1], ok ? "y" : "n", 1);
            _exit(0);
        }
        return 0;
    });
    ASSERT_EQ(0, finish_child(parent));
    char c = 0;
    ASSERT_EQ(1, read(ready[0], &c, 1));
    // Connections that open and close (the last one out of a thread) while
    // the daemon holds its own.
    for (int i = 0; i < 3; i++)
        std::thread([] { EXPECT_EQ(0, nvram_set("from_test", "2")); }).join();
    ASSERT_EQ(1, write(go[1], "g", 1));
    ASSERT_EQ(1, read(done[0], &c, 1));
    EXPECT_EQ('y', c);
    std::thread([] { EXPECT_STREQ("3", nvram_get("from_daemon")); }).join();
    for (int fd : {ready[0], ready[1], go[0], go[1], done[0], done[1]})
        close(fd);
}

} // namespace
