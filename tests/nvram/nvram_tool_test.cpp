// The nvram tool at the device's own paths, inside a private mount namespace
// (see nvram_sandbox.h): commands, exit statuses, messages, boots.
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "nvram_sandbox.h"

extern char **environ;

namespace {

struct ToolRun {
    int rc = -1;
    std::string out;
    std::string err;
};

pid_t spawn(const std::vector<std::string> &args, int out_fd, int err_fd)
{
    std::vector<char *> argv;
    for (const std::string &a : args)
        argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    if (out_fd >= 0)
        posix_spawn_file_actions_adddup2(&fa, out_fd, 1);
    if (err_fd >= 0)
        posix_spawn_file_actions_adddup2(&fa, err_fd, 2);
    pid_t pid = -1;
    if (posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), environ) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy(&fa);
    return pid;
}

int exit_code(pid_t pid)
{
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid)
        return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

ToolRun run(const std::vector<std::string> &args)
{
    ToolRun r;
    int out[2], err[2];
    if (pipe2(out, O_CLOEXEC) < 0 || pipe2(err, O_CLOEXEC) < 0)
        return r;
    pid_t pid = spawn(args, out[1], err[1]);
    close(out[1]);
    close(err[1]);
    struct pollfd p[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    std::string *dst[2] = {&r.out, &r.err};
    int open_count = 2;
    while (open_count > 0 && poll(p, 2, -1) > 0) {
        for (int i = 0; i < 2; i++) {
            if (p[i].fd < 0 || !p[i].revents)
                continue;
            char buf[4096];
            ssize_t n = read(p[i].fd, buf, sizeof buf);
            if (n > 0) {
                dst[i]->append(buf, n);
            } else {
                close(p[i].fd);
                p[i].fd = -1;
                open_count--;
            }
        }
    }
    r.rc = exit_code(pid);
    return r;
}

ToolRun nvram(const std::vector<std::string> &args)
{
    std::vector<std::string> full{NVRAM_TOOL};
    full.insert(full.end(), args.begin(), args.end());
    return run(full);
}

int mode_of(const char *path)
{
    struct stat st;
    return lstat(path, &st) < 0 ? -1 : int(st.st_mode & 07777);
}

class NvramToolTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string why;
        if (nvram_sandbox_enter(&why) < 0)
            GTEST_SKIP() << "no private mount namespace: " << why;
        ASSERT_EQ(0, nvram_sandbox_reset()); // a first boot
    }
    // Power cycle: the running store (tmpfs) is gone, the persistent copy stays.
    static void reboot() { ASSERT_EQ(0, nvram_sandbox_remove_tree("/tmp/nvram")); }
};

struct Step {
    std::vector<std::string> args;
    int rc;
    const char *out;
};

TEST_F(NvramToolTest, CommandsPrintAndExitAsDocumented)
{
    const Step steps[] = {
        {{"get", "lte_interface"}, 1, ""},
        {{"set", "lte_interface=usb0"}, 0, ""},
        {{"get", "lte_interface"}, 0, "usb0\n"},
        {{"set", "wan_static_gw=a=b"}, 0, ""}, // split at the first '='
        {{"get", "wan_static_gw"}, 0, "a=b\n"},
        {{"set", "wifi_passwd="}, 0, ""},
        {{"get", "wifi_passwd"}, 0, "\n"},
        {{"show"}, 0, "lte_interface=usb0\nwan_static_gw=a=b\nwifi_passwd=\n"},
        {{"unset", "wan_static_gw"}, 0, ""},
        {{"unset", "wan_static_gw"}, 0, ""},
        {{"get", "wan_static_gw"}, 1, ""},
        {{"commit"}, 0, ""},
        {{"show"}, 0, "lte_interface=usb0\nwifi_passwd=\n"},
    };
    for (const Step &s : steps) {
        SCOPED_TRACE(s.args[0] + (s.args.size() > 1 ? " " + s.args[1] : ""));
        ToolRun r = nvram(s.args);
        EXPECT_EQ(s.rc, r.rc);
        EXPECT_EQ(s.out, r.out);
        EXPECT_EQ("", r.err);
    }
}

TEST_F(NvramToolTest, BadUsageAndInputAreRefusedOnStderr)
{
    ASSERT_EQ(0, nvram({"set", "keep=1"}).rc);
    const std::string long_key(65, 'k');
    const std::string secret_value(4097, 's');
    const std::vector<std::string> cases[] = {
        {},
        {"frobnicate"},
        {"get"},
        {"get", "a", "b"},
        {"set"},
        {"set", "novalue"},
        {"set", "=value"},
        {"set", "a\tb=1"},
        {"set", "a\x7f=1"},
        {"set", long_key + "=1"},
        {"set", "k=" + secret_value},
        {"get", long_key},
        {"get", ""},
        {"unset", "a\nb"},
        {"show", "extra"},
        {"commit", "extra"},
    };
    for (const auto &args : cases) {
        SCOPED_TRACE(args.empty() ? "(none)" : args[0] + (args.size() > 1 ? " " + args[1].substr(0, 12) : ""));
        ToolRun r = nvram(args);
        EXPECT_EQ(2, r.rc);
        EXPECT_EQ("", r.out);
        EXPECT_NE("", r.err);
        EXPECT_EQ(std::string::npos, r.err.find("ssssssss")) << "value echoed";
    }
    EXPECT_EQ("keep=1\n", nvram({"show"}).out);

    ToolRun help = nvram({"--help"});
    EXPECT_EQ(0, help.rc);
    EXPECT_NE(std::string::npos, help.out.find("usage: nvram get KEY"));
}

TEST_F(NvramToolTest, CommitSurvivesRebootAndFilesArePrivate)
{
    mode_t saved = umask(0);
    EXPECT_EQ(0, nvram({"set", "wifi_passwd=secret"}).rc);
    EXPECT_EQ(0, nvram({"commit"}).rc);
    EXPECT_EQ(0, nvram({"set", "cur_net_policy=1"}).rc);
    umask(saved);
    EXPECT_EQ(0700, mode_of("/tmp/nvram"));
    EXPECT_EQ(0600, mode_of("/tmp/nvram/nvram.db"));
    EXPECT_EQ(0700, mode_of("/etc/nvram"));
    EXPECT_EQ(0600, mode_of("/etc/nvram/nvram.db"));

    reboot();
    EXPECT_EQ("wifi_passwd=secret\n", nvram({"show"}).out);
}

TEST_F(NvramToolTest, BrokenCopyIsReportedOnceAndSetAside)
{
    ASSERT_EQ(0, mkdir("/etc/nvram", 0700));
    std::ofstream("/etc/nvram/nvram.db") << "not a database";

    ToolRun first = nvram({"get", "wifi_ssid"});
    EXPECT_EQ(1, first.rc);
    EXPECT_EQ("", first.out);
    EXPECT_NE(std::string::npos, first.err.find("nvram: persistent copy /etc/nvram/nvram.db is broken"))
        << first.err;
    ToolRun second = nvram({"get", "wifi_ssid"});
    EXPECT_EQ(1, second.rc);
    EXPECT_EQ("", second.err);

    ToolRun ls = run({"/bin/sh", "-c", "cat /etc/nvram/nvram.db.broken-*"});
    EXPECT_EQ("not a database", ls.out);
    EXPECT_EQ(0, nvram({"set", "wifi_ssid=home"}).rc);
    EXPECT_EQ(0, nvram({"commit"}).rc);
    reboot();
    EXPECT_EQ("home\n", nvram({"get", "wifi_ssid"}).out);
}

TEST_F(NvramToolTest, ProcessesStartingTogetherLoadTheCopyOnce)
{
    ASSERT_EQ(0, nvram({"set", "http_port=80"}).rc);
    ASSERT_EQ(0, nvram({"commit"}).rc);
    reboot();
    std::vector<pid_t> pids;
    for (int i = 0; i < 8; i++)
        pids.push_back(spawn({NVRAM_TOOL, "set", "k" + std::to_string(i) + "=" + std::to_string(i)},
                             -1, -1));
    for (pid_t pid : pids)
        EXPECT_EQ(0, exit_code(pid));
    EXPECT_EQ("http_port=80\nk0=0\nk1=1\nk2=2\nk3=3\nk4=4\nk5=5\nk6=6\nk7=7\n",
              nvram({"show"}).out);
}

TEST_F(NvramToolTest, GetFeedsAShellCommandLine)
{
    ASSERT_EQ(0, nvram({"set", "lte_interface=usb0"}).rc);
    ToolRun r = run({"/bin/sh", "-c", std::string("echo udhcpc -i $(") + NVRAM_TOOL + " get lte_interface)"});
    EXPECT_EQ("udhcpc -i usb0\n", r.out);
}

} // namespace
