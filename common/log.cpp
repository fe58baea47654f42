/*
 * Formats printf-style messages into a stack buffer and hands the finished text to the syslog, out
 * or err call of the installed Os. The gated functions ask settings_log_enabled() first, so a
 * closed gate costs no formatting.
 */
#include "log.h"

#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <syslog.h>

#include "os.h"
#include "settings.h"

namespace {

// Long enough for every message of the system; longer texts are cut.
constexpr size_t kMessageMax = 1024;

// buf must hold kMessageMax bytes, as the size is not passed in. At most 1023 characters and the
// NUL are written.
void vformat(char *buf, const char *fmt, va_list ap) { vsnprintf(buf, kMessageMax, fmt, ap); }

}  // namespace

void log_gated(const char *fmt, ...) {
    if (!settings_log_enabled()) return;
    char buf[kMessageMax];
    va_list ap;
    va_start(ap, fmt);
    vformat(buf, fmt, ap);
    va_end(ap);
    os().syslog(LOG_USER | LOG_DEBUG, buf);
}

void log_always(const char *fmt, ...) {
    char buf[kMessageMax];
    va_list ap;
    va_start(ap, fmt);
    vformat(buf, fmt, ap);
    va_end(ap);
    os().syslog(LOG_USER | LOG_DEBUG, buf);
}

void print_out(const char *fmt, ...) {
    char buf[kMessageMax];
    va_list ap;
    va_start(ap, fmt);
    vformat(buf, fmt, ap);
    va_end(ap);
    os().out(buf);
}

void print_gated(const char *fmt, ...) {
    if (!settings_log_enabled()) return;
    char buf[kMessageMax];
    va_list ap;
    va_start(ap, fmt);
    vformat(buf, fmt, ap);
    va_end(ap);
    os().out(buf);
}

void print_err(const char *fmt, ...) {
    char buf[kMessageMax];
    va_list ap;
    va_start(ap, fmt);
    vformat(buf, fmt, ap);
    va_end(ap);
    os().err(buf);
}

// Call it directly after the failing call: errno is read here, and another library call in between
// may change it.
void print_perror(const char *prefix) {
    char buf[kMessageMax];
    snprintf(buf, sizeof buf, "%s: %s\n", prefix, strerror(errno));
    os().err(buf);
}
