#include "plain_command.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <errno.h>

#include "command.h"
#include "exec_path.h"
#include "fd.h"

extern char **environ;

namespace {

// Keywords and builtins of dash, busybox ash and bash that a word of the
// plain character set can spell: the shell would not look them up on PATH.
const char *const kShellWords[] = {
    ".", ":", "alias", "bg", "bind", "break", "builtin", "caller", "case", "cd", "chdir",
    "command", "compgen", "complete", "compopt", "continue", "coproc", "declare", "dirs",
    "disown", "do", "done", "echo", "elif", "else", "enable", "esac", "eval", "exec", "exit",
    "export", "false", "fc", "fg", "fi", "for", "function", "getopts", "hash", "help",
    "history", "if", "in", "jobs", "kill", "let", "local", "logout", "mapfile", "popd",
    "printf", "pushd", "pwd", "read", "readarray", "readonly", "return", "select", "set",
    "shift", "shopt", "source", "suspend", "test", "then", "time", "times", "trap", "true",
    "type", "typeset", "ulimit", "umask", "unalias", "unset", "until", "wait", "while",
};

bool plain_char(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
           strchr("_./:=,+-", c) != nullptr;
}

// PWD as dash exports it to every command: the inherited value when it is
// absolute and names the working directory, else the working directory.
std::string shell_pwd() {
    const char *env = getenv("PWD");
    struct stat a, b;
    if (env && env[0] == '/' && stat(env, &a) == 0 && stat(".", &b) == 0 &&
        a.st_dev == b.st_dev && a.st_ino == b.st_ino)
        return env;
    char buf[4096];
    return getcwd(buf, sizeof buf) ? buf : "";
}

// The file the shell would run for word: as dash searches PATH (an empty entry
// is the working directory; a word with '/' is not searched), the first
// regular file we may execute. Only one that starts with "#!" or is an ELF
// image is taken: the shell runs any other file itself as a script.
bool find_program(const std::string &word, const char *path, std::string *ret) {
    std::string c;
    if (!exec_path_find(word, path, &c)) return false;
    UniqueFd fd(open(c.c_str(), O_RDONLY | O_CLOEXEC));
    unsigned char head[4] = {0, 0, 0, 0};
    if (!fd.valid() || read(fd.get(), head, sizeof head) < 2) return false;
    bool script = head[0] == '#' && head[1] == '!';
    bool elf = head[0] == 0x7f && head[1] == 'E' && head[2] == 'L' && head[3] == 'F';
    if (!script && !elf) return false;
    *ret = c;
    return true;
}

// Children start as the shell's do (SpawnAttr).
int spawn_plain(const std::string &file, const std::vector<std::string> &words, pid_t *pid) {
    std::vector<char *> argv;
    for (const auto &w : words) argv.push_back(const_cast<char *>(w.c_str()));
    argv.push_back(nullptr);
    std::string pwd = "PWD=" + shell_pwd();
    std::vector<char *> envp;
    for (char **e = environ; *e; e++)
        if (strncmp(*e, "PWD=", 4) != 0) envp.push_back(*e);
    if (pwd.size() > 4) envp.push_back(const_cast<char *>(pwd.c_str()));
    envp.push_back(nullptr);

    SpawnAttr sa(false);
    if (!sa.ok) return -1;
    int rc = posix_spawn(pid, file.c_str(), nullptr, &sa.attr, argv.data(), envp.data());
    return rc == 0 ? 0 : -1;
}

}  // namespace

bool plain_command_shell_word(const char *word) {
    for (const char *w : kShellWords)
        if (strcmp(w, word) == 0) return true;
    return false;
}

bool plain_command_split(const char *text, std::vector<std::string> *ret_words) {
    std::vector<std::string> words;
    const char *p = text;
    for (;;) {
        while (*p == ' ' || *p == '\t') p++;
        if (!*p) break;
        const char *start = p;
        while (*p && *p != ' ' && *p != '\t') {
            if (!plain_char(*p)) return false;
            p++;
        }
        words.emplace_back(start, p);
    }
    if (words.empty()) return false;
    if (words[0].find('=') != std::string::npos) return false;
    if (plain_command_shell_word(words[0].c_str())) return false;
    *ret_words = std::move(words);
    return true;
}

int plain_command_run(const char *text) {
    std::vector<std::string> words;
    if (!plain_command_split(text, &words)) return kPlainCommandNotRun;
    // Without PATH dash and execvp search different defaults.
    const char *path = getenv("PATH");
    if (!path || !*path) return kPlainCommandNotRun;
    std::string file;
    if (!find_program(words[0], path, &file)) return kPlainCommandNotRun;
    pid_t pid;
    if (spawn_plain(file, words, &pid) != 0) return kPlainCommandNotRun;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    // The shell reports a command a signal ended on its standard error
    // (SIGINT and SIGPIPE excepted), as dash words it.
    if (WIFSIGNALED(status) && WTERMSIG(status) != SIGINT && WTERMSIG(status) != SIGPIPE)
        fprintf(stderr, "%s%s\n", strsignal(WTERMSIG(status)),
                WCOREDUMP(status) ? " (core dumped)" : "");
    return command_exit_code(status);
}
