// The Linux pipe_input against real child processes (sh, cat, head): the
// input arrives on standard input and in no argument, the output is cut at
// max while the child still runs to its end, and the failures say -1.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <string>
#include <vector>

#include "os_linux.h"
#include "wlanmgr_os.h"

namespace {

TEST(WlanPipeInput, InputOnStandardInputNotInArguments) {
    WlanOsLinux linux_os;
    std::string out;
    // The child prints its own command line, then what came on its standard input.
    int rc = linux_os.pipe_input({"sh", "-c", "tr '\\0' ' ' </proc/$$/cmdline; echo; cat"},
                                 "secret passphrase\n", &out, 4096);
    ASSERT_TRUE(WIFEXITED(rc));
    EXPECT_EQ(0, WEXITSTATUS(rc));
    size_t nl = out.find('\n');
    ASSERT_NE(std::string::npos, nl);
    EXPECT_EQ(std::string::npos, out.substr(0, nl).find("secret"));
    EXPECT_EQ("secret passphrase\n", out.substr(nl + 1));
}

TEST(WlanPipeInput, OutputCutAtMaxAndTheRestDrained) {
    WlanOsLinux linux_os;
    std::string out;
    // Far more than a pipe holds: a child left blocked on a full pipe would hang here.
    int rc = linux_os.pipe_input({"head", "-c", "1000000", "/dev/zero"}, "", &out, 10);
    ASSERT_TRUE(WIFEXITED(rc));
    EXPECT_EQ(0, WEXITSTATUS(rc));
    EXPECT_EQ(std::string(10, '\0'), out);
}

TEST(WlanPipeInput, ExitStatusAndFailures) {
    WlanOsLinux linux_os;
    std::string out = "stale";
    int rc = linux_os.pipe_input({"sh", "-c", "cat; exit 3"}, "x", &out, 4096);
    ASSERT_TRUE(WIFEXITED(rc));
    EXPECT_EQ(3, WEXITSTATUS(rc));
    EXPECT_EQ("x", out);

    const struct {
        const char *what;
        std::vector<std::string> argv;
        std::string input;
    } failures[] = {
        {"no program", {}, "x"},
        {"program missing", {"/nonexistent/wlanmgr-test-tool"}, "x"},
        {"input longer than a pipe takes at once", {"cat"}, std::string(4097, 'a')},
    };
    for (const auto &f : failures) {
        out = "stale";
        EXPECT_EQ(-1, linux_os.pipe_input(f.argv, f.input, &out, 4096)) << f.what;
        EXPECT_EQ("", out) << f.what;
    }
}

// The common seam's argument-vector read goes the same way, without input:
// the child's standard input is the caller's, untouched.
TEST(WlanPipeInput, ReadArgvSharesTheSpawn) {
    std::string out;
    int rc = os_linux_pipe_argv({"sh", "-c", "echo out; exit 2"}, nullptr, &out, 4096);
    ASSERT_TRUE(WIFEXITED(rc));
    EXPECT_EQ(2, WEXITSTATUS(rc));
    EXPECT_EQ("out\n", out);
    OsLinux seam;
    EXPECT_EQ(-1, seam.pipe_read_argv({"/nonexistent/wlanmgr-test-tool"}, &out, 4096));
}

}  // namespace
