// The OS seam: every effect the daemons' logic has on the world goes through
// one Os object, so unit tests can run the same logic against a recording fake
// in virtual time (tests/support/os_fake.h).
//
// Rules for code behind the seam:
//   - decisions live in plain functions that call os() for effects;
//   - os() is process-wide; main() keeps the Linux implementation, tests
//     install a fake with os_install();
//   - results are int status codes as the callers expect (no exceptions).
//
// Program-specific effects (interface ioctls, UDP/raw sockets, framebuffer)
// get their own small seam next to the program, following the same pattern.
#pragma once

#include <stddef.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/types.h>

#include <string>
#include <vector>

struct Os {
    virtual ~Os() = default;

    // --- processes -------------------------------------------------------
    // Runs a shell command line with /bin/sh -c and waits (system(3)).
    // A trailing " &" puts the program in the background, as the shell does.
    virtual int shell(const char *cmdline) = 0;
    // Runs argv[0] with the given argument vector, no shell involved.
    // wait=true: returns the exit status (-1 if it could not run);
    // wait=false: returns 0 once started, -1 if it could not be started.
    virtual int spawn(const std::vector<std::string> &argv, bool wait) = 0;
    // Runs a shell command line and collects its standard output (at most
    // max bytes are kept). Returns -1 when the command could not be started,
    // else its wait status as pclose(3) gives it.
    virtual int pipe_read(const char *cmdline, std::string *out, size_t max) = 0;
    // As pipe_read, with an argument vector instead of a shell line.
    virtual int pipe_read_argv(const std::vector<std::string> &argv, std::string *out,
                               size_t max) = 0;
    // kill(2).
    virtual int kill(pid_t pid, int sig) = 0;

    // --- files -------------------------------------------------------------
    // access(path, F_OK) == 0.
    virtual bool exists(const char *path) = 0;
    // lstat(2): type, owner and mode of what is at path itself (a symbolic
    // link is not followed). 0, or -1 with errno set.
    virtual int lstat(const char *path, struct stat *st) = 0;
    // Reads at most max bytes. Returns -1 when the file cannot be opened.
    virtual int read_file(const char *path, std::string *out, size_t max) = 0;
    // Writes data to path, replacing it or, with kWriteAppend, appending;
    // creates it with the given mode when missing. Returns 0, or -1 on failure.
    enum WriteFlags {
        kWriteAppend = 1,     // O_APPEND instead of O_TRUNC
        kWriteNoFollow = 2,   // refuse a symbolic link at path (O_NOFOLLOW)
        kWriteExclusive = 4,  // fail when path exists (O_EXCL)
    };
    virtual int write_file(const char *path, const std::string &data, int flags,
                           mode_t mode) = 0;
    virtual int remove(const char *path) = 0;
    virtual int rename(const char *from, const char *to) = 0;
    virtual int mkdir(const char *path, mode_t mode) = 0;
    // Creates a new, unique, empty file from templ (ending in "XXXXXX", as
    // mkstemp) with the given mode; its name goes to path. 0, or -1.
    virtual int create_temp(const char *templ, mode_t mode, std::string *path) = 0;
    // Names of the entries of a directory, in the order the directory yields
    // them ("." and ".." included, as readdir gives them). -1 when it cannot
    // be opened.
    virtual int list_dir(const char *path, std::vector<std::string> *names) = 0;
    // readlink(2): the target of the link at path, as text. 0, or -1.
    virtual int readlink(const char *path, std::string *target) = 0;

    // --- settings store ------------------------------------------------------
    // As nvram_get: null when unset. The text stays valid at least until the
    // next few settings calls of the calling thread; copy it at once.
    virtual const char *setting_get(const char *key) = 0;
    virtual int setting_set(const char *key, const char *value) = 0;
    virtual int setting_commit() = 0;

    // --- command relay -------------------------------------------------------
    // One relay request (see linkmgr/cmdrelay_client.h for the results).
    virtual int relay_request(const char *text, int timeout_s) = 0;

    // --- time ------------------------------------------------------------------
    virtual void sleep_ms(unsigned ms) = 0;
    // Monotonic milliseconds, for intervals.
    virtual long long monotonic_ms() = 0;
    // Wall clock, and setting it (settimeofday without time zone).
    virtual int get_time(struct timeval *tv) = 0;
    virtual int set_time(const struct timeval *tv) = 0;

    // --- messages ---------------------------------------------------------------
    virtual void syslog(int priority, const char *text) = 0;
    virtual void out(const char *text) = 0;  // standard output, flushed
    virtual void err(const char *text) = 0;  // standard error
};

// The process-wide seam. Defaults to the Linux implementation.
Os &os();
// Installs another implementation (tests); returns the previous one.
Os *os_install(Os *impl);
// The Linux implementation, for tests that want to wrap or restore it.
Os &os_linux();
