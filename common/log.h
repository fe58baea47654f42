// Messages of the system. linkmgr writes its diagnostics to syslog (LOG_USER,
// LOG_DEBUG) behind the "print_log_en" gate; wlanmgr writes its gated ones to
// standard output. Every gated message reads the gate anew.
#pragma once

#include <stdarg.h>

// syslog LOG_USER|LOG_DEBUG, only when "print_log_en" is non-zero.
void log_gated(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
// syslog LOG_USER|LOG_DEBUG, always.
void log_always(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
// Standard output, always (flushed).
void print_out(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
// Standard output, only when "print_log_en" is non-zero.
void print_gated(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
// Standard error, always.
void print_err(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
// perror(3) through the seam: "<prefix>: <strerror(errno)>\n" on standard error.
void print_perror(const char *prefix);
