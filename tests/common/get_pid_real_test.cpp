// Process lookup against real processes with crafted command lines.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "os.h"
#include "proc_lookup.h"

namespace {

// A process running idle_proc under the given argument vector; killed at scope end.
class Proc {
public:
    // posix_spawn takes char *const[], so the vector borrows the strings' own storage and ends in
    // a null pointer. argv must outlive the call, which it does as the caller's temporary.
    explicit Proc(const std::vector<std::string> &argv) {
        std::vector<char *> v;
        for (const auto &a : argv) v.push_back(const_cast<char *>(a.c_str()));
        v.push_back(nullptr);
        if (posix_spawn(&pid_, IDLE_PROC, nullptr, nullptr, v.data(), environ) != 0) pid_ = 0;
        // Wait until the kernel shows the new command line (at most 30 s: the
        // machine may be busy).
        std::string want = argv[0];
        for (int i = 0; i < 6000; i++) {
            std::string got;
            os().read_file(("/proc/" + std::to_string(pid_) + "/cmdline").c_str(), &got, 128);
            // Only argv[0] is compared, as a prefix: in cmdline it is followed by a NUL and the
            // other arguments. With the 5 ms sleep, 6000 rounds make the 30 s.
            if (got.compare(0, want.size(), want) == 0) break;
            usleep(5000);
        }
    }
    ~Proc() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            // Reaps the child. Without this it would stay in /proc as a zombie for the rest of the
            // test run.
            waitpid(pid_, nullptr, 0);
        }
    }
    pid_t pid() const { return pid_; }

private:
    pid_t pid_ = 0;
};

// The pid and a random number keep the text from turning up in the command line of an unrelated
// process.
std::string token() { return "tok" + std::to_string(getpid()) + "x" + std::to_string(rand()); }

TEST(GetPidReal, FindsArgumentsJoinedBySpaces) {
    std::string t = token();
    Proc p({"udhcpc-" + t, "-i", "wlan0"});
    ASSERT_GT(p.pid(), 0);
    // Neither slot starts as 0, so the 0 expected in list[1] must have been written by get_pid.
    int list[2] = {-5, -5};
    EXPECT_EQ(0, get_pid(("udhcpc-" + t + " -i wlan0").c_str(), list));
    EXPECT_EQ(p.pid(), list[0]);
    EXPECT_EQ(0, list[1]);
}

TEST(GetPidReal, TextBeyond128BytesNeverMatches) {
    std::string t = token();
    // The 130 letters and their NUL put the token at byte 131, past the 128 that are searched. The
    // second process has the token first, so the same text is found there.
    Proc p({std::string(130, 'p'), t});
    ASSERT_GT(p.pid(), 0);
    EXPECT_EQ(0, get_pid_first(t.c_str()));
    Proc q({t, std::string(130, 'q')});
    EXPECT_EQ(q.pid(), get_pid_first(t.c_str()));
}

TEST(GetPidReal, FirstOfTwoInDirectoryOrderWins) {
    std::string t = token();
    Proc a({"one-" + t});
    Proc b({"two-" + t});
    ASSERT_GT(a.pid(), 0);
    ASSERT_GT(b.pid(), 0);
    // Whichever of the two /proc lists first is the answer.
    std::vector<std::string> names;
    ASSERT_EQ(0, os().list_dir("/proc", &names));
    pid_t first = 0;
    for (const auto &n : names) {
        // atoi gives 0 for names such as "self", and 0 equals neither pid since both were checked
        // to be positive.
        int pid = atoi(n.c_str());
        if (pid == a.pid() || pid == b.pid()) {
            first = pid;
            break;
        }
    }
    int list[4] = {9, 9, 9, 9};
    EXPECT_EQ(0, get_pid(t.c_str(), list));
    EXPECT_EQ(first, list[0]);
    EXPECT_EQ(0, list[1]);
}

TEST(GetPidReal, AbsentPatternGivesSingleZero) {
    int list[2] = {7, 7};
    EXPECT_EQ(0, get_pid(token().c_str(), list));
    EXPECT_EQ(0, list[0]);
    // With no match the terminating 0 goes to slot 0, and the slot behind it keeps its 7.
    EXPECT_EQ(7, list[1]);
}

}  // namespace
