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

enum Sink { kSyslog, kOut, kErr };

__attribute__((format(printf, 2, 0))) void vemit(Sink sink, const char *fmt, va_list ap) {
    char buf[kMessageMax];
    vsnprintf(buf, sizeof buf, fmt, ap);
    switch (sink) {
    case kSyslog: os().syslog(LOG_USER | LOG_DEBUG, buf); break;
    case kOut: os().out(buf); break;
    case kErr: os().err(buf); break;
    }
}

}  // namespace

void log_gated(const char *fmt, ...) {
    if (!settings_log_enabled()) return;
    va_list ap;
    va_start(ap, fmt);
    vemit(kSyslog, fmt, ap);
    va_end(ap);
}

void log_always(const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    vemit(kSyslog, fmt, ap);
    va_end(ap);
}

void print_out(const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    vemit(kOut, fmt, ap);
    va_end(ap);
}

void print_gated(const char *fmt, ...) {
    if (!settings_log_enabled()) return;
    va_list ap;
    va_start(ap, fmt);
    vemit(kOut, fmt, ap);
    va_end(ap);
}

void print_err(const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    vemit(kErr, fmt, ap);
    va_end(ap);
}

// Call it directly after the failing call: errno is read here, and another library call in between
// may change it.
void print_perror(const char *prefix) {
    char buf[kMessageMax];
    snprintf(buf, sizeof buf, "%s: %s\n", prefix, strerror(errno));
    os().err(buf);
}
