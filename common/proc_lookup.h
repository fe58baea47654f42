// Finding programs by their command lines, and the cellular DHCP client's pid.
#pragma once

// What a program wants get_pid to say about itself.
struct GetPidDiag {
    bool cannot_open_gated;  // "cannot open" message only behind "print_log_en"
    bool trace_syslog;       // syslog the pattern and the pid found
};
extern const GetPidDiag kGetPidPlain;    // linkmgr, appwatch
extern const GetPidDiag kGetPidWlanmgr;  // wlanmgr

// Scans /proc for the first process whose command line (arguments joined by
// spaces, first 128 bytes) contains pattern. list receives the pid found and a
// terminating 0, or a single 0. Returns 0, or -1 for null arguments (list left
// alone) or when /proc cannot be opened (list[0] is 0).
int get_pid(const char *pattern, int *list, const GetPidDiag &diag = kGetPidPlain);

// One scan of /proc for several patterns: found[i] is what get_pid would give
// for patterns[i] at that moment (the first pid in directory order whose
// command line contains it; 0 when none or when patterns[i] is null).
// Returns 0, or -1 for null arrays or when /proc cannot be opened (all 0,
// the get_pid message once per pattern).
int get_pids(const char *const patterns[], int n, int *found,
             const GetPidDiag &diag = kGetPidPlain);

// Whether process pid's command line, as get_pid reads it, contains pattern
// now (false when it cannot be read: the process is gone).
bool pid_cmdline_contains(int pid, const char *pattern);

// First pid found for pattern, 0 when none (a convenience over get_pid).
int get_pid_first(const char *pattern, const GetPidDiag &diag = kGetPidPlain);

// The pid recorded in "/tmp/run/udhcpc.pid", 0 when unreadable or not a number.
int get_udhcpc_pid();
