// Process lookup against real processes with crafted command lines.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <grp.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "os.h"
#include "proc_lookup.h"

namespace {

// How a Proc is started.
enum class As {
    kRoot,      // as the test itself runs
    kNobody,    // uid 65534, from a copy of idle_proc that user can read
    kOtherNs,   // root, first process of a pid namespace of its own
};

// A copy of idle_proc in a directory any user can read (the build tree may
// sit under root's home, mode 700); removed at the end of the run.
std::string idle_copy() {
    static std::string path;
    static char dir[] = "/tmp/get_pid_real.XXXXXX";
    if (!path.empty()) return path;
    if (!mkdtemp(dir) || chmod(dir, 0755) != 0) return "";
    std::string text;
    if (os().read_file(IDLE_PROC, &text, 1 << 24) != 0) return "";
    std::string p = std::string(dir) + "/idle_proc";
    if (os().write_file(p.c_str(), text, Os::kWriteExclusive | Os::kWriteNoFollow, 0755) != 0) return "";
    chmod(p.c_str(), 0755);
    path = p;
    atexit([] {
        unlink(path.c_str());
        rmdir(dir);
    });
    return path;
}

// A process running idle_proc under the given argument vector; killed at scope end.
class Proc {
public:
    explicit Proc(const std::vector<std::string> &argv, As as = As::kRoot) {
        std::vector<char *> v;
        for (const auto &a : argv) v.push_back(const_cast<char *>(a.c_str()));
        v.push_back(nullptr);
        // What the kernel shows once the new command line is in place.
        std::string want = argv[0].substr(0, 100);
        if (as == As::kRoot) {
            if (posix_spawn(&pid_, IDLE_PROC, nullptr, nullptr, v.data(), environ) != 0) pid_ = 0;
        } else {
            std::string exe = as == As::kNobody ? idle_copy() : std::string(IDLE_PROC);
            if (exe.empty()) return;
            int fds[2];
            if (pipe(fds) != 0) return;
            pid_t child = fork();
            if (child == 0) {
                close(fds[0]);
                if (as == As::kNobody) {
                    if (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0) _exit(1);
                } else {
                    // The new namespace's first process is the grandchild; its
                    // pid as this namespace sees it goes back to the test.
                    if (unshare(CLONE_NEWPID) != 0) _exit(1);
                    pid_t init = fork();
                    if (init != 0) {
                        _exit(init > 0 && write(fds[1], &init, sizeof init) == sizeof init ? 0 : 1);
                    }
                }
                close(fds[1]);
                execv(exe.c_str(), v.data());
                _exit(127);
            }
            close(fds[1]);
            if (child > 0 && as == As::kNobody) {
                pid_ = child;
            } else if (child > 0) {
                pid_t init = 0;
                if (read(fds[0], &init, sizeof init) == sizeof init) pid_ = init;
                waitpid(child, nullptr, 0);
                reap_ = false;  // orphaned at once: the init process reaps it
            }
            close(fds[0]);
        }
        // Wait until the kernel shows the new command line (at most 30 s: the
        // machine may be busy).
        for (int i = 0; i < 6000 && pid_ > 0; i++) {
            std::string got;
            os().read_file(("/proc/" + std::to_string(pid_) + "/cmdline").c_str(), &got, 128);
            if (got.compare(0, want.size(), want) == 0) break;
            usleep(5000);
        }
    }
    ~Proc() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            if (reap_) waitpid(pid_, nullptr, 0);
        }
    }
    pid_t pid() const { return pid_; }

private:
    pid_t pid_ = 0;
    bool reap_ = true;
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

// A user's look-alike earlier in /proc, and a root one of another pid
// namespace (a container's, or the test bench's peer station): neither is
// taken for the program; the root process of our namespace is.
TEST(GetPidReal, OnlyRootProcessesOfOurNamespaceCount) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to start processes as other users and namespaces";
    std::string t = token();
    std::string name = "udhcpc-" + t + " -i eth0";
    Proc nobody({"udhcpc-" + t, "-i", "eth0", "-f"}, As::kNobody);
    ASSERT_GT(nobody.pid(), 0);
    Proc other({"udhcpc-" + t, "-i", "eth0"}, As::kOtherNs);
    if (other.pid() <= 0) GTEST_SKIP() << "no pid namespace could be made here";
    EXPECT_EQ(0, get_pid_first(name.c_str()));
    EXPECT_FALSE(proc_is_own_root(nobody.pid()));
    EXPECT_FALSE(proc_is_own_root(other.pid()));

    Proc real({"udhcpc-" + t, "-i", "eth0", "-f"});
    ASSERT_GT(real.pid(), 0);
    EXPECT_TRUE(proc_is_own_root(real.pid()));
    EXPECT_EQ(real.pid(), get_pid_first(name.c_str()));
    const char *const patterns[] = {name.c_str()};
    int found[1];
    EXPECT_EQ(0, get_pids(patterns, 1, found));
    EXPECT_EQ(real.pid(), found[0]);
    EXPECT_FALSE(pid_cmdline_contains(nobody.pid(), name.c_str()));
}

}  // namespace
