#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>

#include "task.h"

namespace {

std::atomic<void *> g_seen{nullptr};
std::atomic<bool> g_ran{false};

void *record_arg(void *arg) {
    g_seen = arg;
    g_ran = true;
    return nullptr;
}

// In a child with an address-space limit of 64 MiB, whether a 1 GiB mapping
// is refused. qemu-user accepts the limit but does not apply it.
bool address_space_limit_holds() {
    pid_t child = fork();
    if (child < 0) return true;  // let the test itself report the failure
    if (child == 0) {
        struct rlimit rl = {64 << 20, 64 << 20};
        setrlimit(RLIMIT_AS, &rl);
        void *p = mmap(nullptr, 1 << 30, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        _exit(p == MAP_FAILED ? 0 : 1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void wait_ran() {
    for (int i = 0; i < 30000 && !g_ran; i++) usleep(1000);
}

TEST(CreateTask, NinthZeroOrNegativePassesTheArgumentUnchanged) {
    int marker = 0;
    for (int ninth : {0, -1}) {
        SCOPED_TRACE(ninth);
        g_ran = false;
        g_seen = nullptr;
        int tid = create_task("t", 10, 0, 40960, record_arg, &marker, 1, 2, 3, 4, 5, 6, 7, 8, ninth);
        EXPECT_NE(0, tid);
        wait_ran();
        EXPECT_EQ(&marker, g_seen.load());
    }
}

TEST(CreateTask, NinthPositiveHandsOverABlock) {
    int marker = 0;
    g_ran = false;
    create_task("t", 10, 0, 40960, record_arg, &marker, 1, 2, 3, 4, 5, 6, 7, 8, 9);
    wait_ran();
    auto *block = static_cast<task_args *>(g_seen.load());
    ASSERT_NE(nullptr, block);
    EXPECT_EQ(&marker, block->arg);
    for (int i = 0; i < 9; i++) EXPECT_EQ(i + 1, block->ints[i]);
    free(block);  // the thread owns it
}

TEST(CreateTask, RefusedAttributesStillStartTheThread) {
    // Below the minimum stack size and a priority the default policy refuses.
    g_ran = false;
    EXPECT_NE(0, create_task("SyncTimeTask", 80, 0, 10240, record_arg, nullptr, 0, 0, 0, 0, 0, 0,
                             0, 0, 0));
    wait_ran();
    EXPECT_TRUE(g_ran);
}

TEST(CreateTask, CreationFailureReturnsZero) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizer runtime needs more address space than the limit leaves";
#endif
    if (!address_space_limit_holds()) GTEST_SKIP() << "RLIMIT_AS is not enforced here (as under qemu-user)";
    // In a child with almost no address space, no thread stack can be mapped.
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        struct rlimit rl = {64 << 20, 64 << 20};
        setrlimit(RLIMIT_AS, &rl);
        int tid = create_task("big", 10, 0, 1 << 30, record_arg, nullptr, 0, 0, 0, 0, 0, 0, 0, 0, 0);
        _exit(tid == 0 ? 0 : 1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(0, WEXITSTATUS(status));
}

}  // namespace
