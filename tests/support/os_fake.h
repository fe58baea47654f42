// Recording fake of the OS seam, in virtual time.
//
// Effects are appended to a transcript, one line each, so a test asserts the
// exact order a piece of logic produced them:
//   "sh: <command line>"          shell()
//   "exec: <arg> <arg>..."        spawn(wait=true)
//   "spawn: <arg> <arg>..."       spawn(wait=false)
//   "pipe: <command line>"        pipe_read() / pipe_read_argv() (args joined by spaces)
//   "kill <pid> <SIGNAME>"        kill()
//   "write <path>" / "append <path>" / "rm <path>" / "mv <from> <to>"
//   "mkdir <path> <octal mode>" / "mktemp <path>"
//   "set <key>=<value>" / "commit"
//   "relay: <request>"
//   "sleep <ms>"                  sleep_ms()
//   "settime <sec>.<usec>"
//   "syslog: <text>" / "out: <text>" / "err: <text>"
// Reads (files, settings, directory listings, lstat, the clock) are served from
// the fake's state and not recorded.
#pragma once

#include <sys/time.h>

#include <deque>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "os.h"

struct PipeReply {
    std::string output;
    int status = 0;  // wait status; -1 = the command could not be started
};

struct OsFake : Os {
    OsFake();
    ~OsFake() override;  // restores the previous seam

    // --- state a test sets up ------------------------------------------------
    std::map<std::string, std::string> files;             // path -> content
    std::set<std::string> unreadable;                     // exist, but open fails
    std::set<std::string> symlinks;                       // kWriteNoFollow refuses these
    std::map<std::string, std::string> link_targets;      // what readlink() gives, by path
    // Owner of a file, link or directory; root when not named here.
    std::map<std::string, uid_t> owners;
    std::map<std::string, std::vector<std::string>> dirs;  // listing of a directory
    std::map<std::string, std::string> settings;
    // Scripted command output, by exact command line (argv joined by spaces);
    // replies are consumed in order, the last one repeats.
    std::map<std::string, std::deque<PipeReply>> pipes;
    std::function<PipeReply(const std::string &)> pipe_handler;  // used when no script matches
    std::map<std::string, int> shell_status;  // by exact command line; default 0
    std::function<int(const std::string &)> shell_handler;
    std::map<std::string, int> relay_answers;  // by request text
    int relay_default = 1;
    std::function<int(const std::string &)> relay_handler;
    std::set<int> dead_pids;  // kill() fails with ESRCH for these
    // Every argument vector run (spawn, pipe_read_argv), word by word: the
    // log joins them, so a shell line would look the same there.
    std::vector<std::vector<std::string>> argv_calls;
    bool fail_set_time = false;
    bool fail_get_time = false;  // EOVERFLOW, as a 32-bit time_t gives after 2038

    // --- virtual time ----------------------------------------------------------
    long long now_ms = 0;
    struct timeval wall = {1700000000, 0};
    // Runs fn once virtual time reaches at_ms (during a sleep).
    void at(long long at_ms, std::function<void()> fn);

    // --- processes (helpers for /proc) -------------------------------------------
    // Adds a process to the fake /proc with its argument vector: cmdline,
    // status (uid as real, effective, saved and file uid) and the ns/pid link.
    // The first process added also sets /proc/self/ns/pid to kFakePidNs.
    static constexpr const char *kFakePidNs = "pid:[4026531836]";
    void add_process(int pid, const std::vector<std::string> &argv, uid_t uid = 0,
                     const std::string &pid_ns = kFakePidNs);
    void remove_process(int pid);

    // --- transcript ----------------------------------------------------------------
    std::vector<std::string> log;
    // Lines that start with one of the prefixes (all lines when empty).
    std::vector<std::string> effects(std::initializer_list<const char *> prefixes = {}) const;
    // As effects(), then clears the transcript.
    std::vector<std::string> take(std::initializer_list<const char *> prefixes = {});
    void clear() { log.clear(); }

    // --- Os ------------------------------------------------------------------------
    int shell(const char *cmdline) override;
    int spawn(const std::vector<std::string> &argv, bool wait) override;
    int pipe_read(const char *cmdline, std::string *out, size_t max) override;
    int pipe_read_argv(const std::vector<std::string> &argv, std::string *out,
                       size_t max) override;
    int kill(pid_t pid, int sig) override;
    bool exists(const char *path) override;
    // A link (symlinks), a file (files; mode from file_modes, else 0644) or a
    // directory (dirs, or anything below it; mode from file_modes, else 0755).
    int lstat(const char *path, struct stat *st) override;
    int read_file(const char *path, std::string *out, size_t max) override;
    int write_file(const char *path, const std::string &data, int flags, mode_t mode) override;
    int remove(const char *path) override;
    int rename(const char *from, const char *to) override;
    int mkdir(const char *path, mode_t mode) override;
    int create_temp(const char *templ, mode_t mode, std::string *path) override;
    int list_dir(const char *path, std::vector<std::string> *names) override;
    int readlink(const char *path, std::string *target) override;
    const char *setting_get(const char *key) override;
    int setting_set(const char *key, const char *value) override;
    int setting_commit() override;
    int relay_request(const char *text, int timeout_s) override;
    void sleep_ms(unsigned ms) override;
    long long monotonic_ms() override;
    int get_time(struct timeval *tv) override;
    int set_time(const struct timeval *tv) override;
    void syslog(int priority, const char *text) override;
    void out(const char *text) override;
    void err(const char *text) override;

    std::map<std::string, mode_t> file_modes;  // mode given at creation (or set by a test)

private:
    int scripted_pipe(const std::string &key, std::string *out, size_t max);
    void advance(long long ms);
    std::multimap<long long, std::function<void()>> events_;
    std::string setting_ring_[8];
    unsigned ring_pos_ = 0;
    unsigned temp_seq_ = 0;
    Os *prev_;
};

// Name of a signal as the transcript shows it ("SIGUSR1").
const char *signal_name(int sig);
