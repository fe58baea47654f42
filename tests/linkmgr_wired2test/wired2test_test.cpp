// The wired self-test: ping verdicts from scripted ping output, and the
// task's trigger, retries and verdict key.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "file_watch.h"
#include "os_fake.h"
#include "wired2test.h"

namespace {

using Lines = std::vector<std::string>;

// Serves both as the key of the scripted pipe and as the expected log text, so it must equal the
// command that ping_check runs, character for character.
const char kPing[] = "ping -c 1 192.168.2.128";
const char kTrigger[] = "/tmp/Wired2TestStart";

const std::string kHeader = "PING 192.168.2.128 (192.168.2.128) 56(84) bytes of data.\n";
const std::string kAnswered =
    kHeader +
    "64 bytes from 192.168.2.128: icmp_seq=1 ttl=64 time=0.051 ms\n"
    "\n"
    "--- 192.168.2.128 ping statistics ---\n"
    "1 packets transmitted, 1 received, 0% packet loss, time 0ms\n"
    "rtt min/avg/max/mdev = 0.051/0.051/0.051/0.000 ms\n";
const std::string kLost =
    kHeader +
    "\n"
    "--- 192.168.2.128 ping statistics ---\n"
    "1 packets transmitted, 0 received, 100% packet loss, time 0ms\n"
    "\n";
const std::string kUnreachable =
    kHeader + "From 192.168.2.10 icmp_seq=1 Destination Host Unreachable\n" +
    "--- 192.168.2.128 ping statistics ---\n" +
    "1 packets transmitted, 0 received, +1 errors, 100% packet loss, time 0ms\n";

// The last two rows depend on the 1023-character cut. 1500 x's come as 1023 and 477, two pieces
// with no loss text, hence 1. In the last row the second piece is 1020 y's plus "0 r" and the
// third starts with "eceived", so no piece holds "0 received" and the verdict is 1 again. The row
// of header and blank lines shows that blank lines do not count towards the two.
TEST(PingCheck, VerdictFromTheOutput) {
    struct Case {
        const char *name;
        PipeReply reply;
        int verdict;
    } cases[] = {
        {"answered", {kAnswered, 0}, 1},
        {"0 received", {kLost, 256}, 0},
        {"host unreachable reported by a neighbour", {kUnreachable, 256}, 0},
        {"Network is unreachable on standard output",
         {"connect: Network is unreachable\nsecond line\n", 512}, 0},
        {"only the header line", {kHeader, 512}, 0},
        {"header and blank lines only", {kHeader + "\n\n\n", 512}, 0},
        {"no output", {"", 512}, 0},
        {"two lines, no loss reported", {kHeader + "64 bytes from 192.168.2.128\n", 0}, 1},
        {"ping cannot be started", {"", -1}, 0},
        // A line of more than 1023 characters arrives in two pieces, both counted.
        {"one long line counts as two", {std::string(1500, 'x') + "\n", 0}, 1},
        {"verdict text split across the 1023-character cut is not seen",
         {kHeader + std::string(1020, 'y') + "0 received\n", 0}, 1},
    };
    // A new OsFake for each case keeps replies and log lines from reaching the next one; the log
    // must then hold exactly one ping.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        OsFake fake;
        fake.pipes[kPing] = {c.reply};
        EXPECT_EQ(c.verdict, ping_check("192.168.2.128"));
        EXPECT_EQ((Lines{std::string("pipe: ") + kPing}), fake.take());
    }
}

TEST(PingCheck, AddressesThatAreNeverPinged) {
    OsFake fake;
    for (const char *addr : {"", "1.2", "abc", "0.0.0.0", "10.0.0.0.0"}) {
        SCOPED_TRACE(addr);
        EXPECT_EQ(0, ping_check(addr));
    }
    EXPECT_TRUE(fake.take().empty());
}

// The trigger's watch in virtual time: the file is made at made_at (the
// wait sleeps until then); with neither the file nor a time it would block
// for good, which a test must not reach.
struct FileWatchFake : FileWatch {
    explicit FileWatchFake(OsFake &f) : fake(f) { prev = file_watch_install(this); }
    ~FileWatchFake() override { file_watch_install(prev); }
    // The order of the checks matters: a broken watch fails even when the file is there, and a
    // file already there returns 1 without moving the clock or using up made_at.
    int wait_exists(const char *path) override {
        std::string line = std::string("watch ") + path;
        if (broken) {
            fake.log.push_back(line + ": failed");
            return -1;
        }
        if (fake.files.count(path)) {
            fake.log.push_back(line + ": there");
            return 1;
        }
        EXPECT_GE(made_at, 0) << "the wait would block for good";
        // EXPECT_GE records the failure but does not leave the function, so this return keeps a
        // negative made_at out of the sleep below.
        if (made_at < 0) return -1;
        // made_at is an absolute time and must not lie before now_ms, since the difference is cast
        // to unsigned for the sleep.
        long long waited = made_at - fake.now_ms;
        size_t at = fake.log.size();
        fake.sleep_ms(static_cast<unsigned>(waited));
        // Cuts off what the sleep logged, so that the wait shows as one watch line and cannot be
        // mistaken for a sleep of the task.
        fake.log.resize(at);
        fake.log.push_back(line + ": made after " + std::to_string(waited) + " ms");
        fake.files[path] = "";
        // One use only: if the file is removed later, the next wait needs a new time or the test
        // fails.
        made_at = -1;
        return 1;
    }
    OsFake &fake;
    bool broken = false;
    long long made_at = -1;
    FileWatch *prev;
};

class Wired2Test : public ::testing::Test {
protected:
    OsFake fake;
    // Declared after fake because it keeps a reference to it; members are destroyed in reverse
    // order, so the watch goes first.
    FileWatchFake watch{fake};
    void script(const std::vector<std::string> &outputs) {
        std::deque<PipeReply> q;
        // Each reply gets 0 as its second value, even the lost ones, so the verdicts in these
        // tests come from the output text alone.
        for (const auto &o : outputs) q.push_back({o, 0});
        fake.pipes[kPing] = q;
    }
};

TEST_F(Wired2Test, NoTriggerNoPingAndNoVerdict) {
    script({kAnswered});
    // Without a watch (the directory cannot be watched), the 3 s poll.
    watch.broken = true;
    EXPECT_EQ(0, wired2test_pass());
    EXPECT_EQ(0, wired2test_pass());
    EXPECT_EQ((Lines{"watch /tmp/Wired2TestStart: failed", "sleep 3000",
                     "watch /tmp/Wired2TestStart: failed", "sleep 3000"}),
              fake.take());
    // count() looks without creating the key, which operator[] would do.
    EXPECT_EQ(0u, fake.settings.count("Wired2Test"));
}

TEST_F(Wired2Test, NoWakeUpUntilTheTriggerIsMade) {
    script({kAnswered});
    watch.made_at = 7777;
    EXPECT_EQ(1, wired2test_pass());
    EXPECT_EQ((Lines{"watch /tmp/Wired2TestStart: made after 7777 ms", "sleep 3000",
                     std::string("pipe: ") + kPing, "set Wired2Test=1", "sleep 2000"}),
              fake.take());
    // While it stays, the watch is not needed: a test every 5 s.
    EXPECT_EQ(1, wired2test_pass());
    // wait_exists logs a line on each path that returns, even for a file already there, so an
    // empty list means the pass did not call it.
    EXPECT_TRUE(fake.effects({"watch"}).empty());
}

TEST_F(Wired2Test, AttemptsUntilTheFirstAnswer) {
    struct Case {
        const char *name;
        std::vector<std::string> outputs;
        int pings;
        const char *verdict;
    } cases[] = {
        {"first ping answered", {kAnswered}, 1, "1"},
        {"third ping answered", {kLost, kLost, kAnswered}, 3, "1"},
        {"silent peer", {kLost}, 3, "0"},
        {"header only each time", {kHeader}, 3, "0"},
    };
    // Set once and never removed, so no case waits on the watch and the expected lines start with
    // the 3 s sleep.
    fake.files[kTrigger] = "";
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        script(c.outputs);
        EXPECT_EQ(1, wired2test_pass());
        Lines want = {"sleep 3000"};
        for (int i = 0; i < c.pings; i++) want.push_back(std::string("pipe: ") + kPing);
        want.push_back(std::string("set Wired2Test=") + c.verdict);
        want.push_back("sleep 2000");
        EXPECT_EQ(want, fake.take());
    }
}

// Once a pass has started, losing the trigger does not stop its retries: two lost pings and one
// answer still give verdict 1. The next pass finds no file and returns 0; the broken watch lets it
// return instead of waiting for a file that no one makes.
TEST_F(Wired2Test, TriggerRemovedDuringATestStillGetsItsVerdict) {
    watch.broken = true;
    fake.files[kTrigger] = "";
    std::deque<PipeReply> q = {{kLost, 0}, {kLost, 0}, {kAnswered, 0}};
    int calls = 0;
    fake.pipe_handler = [&](const std::string &) {
        // The tool removes the trigger while the first ping runs.
        fake.files.erase(kTrigger);
        // q holds three replies, the most pings one pass makes, so a fourth call would read past
        // its end.
        return q[calls++];
    };
    EXPECT_EQ(1, wired2test_pass());
    EXPECT_EQ("1", fake.settings["Wired2Test"]);
    EXPECT_EQ(3, calls);
    fake.clear();
    EXPECT_EQ(0, wired2test_pass());
    EXPECT_EQ((Lines{"watch /tmp/Wired2TestStart: failed", "sleep 3000"}), fake.take());
}

// Each pass pings anew and overwrites the key, so an earlier 1 does not outlast a silent peer. The
// pings themselves take no virtual time, which is why the total is exactly the sleeps.
TEST_F(Wired2Test, VerdictIsRewrittenEveryFiveSecondsWhileTriggered) {
    fake.files[kTrigger] = "";
    script({kAnswered, kLost});
    wired2test_pass();
    EXPECT_EQ("1", fake.settings["Wired2Test"]);
    wired2test_pass();
    EXPECT_EQ("0", fake.settings["Wired2Test"]);
    EXPECT_EQ(10000, fake.now_ms);  // 3 s wait + 2 s pause, twice
}

}  // namespace
