// appwatch's passes in virtual time.
#include <gtest/gtest.h>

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

TEST_F(AppWatch, AllRunningStartsNothing) {
    run_all_but();
    EXPECT_EQ(0, appwatch_pass());
    EXPECT_EQ(Lines(8, "sleep 1000"), fake.take());
    EXPECT_EQ(8000, fake.now_ms);
}

TEST_F(AppWatch, OneMissingIsStartedOnceInItsPlace) {
    run_all_but("reachmon");
    EXPECT_EQ(1, appwatch_pass());
    EXPECT_EQ((Lines{"sleep 1000", "sleep 1000", "sleep 1000", "sh: /tmp/apps/reachmon &",
                     "sleep 1000", "sleep 1000", "sleep 1000", "sleep 1000", "sleep 1000"}),
              fake.take());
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
    // Stops the loop inside the wait after the second pass.
    fake.at(3000 + 13000 + 13000, [] { throw StopLoop{}; });
    EXPECT_THROW(appwatch_main(), StopLoop);
    Lines pass;
    for (int i = 0; i < 8; i++) {
        if (i == 6) pass.push_back("sh: /tmp/apps/coreapp &");
        pass.push_back("sleep 1000");
    }
    pass.push_back("sleep 5000");
    Lines want{"sleep 3000"};
    want.insert(want.end(), pass.begin(), pass.end());
    want.insert(want.end(), pass.begin(), pass.end());
    EXPECT_EQ(want, fake.effects());
    EXPECT_EQ(29000, fake.now_ms);  // 3 s, then 13 s a pass
}

}  // namespace
