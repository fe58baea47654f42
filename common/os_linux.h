// The Linux implementation of the OS seam. Programs with effects of their own
// (linkmgr's command relay) derive from it and install their subclass.
#pragma once

#include "os.h"

// Runs argv (no shell) and collects its standard output: at most max bytes are
// kept, the rest is drained so the program never blocks on a full pipe. With
// input (at most 4096 bytes), that text is its standard input, written into the
// pipe before the program starts: a secret handed over this way is in no
// argument. -1 when it cannot be started (or the input is too long), else its
// wait status. OsLinux::pipe_read_argv and wlanmgr's fed programs both use it.
int os_linux_pipe_argv(const std::vector<std::string> &argv, const std::string *input,
                       std::string *out, size_t max);

struct OsLinux : Os {
    int shell(const char *cmdline) override;
    int spawn(const std::vector<std::string> &argv, bool wait) override;
    int pipe_read(const char *cmdline, std::string *out, size_t max) override;
    int pipe_read_argv(const std::vector<std::string> &argv, std::string *out,
                       size_t max) override;
    int kill(pid_t pid, int sig) override;
    bool exists(const char *path) override;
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
    // No relay in a plain program: as if the relay could not be reached.
    int relay_request(const char *text, int timeout_s) override;
    void sleep_ms(unsigned ms) override;
    long long monotonic_ms() override;
    int get_time(struct timeval *tv) override;
    int set_time(const struct timeval *tv) override;
    void syslog(int priority, const char *text) override;
    void out(const char *text) override;
    void err(const char *text) override;
};
