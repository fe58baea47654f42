// appwatch's passes in virtual time.
#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

#include "app_watch.h"
#include "os_fake.h"

namespace {

using Lines = std::vector<std::string>;

class AppWatch : public ::testing::Test {
protected:
    OsFake fake;
    void SetUp() override {
        appwatch_restart();
        fake.dirs["/proc"] = {".", "..", "self"};
        fake.add_process(1, {"/sbin/init"});
        fake.add_process(50, {"/tmp/apps/appwatch"});
    }
    // Every watched program running, as the device starts them.
    void run_all_but(const std::string &missing = "") {
        int pid = 100;
        for (const char *name : kAppWatchNames) {
            if (name != missing) fake.add_process(pid, {std::string("/tmp/apps/") + name});
            pid++;
        }
    }
};

// Reads of /proc/<pid>/cmdline: how many scans a pass made.
struct OsFakeCountingReads : OsFake {
    int cmdline_reads = 0;
    int read_file(const char *path, std::string *out, size_t max) override {
        if (strstr(path, "/cmdline")) cmdline_reads++;
        return OsFake::read_file(path, out, max);
    }
};

TEST_F(AppWatch, AllRunningStartsNothing) {
    run_all_but();
    EXPECT_EQ(0, appwatch_pass());
    EXPECT_TRUE(fake.take().empty());
    EXPECT_EQ(0, fake.now_ms);
}

TEST(AppWatchScan, OneScanOfProcServesAllEightNames) {
    appwatch_restart();
    OsFakeCountingReads fake;
    fake.dirs["/proc"] = {".", "..", "self"};
    for (int i = 0; i < 200; i++) fake.add_process(1000 + i, {"/usr/bin/other", std::to_string(i)});
    int pid = 100;
    for (const char *name : kAppWatchNames) fake.add_process(pid++, {std::string("/tmp/apps/") + name});
    EXPECT_EQ(0, appwatch_pass());
    EXPECT_EQ(208, fake.cmdline_reads);  // each process once, not once per name

    // Next pass: the eight processes found are still the programs, no scan.
    fake.cmdline_reads = 0;
    EXPECT_EQ(0, appwatch_pass());
    EXPECT_EQ(8, fake.cmdline_reads);
}

// The process found last time counts only while its command line holds the
// name: its pid may now be another program's, or the program may run anew.
TEST_F(AppWatch, AProcessFoundBeforeCountsOnlyWhileItHoldsTheName) {
    run_all_but();
    EXPECT_EQ(0, appwatch_pass());
    fake.remove_process(102);  // cmdrelay ended, its pid reused
    fake.add_process(102, {"/bin/sleep", "5"});
    fake.remove_process(105);  // taskctl ended and came back elsewhere
    fake.add_process(600, {"/tmp/apps/taskctl"});
    EXPECT_EQ(1, appwatch_pass());
    EXPECT_EQ((Lines{"sh: /tmp/apps/cmdrelay &", "sleep 1000"}), fake.take());
    fake.add_process(601, {"/tmp/apps/cmdrelay"});
    EXPECT_EQ(0, appwatch_pass());
    // Gone without a trace, after being found in the scan: started.
    fake.remove_process(600);
    EXPECT_EQ(1, appwatch_pass());
    EXPECT_EQ((Lines{"sh: /tmp/apps/taskctl &", "sleep 1000"}), fake.take());
}

TEST_F(AppWatch, OneMissingIsStartedOnceInItsPlace) {
    run_all_but("reachmon");
    EXPECT_EQ(1, appwatch_pass());
    EXPECT_EQ((Lines{"sh: /tmp/apps/reachmon &", "sleep 1000"}), fake.take());
}

TEST_F(AppWatch, AProgramStartedByAnEarlierStartIsNotStartedAgain) {
    // Starting wlanmgr brings linksel up (as a sibling may): linksel is
    // looked at again at its turn and left alone; portctl is still started.
    fake.shell_handler = [this](const std::string &cmd) {
        if (cmd == "/tmp/apps/wlanmgr &") fake.add_process(400, {"/tmp/apps/linksel"});
        return 0;
    };
    run_all_but("wlanmgr");
    fake.remove_process(101);  // linksel
    fake.remove_process(107);  // portctl
    EXPECT_EQ(2, appwatch_pass());
    EXPECT_EQ((Lines{"sh: /tmp/apps/wlanmgr &", "sh: /tmp/apps/portctl &"}), fake.effects({"sh:"}));
}

TEST_F(AppWatch, EveryMissingProgramInTableOrder) {
    EXPECT_EQ(8, appwatch_pass());
    EXPECT_EQ((Lines{"sh: /tmp/apps/wlanmgr &", "sh: /tmp/apps/linksel &", "sh: /tmp/apps/cmdrelay &",
                     "sh: /tmp/apps/reachmon &", "sh: /tmp/apps/uiserv &", "sh: /tmp/apps/taskctl &",
                     "sh: /tmp/apps/coreapp &", "sh: /tmp/apps/portctl &"}),
              fake.effects({"sh:"}));
}

TEST_F(AppWatch, ACommandLineThatMerelyContainsTheNameCounts) {
    run_all_but("taskctl");
    fake.add_process(300, {"vi", "/home/notes/taskctl.txt"});
    EXPECT_EQ(0, appwatch_pass());
    EXPECT_TRUE(fake.effects({"sh:"}).empty());
}

TEST_F(AppWatch, UnreadableProcStartsEverythingAndSaysSo) {
    fake.dirs.erase("/proc");
    EXPECT_EQ(8, appwatch_pass());
    Lines out = fake.effects({"out:"});
    EXPECT_EQ(Lines(8, "out: wlanmgr cannot open /proc"), out);
    EXPECT_EQ(8u, fake.effects({"sh:"}).size());
}

struct StopLoop {};

TEST_F(AppWatch, FirstCheckAfterThreeSecondsThenPassesEvery13) {
    run_all_but("coreapp");
    // Stops the loop inside the wait after the third pass.
    fake.at(3000 + 13000 + 13000 + 13000, [] { throw StopLoop{}; });
    fake.shell_handler = [this](const std::string &cmd) {
        // Started in the second pass, it stays up from then on.
        if (cmd == "/tmp/apps/coreapp &" && fake.now_ms > 3000) fake.add_process(500, {"/tmp/apps/coreapp"});
        return 0;
    };
    EXPECT_THROW(appwatch_main(), StopLoop);
    const Lines start = {"sh: /tmp/apps/coreapp &", "sleep 1000", "sleep 12000"};
    Lines want{"sleep 3000"};
    want.insert(want.end(), start.begin(), start.end());
    want.insert(want.end(), start.begin(), start.end());
    want.push_back("sleep 13000");  // all running: one wake-up a pass
    EXPECT_EQ(want, fake.effects());
    EXPECT_EQ(42000, fake.now_ms);  // 3 s, then 13 s a pass
}

}  // namespace
