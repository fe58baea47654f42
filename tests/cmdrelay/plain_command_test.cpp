// Command lines the relay runs without a shell: which ones, and that they
// give what "sh -c" gives (the real /bin/sh and bash as the judges).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "command.h"
#include "fd.h"
#include "plain_command.h"

namespace {

using Words = std::vector<std::string>;

TEST(PlainCommand, SplitsOnlyLinesWithoutShellSyntax) {
    struct Case {
        const char *text;
        bool plain;
        Words words;
    } cases[] = {
        {"route del default", true, {"route", "del", "default"}},
        {"route del -net 10.0.1.0 netmask 255.255.255.0 dev eth0", true,
         {"route", "del", "-net", "10.0.1.0", "netmask", "255.255.255.0", "dev", "eth0"}},
        {"cp /tmp/wlan0/resolv.conf /etc", true, {"cp", "/tmp/wlan0/resolv.conf", "/etc"}},
        {"  iptables\t-t nat -D POSTROUTING -o wlan0 -j MASQUERADE ", true,
         {"iptables", "-t", "nat", "-D", "POSTROUTING", "-o", "wlan0", "-j", "MASQUERADE"}},
        {"/sbin/route add default gw 10.0.2.1 dev wlan0", true,
         {"/sbin/route", "add", "default", "gw", "10.0.2.1", "dev", "wlan0"}},
        {"x a=b c,d e+f g:h", true, {"x", "a=b", "c,d", "e+f", "g:h"}},
        // Shell syntax of any kind: quotes, expansions, redirections, lists,
        // globs, comments, escapes, a line break, a home directory.
        {"echo 'a b'", false, {}},
        {"route del default; reboot", false, {}},
        {"route del default && x", false, {}},
        {"cp /tmp/* /etc", false, {}},
        {"route del default >/dev/null", false, {}},
        {"route $X", false, {}},
        {"route `id`", false, {}},
        {"route del default # note", false, {}},
        {"route a\\ b", false, {}},
        {"route\ndel", false, {}},
        {"cp ~/x /etc", false, {}},
        {"route (x)", false, {}},
        // An assignment, a keyword or builtin first: the shell would not run
        // a program of that name from PATH.
        {"PATH=/tmp route del default", false, {}},
        {"a=b", false, {}},
        {"kill 1", false, {}},
        {"echo hi", false, {}},
        {"exec route", false, {}},
        {"exit 3", false, {}},
        {"true", false, {}},
        {". /tmp/x", false, {}},
        {": x", false, {}},
        {"if x", false, {}},
        {"time route", false, {}},
        // Nothing to run.
        {"", false, {}},
        {" \t ", false, {}},
    };
    for (const Case &c : cases) {
        Words got = {"untouched"};
        EXPECT_EQ(c.plain, plain_command_split(c.text, &got)) << c.text;
        EXPECT_EQ(c.plain ? c.words : Words{"untouched"}, got) << c.text;
    }
}

std::string run_shell_text(const std::string &cmd) {
    std::string out;
    FILE *p = popen(cmd.c_str(), "r");
    if (!p) return out;
    char buf[256];
    while (fgets(buf, sizeof buf, p)) out += buf;
    pclose(p);
    return out;
}

// Every word dash or bash would take as a keyword or builtin is one the
// relay leaves to the shell.
TEST(PlainCommand, ShellWordsAreThoseOfTheRealShells) {
    std::string names = run_shell_text("bash -c 'compgen -b; compgen -k' 2>/dev/null");
    names += "chdir\nroute\ncp\niptables\ngpioctl\nenv\nls\n";
    std::istringstream in(names);
    std::string w;
    int checked = 0;
    while (std::getline(in, w)) {
        if (w.empty() || w.find_first_not_of(
                             "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_./:=,+-") !=
                             std::string::npos)
            continue;  // cannot be a plain word anyway
        for (const char *sh : {"/bin/sh", "bash"}) {
            std::string said = run_shell_text(std::string(sh) + " -c 'command -V " + w + "' 2>&1");
            bool shell_word = said.find("builtin") != std::string::npos ||
                              said.find("keyword") != std::string::npos ||
                              said.find("reserved") != std::string::npos;
            if (shell_word) {
                EXPECT_TRUE(plain_command_shell_word(w.c_str())) << sh << ": " << said;
            }
        }
        checked++;
    }
    EXPECT_GT(checked, 50);  // bash was there to ask
    EXPECT_FALSE(plain_command_shell_word("route"));
}

// Standard output and error, and the result, of one way of running a line.
struct Ran {
    std::string out;
    int rc;
};

template <typename F>
Ran capture(F run) {
    char path[] = "/tmp/plain_command_test.XXXXXX";
    UniqueFd file(mkstemp(path));
    unlink(path);
    fflush(stdout);
    fflush(stderr);
    UniqueFd saved(dup(STDOUT_FILENO)), saved_err(dup(STDERR_FILENO));
    dup2(file.get(), STDOUT_FILENO);
    dup2(file.get(), STDERR_FILENO);
    int rc = run();
    fflush(stderr);
    dup2(saved.get(), STDOUT_FILENO);
    dup2(saved_err.get(), STDERR_FILENO);
    Ran r{"", rc};
    lseek(file.get(), 0, SEEK_SET);
    char buf[4096];
    ssize_t n;
    while ((n = read(file.get(), buf, sizeof buf)) > 0) r.out.append(buf, static_cast<size_t>(n));
    return r;
}

std::string sorted_lines(const std::string &text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string l;
    while (std::getline(in, l)) lines.push_back(l);
    std::sort(lines.begin(), lines.end());
    std::string s;
    for (const auto &x : lines) s += x + "\n";
    return s;
}

TEST(PlainCommand, SameOutputAndStatusAsTheShell) {
    // A program of our own on PATH: one that ends by a signal, one without #!.
    char dir[] = "/tmp/plain_command_bin.XXXXXX";
    ASSERT_TRUE(mkdtemp(dir));
    std::string bin = dir;
    {
        UniqueFd f(open((bin + "/selfkill").c_str(), O_WRONLY | O_CREAT | O_EXCL, 0755));
        ASSERT_TRUE(f.valid());
        const char text[] = "#!/bin/sh\necho going\nkill -KILL $$\n";
        ASSERT_EQ(static_cast<ssize_t>(sizeof text - 1), write(f.get(), text, sizeof text - 1));
        UniqueFd g(open((bin + "/noshebang").c_str(), O_WRONLY | O_CREAT | O_EXCL, 0755));
        const char text2[] = "echo from a file without an interpreter line\nexit 4\n";
        ASSERT_EQ(static_cast<ssize_t>(sizeof text2 - 1), write(g.get(), text2, sizeof text2 - 1));
    }
    std::string old_path = getenv("PATH") ? getenv("PATH") : "";
    setenv("PATH", (bin + ":" + old_path).c_str(), 1);

    struct Case {
        const char *line;
        bool direct;  // runs without the shell
    } cases[] = {
        {"env", true},                    // the environment, PWD included
        {"ls -d / /tmp", true},
        {"ls /no/such/dir", true},        // exit 2, a message
        {"selfkill", true},               // 128 + 9, the shell's "Killed"
        {"noshebang", false},             // exec fails: the shell runs it
        {"no-such-program-here", false},  // the shell says "not found", 127
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line);
        Ran direct = capture([&] { return plain_command_run(c.line); });
        Ran shell = capture([&] { return command_run_shell(c.line); });
        if (!c.direct) {
            EXPECT_EQ(kPlainCommandNotRun, direct.rc);
            EXPECT_EQ("", direct.out);
            continue;
        }
        EXPECT_EQ(shell.rc, direct.rc);
        EXPECT_EQ(sorted_lines(shell.out), sorted_lines(direct.out));
    }
    EXPECT_EQ(137, capture([] { return plain_command_run("selfkill"); }).rc);

    // Without PATH the shell's own default search applies: left to it.
    unsetenv("PATH");
    EXPECT_EQ(kPlainCommandNotRun, plain_command_run("ls /"));
    setenv("PATH", old_path.c_str(), 1);
    unlink((bin + "/selfkill").c_str());
    unlink((bin + "/noshebang").c_str());
    rmdir(dir);
}

// A line starting with '-' is a command for the shell, never its options
// (read as options, "-s" or "-i" would make it read standard input).
TEST(ShellLine, DashFirstIsACommand) {
    char dir[] = "/tmp/dash_line_bin.XXXXXX";
    ASSERT_TRUE(mkdtemp(dir));
    std::string bin = dir;
    {
        UniqueFd f(open((bin + "/-x").c_str(), O_WRONLY | O_CREAT | O_EXCL, 0755));
        ASSERT_TRUE(f.valid());
        const char text[] = "#!/bin/sh\necho \"ran $0 $*\"\n";
        ASSERT_EQ(static_cast<ssize_t>(sizeof text - 1), write(f.get(), text, sizeof text - 1));
    }
    std::string old_path = getenv("PATH") ? getenv("PATH") : "";
    setenv("PATH", (bin + ":" + old_path).c_str(), 1);
    const struct {
        const char *line;
        int rc;
        const char *out;  // part of what it printed
    } cases[] = {
        {"-x", 0, "/-x \n"},
        {"-x -c 'a b'", 0, "/-x -c a b\n"},
        {"-s", 127, "not found"},
        {"-i", 127, "not found"},
        {"-c true", 127, "not found"},
        {"--", 127, "not found"},
        {"- ; echo after", 0, "after"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.line);
        Ran r = capture([&] { return command_run_shell(c.line); });
        EXPECT_EQ(c.rc, r.rc) << r.out;
        EXPECT_NE(std::string::npos, r.out.find(c.out)) << r.out;
    }
    // $0 is still the shell's name, as without "--".
    Ran zero = capture([] { return command_run_shell("echo $0"); });
    EXPECT_EQ("sh\n", zero.out);
    setenv("PATH", old_path.c_str(), 1);
    unlink((bin + "/-x").c_str());
    rmdir(dir);
}

}  // namespace
