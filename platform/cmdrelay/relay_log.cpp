/*
 * Formats the relay's syslog lines and escapes client bytes for use in them.
 */
#include "relay_log.h"

#include <stdarg.h>
#include <stdio.h>
#include <syslog.h>

void relay_log(const char *fmt, ...) {
    char buf[512];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    syslog(LOG_DAEMON | LOG_INFO, "cmdrelay: %s", buf);
}

void relay_log_quote(const char *text, char *out, size_t size) {
    if (size == 0) return;
    size_t o = 0;
    for (const unsigned char *p = reinterpret_cast<const unsigned char *>(text); *p; p++) {
        char piece[5];
        if (*p >= 0x20 && *p < 0x7f && *p != '\\') {
            piece[0] = static_cast<char>(*p);
            piece[1] = '\0';
        } else {
            snprintf(piece, sizeof piece, "\\x%02x", *p);
        }
        size_t n = 0;
        while (piece[n]) n++;
        // A piece goes in whole or not at all, with room kept for the NUL: at size 4 the escape
        // "\x0a" needs 5 bytes, so out stays empty.
        if (o + n >= size) break;
        for (size_t i = 0; i < n; i++) out[o++] = piece[i];
    }
    out[o] = '\0';
}
