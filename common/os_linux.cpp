#include "os_linux.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <syslog.h>
#include <time.h>
#include <unistd.h>

#include "exec_path.h"
#include "fd.h"
#include "mono_clock.h"
#include "seam.h"

extern char **environ;

namespace {

// The pointers refer to argv's own strings, so argv must stay alive and unchanged while the result
// is in use. The closing null is how exec finds the end.
std::vector<char *> to_cargv(const std::vector<std::string> &argv) {
    std::vector<char *> v;
    v.reserve(argv.size() + 1);
    for (const auto &a : argv) v.push_back(const_cast<char *>(a.c_str()));
    v.push_back(nullptr);
    return v;
}

// posix_spawn of the program as posix_spawnp would find it (PATH, else its
// default), found first so that a missing program is -1 on every C library.
int spawn_found(pid_t *pid, const posix_spawn_file_actions_t *fa, std::vector<char *> &cargv) {
    const char *path = getenv("PATH");
    std::string file;
    if (!exec_path_find(cargv[0], path ? path : "/bin:/usr/bin", &file)) return -1;
    return posix_spawn(pid, file.c_str(), fa, nullptr, cargv.data(), environ) == 0 ? 0 : -1;
}

// Gives the raw wait status, not the exit code: a child that calls exit(1) yields 256 on Linux.
// Interrupted waits are repeated; other errors give -1.
int wait_child(pid_t pid) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    return status;
}

// Reads a descriptor to its end, keeping at most max bytes; the rest is
// drained so the writer never blocks on a full pipe.
void drain(int fd, std::string *out, size_t max) {
    char buf[4096];
    for (;;) {
        ssize_t n = read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        // With max 5000 and full reads, the first keeps 4096 bytes, the second 904, later ones 0.
        // The comparison keeps the unsigned subtraction from wrapping.
        size_t room = out->size() < max ? max - out->size() : 0;
        out->append(buf, static_cast<size_t>(n) < room ? static_cast<size_t>(n) : room);
    }
}

}  // namespace

int OsLinux::shell(const char *cmdline) { return ::system(cmdline); }

int OsLinux::spawn(const std::vector<std::string> &argv, bool wait) {
    if (argv.empty()) return -1;
    std::vector<std::string> full;
    if (!wait) {
        // Let a shell put the program in the background, as "cmd &" does, so no
        // zombie is left to us; the arguments stay positional, never parsed.
        full = {"sh", "-c", "\"$@\" &", "sh"};
        full.insert(full.end(), argv.begin(), argv.end());
    }
    const std::vector<std::string> &use = wait ? argv : full;
    std::vector<char *> cargv = to_cargv(use);
    pid_t pid;
    if (spawn_found(&pid, nullptr, cargv) != 0) return -1;
    int status = wait_child(pid);
    if (!wait) return status == 0 ? 0 : -1;
    return status;
}

int OsLinux::pipe_read(const char *cmdline, std::string *out, size_t max) {
    out->clear();
    FILE *p = popen(cmdline, "re");
    if (!p) return -1;
    // Reads the descriptor beneath the stdio buffer, so nothing may read from p itself.
    drain(fileno(p), out, max);
    return pclose(p);
}

int os_linux_pipe_argv(const std::vector<std::string> &argv, const std::string *input,
                       std::string *out, size_t max) {
    out->clear();
    if (argv.empty()) return -1;
    UniqueFd in_rd;
    if (input) {
        int in_fds[2];
        if (pipe2(in_fds, O_CLOEXEC) != 0) return -1;
        in_rd.reset(in_fds[0]);
        UniqueFd in_wr(in_fds[1]);
        // The input goes into the pipe before the child exists: it is small enough
        // for the pipe's buffer, and a child that ends early cannot raise SIGPIPE here.
        if (input->size() > 4096) return -1;
        if (write_all(in_wr.get(), input->data(), input->size()) != 0) return -1;
    }
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return -1;
    UniqueFd rd(fds[0]), wr(fds[1]);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    if (in_rd.valid()) posix_spawn_file_actions_adddup2(&fa, in_rd.get(), STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&fa, wr.get(), STDOUT_FILENO);
    std::vector<char *> cargv = to_cargv(argv);
    pid_t pid;
    int rc = spawn_found(&pid, &fa, cargv);
    posix_spawn_file_actions_destroy(&fa);
    if (rc != 0) return -1;
    in_rd.reset();
    wr.reset();
    drain(rd.get(), out, max);
    return wait_child(pid);
}

int OsLinux::pipe_read_argv(const std::vector<std::string> &argv, std::string *out, size_t max) {
    return os_linux_pipe_argv(argv, nullptr, out, max);
}

int OsLinux::kill(pid_t pid, int sig) { return ::kill(pid, sig); }

bool OsLinux::exists(const char *path) { return access(path, F_OK) == 0; }

int OsLinux::lstat(const char *path, struct stat *st) { return ::lstat(path, st); }

int OsLinux::read_file(const char *path, std::string *out, size_t max) {
    out->clear();
    UniqueFd fd(open(path, O_RDONLY | O_CLOEXEC));
    if (!fd.valid()) return -1;
    char buf[4096];
    while (out->size() < max) {
        // Never asks for more than is still allowed: with max 5000, 4096 bytes and then 904.
        size_t want = max - out->size() < sizeof buf ? max - out->size() : sizeof buf;
        ssize_t n = read(fd.get(), buf, want);
        if (n < 0 && errno == EINTR) continue;
        // A read error ends the loop like the end of the file: what was read so far stays in out
        // and the result is 0.
        if (n <= 0) break;
        out->append(buf, static_cast<size_t>(n));
    }
    return 0;
}

int OsLinux::write_file(const char *path, const std::string &data, int flags, mode_t mode) {
    // mode counts only when the file is created, and the umask is applied to it.
    int oflags = O_WRONLY | O_CREAT | O_CLOEXEC | ((flags & kWriteAppend) ? O_APPEND : O_TRUNC);
    if (flags & kWriteNoFollow) oflags |= O_NOFOLLOW;
    if (flags & kWriteExclusive) oflags |= O_EXCL;
    UniqueFd fd(open(path, oflags, mode));
    if (!fd.valid()) return -1;
    return write_all(fd.get(), data.data(), data.size());
}

// unlink, unlike remove(3), does not delete directories.
int OsLinux::remove(const char *path) { return unlink(path); }

int OsLinux::rename(const char *from, const char *to) { return ::rename(from, to); }

int OsLinux::mkdir(const char *path, mode_t mode) { return ::mkdir(path, mode); }

int OsLinux::create_temp(const char *templ, mode_t mode, std::string *path) {
    std::string name = templ;
    UniqueFd fd(mkostemp(&name[0], O_CLOEXEC));
    if (!fd.valid()) return -1;
    // mkostemp creates the file with mode 0600; fchmod sets the wanted mode regardless of the
    // umask. On failure the file is deleted and path stays untouched.
    if (fchmod(fd.get(), mode) != 0) {
        unlink(name.c_str());
        return -1;
    }
    *path = name;
    return 0;
}

int OsLinux::list_dir(const char *path, std::vector<std::string> *names) {
    names->clear();
    UniqueDir d(opendir(path));
    if (!d) return -1;
    while (struct dirent *e = readdir(d.get())) names->emplace_back(e->d_name);
    return 0;
}

int OsLinux::readlink(const char *path, std::string *target) {
    target->clear();
    char buf[4096];
    ssize_t n = ::readlink(path, buf, sizeof buf);
    if (n < 0) return -1;
    target->assign(buf, static_cast<size_t>(n));
    return 0;
}

int OsLinux::relay_request(const char *, int) { return 0; }

void OsLinux::sleep_ms(unsigned ms) {
    // tv_nsec must stay below one second: 2500 ms becomes 2 s and 500000000 ns.
    struct timespec ts = {static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
    // nanosleep stores the remaining time in ts, so a signal does not lengthen or shorten the
    // pause.
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
}

long long OsLinux::monotonic_ms() { return mono_ms(); }

int OsLinux::get_time(struct timeval *tv) { return gettimeofday(tv, nullptr); }
int OsLinux::set_time(const struct timeval *tv) { return settimeofday(tv, nullptr); }

// The "%s" keeps percent signs in text from being taken as conversions.
void OsLinux::syslog(int priority, const char *text) { ::syslog(priority, "%s", text); }

void OsLinux::out(const char *text) {
    fputs(text, stdout);
    // Makes the text appear at once even when standard output is a pipe or a file, which stdio
    // buffers in full.
    fflush(stdout);
}

void OsLinux::err(const char *text) { fputs(text, stderr); }

SEAM_INSTANCE(Os, OsLinux, os, os_install)

Os &os_linux() { return seam_linux_impl; }
