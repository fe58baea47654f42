// The /proc readers behind the renew sequence's wait.
#include <gtest/gtest.h>

#include <signal.h>

#include <fstream>
#include <sstream>
#include <string>

#include "proc_signal.h"

namespace {

// Reads the whole capture through the stream buffer, newlines included. A file that cannot be
// opened gives an empty string rather than an error, so the caller has to notice that.
std::string capture(const char *name) {
    std::ifstream f(std::string(LINK_CAPTURES_DIR) + "/" + name);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

TEST(ProcSignal, CapturedFilesOfAProcessWithSigusr2Pending) {
    std::string status = capture("proc-status-usr2-pending.txt");
    // Stops here when the capture is missing, so that it does not look like a parser failure.
    ASSERT_FALSE(status.empty());
    uint64_t mask = 0;
    ASSERT_EQ(0, proc_status_pending(status.data(), status.size(), &mask));
    // Equality, not a bit test: SIGUSR2 must be the only signal pending in the two sets together.
    EXPECT_EQ(proc_signal_bit(SIGUSR2), mask);
    EXPECT_FALSE(mask & proc_signal_bit(SIGUSR1));

    std::string stat = capture("proc-stat-sleeping.txt");
    char state = 0;
    ASSERT_EQ(0, proc_stat_state(stat.data(), stat.size(), &state));
    EXPECT_EQ('S', state);
}

// Both lines are needed, in either order, and their masks are merged: 0x800 from SigPnd and 0x1
// from ShdPnd give 0x801.
TEST(ProcSignal, PendingFromStatusText) {
    struct Case {
        const char *text;
        int rc;
        uint64_t mask;
    } cases[] = {
        {"SigPnd:\t0000000000000000\nShdPnd:\t0000000000000000\n", 0, 0},
        // The task's and the process's pending sets are or'ed.
        {"SigPnd:\t0000000000000800\nShdPnd:\t0000000000000001\n", 0, 0x801},
        {"SigQ:\t1/96352\nShdPnd:\tffffffffffffffff\nSigPnd:\t0\n", 0, ~0ull},
        {"SigPnd:\t00000000000008AB\nShdPnd:\t0\n", 0, 0x8ab},
        // Without a newline at the end.
        {"SigPnd:\t0\nShdPnd:\t800", 0, 0x800},
        // A line of one of them missing, cut, or not hex.
        {"SigPnd:\t0000000000000000\n", -1, 0},
        {"ShdPnd:\t0000000000000000\n", -1, 0},
        {"SigPnd:\t\nShdPnd:\t0\n", -1, 0},
        {"SigPnd:\t00000000000g0000\nShdPnd:\t0\n", -1, 0},
        {"SigPnd:\t0 0\nShdPnd:\t0\n", -1, 0},
        // 17 digits do not fit.
        {"SigPnd:\t10000000000000000\nShdPnd:\t0\n", -1, 0},
        // Only at the start of a line.
        {"XSigPnd:\t0\nXShdPnd:\t0\n", -1, 0},
        {"", -1, 0},
    };
    for (const Case &c : cases) {
        // A start value that no row expects, which shows that a failed parse leaves the caller's
        // mask untouched.
        uint64_t mask = 12345;
        std::string text = c.text;
        EXPECT_EQ(c.rc, proc_status_pending(text.data(), text.size(), &mask)) << c.text;
        EXPECT_EQ(c.rc == 0 ? c.mask : 12345u, mask) << c.text;
    }
}

// The state is the single letter after the last closing parenthesis and a blank. In "812 (a) R (b)
// S 1 812" the name is "a) R (b", so the answer is S; stopping at the first parenthesis would give
// R. The text may end right after the letter, as in the Z row.
TEST(ProcSignal, StateFromStatText) {
    struct Case {
        const char *text;
        int rc;
        // Not compared in rows with rc -1; the loop expects the start value there.
        char state;
    } cases[] = {
        {"812 (udhcpc) S 1 812 812 0 -1 4194624 95 0 0 0\n", 0, 'S'},
        {"812 (udhcpc) R 1 812\n", 0, 'R'},
        {"812 (udhcpc) Z", 0, 'Z'},
        // The command name is the process's to choose: blanks and parentheses.
        {"812 (a) R (b) S 1 812\n", 0, 'S'},
        {"812 ()) D 1\n", 0, 'D'},
        {"812 (x y) t 1\n", 0, 't'},
        {"812 udhcpc S 1\n", -1, 0},
        {"812 (udhcpc S 1\n", -1, 0},
        {"812 (udhcpc)\n", -1, 0},
        {"812 (udhcpc) ", -1, 0},
        {"812 (udhcpc)S 1\n", -1, 0},
        {"812 (udhcpc) 1 1\n", -1, 0},
        {"812 (udhcpc) SS 1\n", -1, 0},
        {"812 )udhcpc( S 1\n", -1, 0},
        {"", -1, 0},
    };
    for (const Case &c : cases) {
        // Not a letter, so it cannot pass for a parsed state.
        char state = '?';
        std::string text = c.text;
        EXPECT_EQ(c.rc, proc_stat_state(text.data(), text.size(), &state)) << c.text;
        EXPECT_EQ(c.rc == 0 ? c.state : '?', state) << c.text;
    }
}

}  // namespace
