// Finding programs by their command lines, and the cellular DHCP client's pid.
//
// Every program looked for runs as root on the device itself, so every
// look-up counts only processes for which proc_is_own_root() holds: a local
// user's look-alike, or a process of another pid namespace (a container, the
// test bench's peer station), is never taken for the program nor signalled.
#pragma once

#include <stddef.h>
#include <sys/types.h>

// What a program wants get_pid to say about itself.
struct GetPidDiag {
    bool cannot_open_gated;  // "cannot open" message only behind "print_log_en"
    bool trace_syslog;       // syslog the pattern and the pid found
};
extern const GetPidDiag kGetPidPlain;    // linkmgr, appwatch
extern const GetPidDiag kGetPidWlanmgr;  // wlanmgr

// The real and effective uid of the "Uid:" line of /proc/PID/status text
// ("Uid:\t<real>\t<effective>\t<saved>\t<fs>"). 0, or -1 when there is no
// such line or its first two fields are not decimal numbers.
int proc_status_uids(const char *text, size_t len, uid_t *real_uid, uid_t *effective_uid);

// Whether process pid can be one of the device's own programs: real and
// effective uid 0, and in the caller's pid namespace (/proc/PID/ns/pid reads
// as /proc/self/ns/pid). False when the process is gone or its status or
// namespace link cannot be read: root reads both of any root process, so an
// unreadable one is gone or no root's, and not signalling it is the safe side.
// When the caller's own link cannot be read, the kernel has no pid
// namespaces: every process shares the one there is, only the uid counts.
bool proc_is_own_root(int pid);

// Scans /proc for the first process whose command line (arguments joined by
// spaces, first 128 bytes) contains pattern and that proc_is_own_root()
// accepts; the owner is looked at only for a process that matched. list receives the pid found and a
// terminating 0, or a single 0. Returns 0, or -1 for null arguments (list left
// alone) or when /proc cannot be opened (list[0] is 0).
int get_pid(const char *pattern, int *list, const GetPidDiag &diag = kGetPidPlain);

// One scan of /proc for several patterns: found[i] is what get_pid would give
// for patterns[i] at that moment (the first pid in directory order whose
// command line contains it and that proc_is_own_root() accepts; 0 when none
// or when patterns[i] is null).
// Returns 0, or -1 for null arrays or when /proc cannot be opened (all 0,
// the get_pid message once per pattern).
int get_pids(const char *const patterns[], int n, int *found,
             const GetPidDiag &diag = kGetPidPlain);

// Whether process pid's command line, as get_pid reads it, contains pattern
// now and the process is still one get_pid would count (false when it cannot
// be read: the process is gone).
bool pid_cmdline_contains(int pid, const char *pattern);

// First pid found for pattern, 0 when none (a convenience over get_pid).
int get_pid_first(const char *pattern, const GetPidDiag &diag = kGetPidPlain);

// The pid recorded in "/tmp/run/udhcpc.pid", 0 when unreadable or not a number.
// The file may be stale: callers check the process (get_pid, proc_is_own_root)
// before they act on it.
int get_udhcpc_pid();
