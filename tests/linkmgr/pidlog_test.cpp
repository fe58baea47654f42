// The pid log on a private /tmp.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "pidlog.h"
#include "private_mounts.h"

namespace {

// Splits "pid:<digits>\tname:<name>" into its parts; false when malformed.
bool parse_record(const std::string &line, std::string *tid, std::string *name) {
    size_t tab = line.find('\t');
    if (line.compare(0, 4, "pid:") != 0 || tab == std::string::npos || tab == 4) return false;
    *tid = line.substr(4, tab - 4);
    if (tid->find_first_not_of("0123456789") != std::string::npos) return false;
    if (line.compare(tab + 1, 5, "name:") != 0) return false;
    *name = line.substr(tab + 6);
    return true;
}

std::string slurp(const char *path) {
    std::ifstream f(path);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

class PidLog : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_EQ(0, enter_private_tmp()); }
};

TEST_F(PidLog, StartsAfreshWithOneRecordPerWrite) {
    { std::ofstream("/tmp/pidlog.txt") << "pid:1\tname:stale\n"; }
    pidlog_open();
    pidlog_write("main");
    pidlog_write(nullptr);
    std::thread([] { pidlog_write("netSwitchTask"); }).join();

    std::string log = slurp("/tmp/pidlog.txt");
    std::istringstream lines(log);
    std::string first, second, extra;
    std::getline(lines, first);
    std::getline(lines, second);
    EXPECT_FALSE(std::getline(lines, extra));
    EXPECT_EQ("pid:" + std::to_string(getpid()) + "\tname:main", first);
    std::string tid, name;
    ASSERT_TRUE(parse_record(second, &tid, &name)) << second;
    EXPECT_EQ("netSwitchTask", name);
    EXPECT_NE(std::to_string(getpid()), tid);  // a thread records its own id
}

// The stream's own lock already keeps one fprintf whole, so this holds with
// or without the semaphore: it checks the records, not the guard.
TEST_F(PidLog, ConcurrentRecordsStayWholeLines) {
    pidlog_open();
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; t++) {
        threads.emplace_back([t] {
            std::string name = "task" + std::to_string(t) + std::string(200, 'x');
            for (int i = 0; i < 500; i++) pidlog_write(name.c_str());
        });
    }
    for (auto &t : threads) t.join();
    std::istringstream lines(slurp("/tmp/pidlog.txt"));
    std::string line;
    int count = 0;
    while (std::getline(lines, line)) {
        std::string tid, name;
        ASSERT_TRUE(parse_record(line, &tid, &name)) << line;
        ASSERT_EQ(205u, name.size()) << line;
        ASSERT_EQ(0u, name.compare(0, 4, "task")) << line;
        ASSERT_TRUE(name[4] >= '0' && name[4] <= '3') << line;
        ASSERT_EQ(std::string(200, 'x'), name.substr(5)) << line;
        count++;
    }
    EXPECT_EQ(2000, count);
}

TEST_F(PidLog, WhateverLiesAtThePathIsReplacedNeverFollowed) {
    // What another user can leave in /tmp: a dangling link (the old log's
    // open created its target), a link to a file, a file of theirs.
    mkdir("/tmp/victim", 0755);
    const struct {
        const char *name;
        void (*plant)();
    } cases[] = {
        {"dangling link", [] { ASSERT_EQ(0, symlink("/tmp/victim/nologin", "/tmp/pidlog.txt")); }},
        {"link to a file",
         [] {
             std::ofstream("/tmp/victim/passwd") << "root:x:0:0\n";
             ASSERT_EQ(0, symlink("/tmp/victim/passwd", "/tmp/pidlog.txt"));
         }},
        {"a file", [] { std::ofstream("/tmp/pidlog.txt") << "pid:1\tname:forged\n"; }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        unlink("/tmp/pidlog.txt");
        c.plant();
        pidlog_open();
        pidlog_write("main");
        struct stat st;
        ASSERT_EQ(0, lstat("/tmp/pidlog.txt", &st));
        EXPECT_TRUE(S_ISREG(st.st_mode));
        EXPECT_EQ("pid:" + std::to_string(getpid()) + "\tname:main\n", slurp("/tmp/pidlog.txt"));
        EXPECT_NE(0, access("/tmp/victim/nologin", F_OK));
    }
    EXPECT_EQ("root:x:0:0\n", slurp("/tmp/victim/passwd"));
}

TEST_F(PidLog, UnopenableLogDropsRecords) {
    // A directory in its place: the open fails, as on a read-only /tmp.
    unlink("/tmp/pidlog.txt");
    ASSERT_EQ(0, mkdir("/tmp/pidlog.txt", 0700));
    testing::internal::CaptureStdout();
    pidlog_open();
    pidlog_write("main");
    EXPECT_EQ("error open /tmp/pidlog.txt\n", testing::internal::GetCapturedStdout());
}

}  // namespace
