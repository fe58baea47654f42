// The pid log on a private /tmp.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "pidlog.h"
#include "private_mounts.h"

namespace {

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
    std::smatch m;
    ASSERT_TRUE(std::regex_match(second, m, std::regex("pid:([0-9]+)\tname:netSwitchTask")));
    EXPECT_NE(std::to_string(getpid()), m[1].str());  // a thread records its own id
}

TEST_F(PidLog, ConcurrentRecordsNeverInterleave) {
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
    const std::regex record("pid:[0-9]+\tname:task[0-3]x{200}");
    while (std::getline(lines, line)) {
        ASSERT_TRUE(std::regex_match(line, record)) << line;
        count++;
    }
    EXPECT_EQ(2000, count);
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
