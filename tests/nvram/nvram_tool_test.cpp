// The nvram tool at the device's own paths, inside a private mount namespace
// (see nvram_sandbox.h): commands, exit statuses, messages, boots.
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "nvram.h"
#include "nvram_paths.h"
#include "nvram_sandbox.h"

extern char **environ;

namespace {

// One finished call. rc stays -1 when the pipes or the process could not be made, so it cannot be
// mistaken for an exit status.
struct ToolRun {
    int rc = -1;
    std::string out;
    std::string err;
};

// The tool's environment: the test's own, less NVRAM_DIR, plus extra.
std::vector<std::string> tool_env(const std::vector<std::string> &extra)
{
    std::vector<std::string> env;
    // The '=' belongs to the prefix, so a variable whose name merely starts the same way is kept.
    // Dropping the inherited value keeps a developer's own setting from redirecting the tests, and
    // leaves no duplicate when extra sets it again.
    const std::string own = std::string(NVRAM_DIR_ENV) + "=";
    for (char **e = environ; *e; e++) {
        if (std::string(*e).rfind(own, 0) != 0)
            env.push_back(*e);
    }
    env.insert(env.end(), extra.begin(), extra.end());
    return env;
}

// Starts args[0], which has to be a path since posix_spawn does not search PATH, and returns
// without waiting. A negative descriptor leaves the child with the test's own stdout or stderr.
// The caller must pass the pid to exit_code, which also reaps the child; -1 means it did not
// start.
pid_t spawn(const std::vector<std::string> &args, int out_fd, int err_fd,
            const std::vector<std::string> &extra_env = {})
{
    std::vector<char *> argv;
    for (const std::string &a : args)
        argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    // Has to be a named local: envp holds pointers into these strings, which must stay alive and
    // unmoved until posix_spawn returns.
    std::vector<std::string> env = tool_env(extra_env);
    std::vector<char *> envp;
    for (const std::string &e : env)
        envp.push_back(const_cast<char *>(e.c_str()));
    envp.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    if (out_fd >= 0)
        posix_spawn_file_actions_adddup2(&fa, out_fd, 1);
    if (err_fd >= 0)
        posix_spawn_file_actions_adddup2(&fa, err_fd, 2);
    pid_t pid = -1;
    if (posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), envp.data()) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy(&fa);
    return pid;
}

// Blocks until the child ends. A death by signal becomes 128 plus the signal number, as a shell
// reports it: SIGSEGV (11) gives 139, which none of the expected statuses 0, 1 and 2 can match.
int exit_code(pid_t pid)
{
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid)
        return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Runs a command to its end and collects both streams. They are drained together, before the wait:
// a child blocked on a full stderr pipe would never finish if stdout were read to its end first,
// or if exit_code were called before reading.
ToolRun run(const std::vector<std::string> &args, const std::vector<std::string> &extra_env = {})
{
    ToolRun r;
    int out[2], err[2];
    // Close-on-exec keeps the original pipe ends out of the child; the copies that dup2 makes at 1
    // and 2 do not carry the flag and stay open.
    if (pipe2(out, O_CLOEXEC) < 0 || pipe2(err, O_CLOEXEC) < 0)
        return r;
    pid_t pid = spawn(args, out[1], err[1], extra_env);
    // The parent's write ends must go, or the reads below would never see end of file and the loop
    // would wait forever.
    close(out[1]);
    close(err[1]);
    struct pollfd p[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    std::string *dst[2] = {&r.out, &r.err};
    int open_count = 2;
    while (open_count > 0 && poll(p, 2, -1) > 0) {
        for (int i = 0; i < 2; i++) {
            // Any event counts, not just POLLIN: a writer that closed without output may raise
            // POLLHUP alone, and the read then returns 0 and retires the stream. Setting fd to -1
            // makes poll ignore that entry while the other stream goes on.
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

ToolRun nvram(const std::vector<std::string> &args, const std::vector<std::string> &extra_env = {})
{
    std::vector<std::string> full{NVRAM_TOOL};
    full.insert(full.end(), args.begin(), args.end());
    return run(full, extra_env);
}

// The tool with its store under dir.
ToolRun nvram_in(const std::string &dir, const std::vector<std::string> &args)
{
    return nvram(args, {std::string(NVRAM_DIR_ENV) + "=" + dir});
}

int mode_of(const char *path)
{
    struct stat st;
    return lstat(path, &st) < 0 ? -1 : int(st.st_mode & 07777);
}

// The namespace lasts for the process, so the first test enters it and later ones find it ready;
// the reset before each test is what separates them. A skip or a failed assertion in SetUp keeps
// the test body from running.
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

// One call in a sequence sharing one store: each expected output depends on the steps before it,
// so their order matters.
struct Step {
    std::vector<std::string> args;
    int rc;
    const char *out;
};

TEST_F(NvramToolTest, CommandsPrintAndExitAsDocumented)
{
    // A missing key and an empty value must stay distinguishable: the first exits 1 and prints
    // nothing, the second exits 0 and prints a bare line end. Unsetting a key twice succeeds both
    // times. The commit leaves what show prints unchanged.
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
    // 65 and 4097 characters are lengths the tool must refuse. The key is made of another letter
    // than the value, so the search for a run of 's' in the message can only hit an echoed value.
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
        // The argument is cut to 12 characters so a failure does not print the 4097-character
        // value.
        SCOPED_TRACE(args.empty() ? "(none)" : args[0] + (args.size() > 1 ? " " + args[1].substr(0, 12) : ""));
        ToolRun r = nvram(args);
        EXPECT_EQ(2, r.rc);
        EXPECT_EQ("", r.out);
        EXPECT_NE("", r.err);
        EXPECT_EQ(std::string::npos, r.err.find("ssssssss")) << "value echoed";
    }
    // None of the refused calls may have left anything behind: the key set before them is still
    // the only one.
    EXPECT_EQ("keep=1\n", nvram({"show"}).out);

    ToolRun help = nvram({"--help"});
    EXPECT_EQ(0, help.rc);
    EXPECT_NE(std::string::npos, help.out.find("usage: nvram get KEY"));
}

TEST_F(NvramToolTest, CommitSurvivesRebootAndFilesArePrivate)
{
    // Child processes inherit the umask. With it cleared, the modes 0700 and 0600 checked below
    // must come from the tool's own choice and not from a strict umask of the test's environment.
    mode_t saved = umask(0);
    EXPECT_EQ(0, nvram({"set", "wifi_passwd=secret"}).rc);
    EXPECT_EQ(0, nvram({"commit"}).rc);
    // Set after the commit, so it exists only in the running store and must be gone after the
    // reboot below.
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
    // The temporary stream is closed at the end of this statement, so the text is on file before
    // the tool starts.
    std::ofstream("/etc/nvram/nvram.db") << "not a database";

    ToolRun first = nvram({"get", "wifi_ssid"});
    EXPECT_EQ(1, first.rc);
    EXPECT_EQ("", first.out);
    EXPECT_NE(std::string::npos, first.err.find("nvram: persistent copy /etc/nvram/nvram.db is broken"))
        << first.err;
    // The first call has already dealt with the broken copy, so this one finds the key missing as
    // before but has nothing to report.
    ToolRun second = nvram({"get", "wifi_ssid"});
    EXPECT_EQ(1, second.rc);
    EXPECT_EQ("", second.err);

    // The shell expands the unknown suffix. The exact comparison also shows that one file was set
    // aside: two copies would print the text twice.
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
    // All eight are started before the first is waited for, so they can overlap while the running
    // store is still absent. If one loaded the copy over a store another had already written to,
    // that writer's key would be missing from the final listing.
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
    // Command substitution strips the line end that get prints, so the name lands inside the
    // command line.
    ToolRun r = run({"/bin/sh", "-c", std::string("echo udhcpc -i $(") + NVRAM_TOOL + " get lte_interface)"});
    EXPECT_EQ("udhcpc -i usb0\n", r.out);
}

// A store of its own for trying the tool out: the device's files stay as
// they are, a reboot is the removal of the running directory.
TEST_F(NvramToolTest, StoreDirKeepsTheDeviceFilesUntouched)
{
    char tmpl[] = "/tmp/nvram-try.XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(tmpl));
    const std::string dir = tmpl;
    mode_t saved = umask(0);
    EXPECT_EQ(0, nvram_in(dir, {"set", "wifi_passwd=secret"}).rc);
    EXPECT_EQ("secret\n", nvram_in(dir, {"get", "wifi_passwd"}).out);
    EXPECT_EQ(0, nvram_in(dir, {"commit"}).rc);
    // A trailing slash must lead to the same store. This key also comes after the commit, so the
    // show after the simulated reboot must not list it.
    EXPECT_EQ(0, nvram_in(dir + "/", {"set", "cur_net_policy=1"}).rc);
    umask(saved);
    EXPECT_EQ(0700, mode_of((dir + "/running").c_str()));
    EXPECT_EQ(0600, mode_of((dir + "/running/nvram.db").c_str()));
    EXPECT_EQ(0700, mode_of((dir + "/persistent").c_str()));
    EXPECT_EQ(0600, mode_of((dir + "/persistent/nvram.db").c_str()));
    // SetUp removed both directories, so -1 shows that no call so far created them. These checks
    // come before the next call, which does use the device's paths.
    EXPECT_EQ(-1, mode_of("/tmp/nvram"));
    EXPECT_EQ(-1, mode_of("/etc/nvram"));
    EXPECT_EQ(1, nvram({"get", "wifi_passwd"}).rc) << "the device's store";

    ASSERT_EQ(0, nvram_sandbox_remove_tree((dir + "/running").c_str()));
    EXPECT_EQ("wifi_passwd=secret\n", nvram_in(dir, {"show"}).out);

    // The library itself reads no environment: the daemons always get the
    // device's files.
    ASSERT_EQ(0, setenv(NVRAM_DIR_ENV, dir.c_str(), 1));
    EXPECT_EQ(0, nvram_set("from_library", "1"));
    unsetenv(NVRAM_DIR_ENV);
    nvram_store_paths(nullptr, nullptr); // this process's next call reopens
    // Read back from both sides: the key is in the device's store and absent from the one the
    // variable named.
    EXPECT_EQ("1\n", nvram({"get", "from_library"}).out);
    EXPECT_EQ(1, nvram_in(dir, {"get", "from_library"}).rc);
    nvram_sandbox_remove_tree(dir.c_str());
}

// Places someone else could change, or that are not plainly a directory:
// refused before the store is touched, saying why.
TEST_F(NvramToolTest, UnsafeStoreDirIsRefused)
{
    char tmpl[] = "/tmp/nvram-try.XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(tmpl));
    const std::string d = tmpl;
    // Makes a directory under d; a parent has to be made before its child. The chmod comes last
    // because mkdir's mode is narrowed by the umask, while chmod sets exactly the bits asked for,
    // such as 01777.
    auto made = [&](const std::string &name, mode_t mode, uid_t owner) {
        std::string path = d + "/" + name;
        EXPECT_EQ(0, mkdir(path.c_str(), 0700));
        EXPECT_EQ(0, chown(path.c_str(), owner, owner));
        EXPECT_EQ(0, chmod(path.c_str(), mode));
        return path;
    };
    const std::string good = made("good", 0700, 0);
    made("open", 0777, 0);
    made("group", 0770, 0);
    made("theirs", 0700, 65534);
    made("open-parent", 0777, 0);
    made("open-parent/mine", 0700, 0);
    made("sticky-parent", 01777, 0);
    made("sticky-parent/mine", 0700, 0);
    std::ofstream(d + "/file") << "x";
    ASSERT_EQ(0, symlink(good.c_str(), (d + "/link").c_str()));
    ASSERT_EQ(0, mkdir((good + "/sub").c_str(), 0700));

    // Most refused paths would otherwise work, so each isolates one reason: link/sub exists behind
    // the link, and open/../good ends at the good directory but is refused for its spelling. An
    // empty value is an error too and does not mean the default store.
    const struct {
        const char *what;
        std::string value;
        const char *reason; // nullptr: accepted
    } cases[] = {
        {"empty", "", "empty"},
        {"relative", "nvram-try", "not an absolute path"},
        {"with ..", d + "/open/../good", "not an absolute path"},
        {"with .", d + "/./good", "not an absolute path"},
        {"missing", d + "/missing", "no such directory"},
        {"a file", d + "/file", "not a directory"},
        {"a symlink to a good directory", d + "/link", "a symlink on the way"},
        {"a symlink on the way", d + "/link/sub", "a symlink on the way"},
        {"writable by others", d + "/open", "writable by others"},
        {"writable by its group", d + "/group", "writable by others"},
        {"another user's", d + "/theirs", "owned by another user"},
        {"in a parent others can write", d + "/open-parent/mine", "a parent that is not sticky"},
        {"in a sticky parent", d + "/sticky-parent/mine", nullptr},
        {"good, with slashes", d + "//good/", nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        ToolRun r = nvram_in(c.value, {"set", "a=1"});
        if (!c.reason) {
            EXPECT_EQ(0, r.rc) << r.err;
            continue;
        }
        EXPECT_EQ(2, r.rc);
        EXPECT_EQ("", r.out);
        EXPECT_NE(std::string::npos, r.err.find("nvram: NVRAM_DIR=" + c.value + " refused: ")) << r.err;
        EXPECT_NE(std::string::npos, r.err.find(c.reason)) << r.err;
    }
    // A refusal must come before anything is created, so the directories that would have been
    // written to have no running store in them.
    EXPECT_EQ(-1, mode_of((d + "/open/running").c_str()));
    EXPECT_EQ(-1, mode_of((d + "/theirs/running").c_str()));
    EXPECT_EQ(-1, mode_of((d + "/open-parent/mine/running").c_str()));
    EXPECT_EQ(-1, mode_of("/tmp/nvram")) << "fell back to the device's store";
    nvram_sandbox_remove_tree(d.c_str());
}

} // namespace
