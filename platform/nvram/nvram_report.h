// Reports of the store about saved data it moved or could not trust.
#pragma once

// One line "nvram: ..." to syslog (LOG_USER|LOG_ERR), where the device keeps
// its logs, and to stderr, for whoever ran the command that found it.
void nvram_report(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
