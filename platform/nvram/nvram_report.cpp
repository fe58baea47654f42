#include "nvram_report.h"

#include <stdarg.h>
#include <stdio.h>
#include <syslog.h>

void nvram_report(const char *fmt, ...)
{
    char text[512];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(text, sizeof text, fmt, ap);
    va_end(ap);
    // One line each: SQLite's diagnostics may hold line ends.
    for (char *c = text; *c; c++) {
        if (*c == '\n' || *c == '\r')
            *c = ' ';
    }
    syslog(LOG_USER | LOG_ERR, "nvram: %s", text);
    fprintf(stderr, "nvram: %s\n", text);
}
