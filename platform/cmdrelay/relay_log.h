// The relay's syslog lines: LOG_DAEMON | LOG_INFO, "cmdrelay: ...".
#pragma once

#include <stddef.h>

void relay_log(const char *fmt, ...) __attribute__((format(printf, 1, 2)));

// Copies text for a log line: printable ASCII as is, other bytes as \xNN, so a
// request cannot forge or split log lines. Always NUL-terminates, cuts to size.
// Pure.
void relay_log_quote(const char *text, char *out, size_t size);
