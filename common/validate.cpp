/*
 * Checks text character by character without changing it, and rejects null throughout.
 * is_ip_address builds on is_ipv4_dotted and leaves the IPv6 form to inet_pton.
 */
#include "validate.h"

#include <arpa/inet.h>
#include <string.h>

bool is_ipv4_dotted(const char *text) {
    if (!text) return false;
    const char *p = text;
    for (int part = 0; part < 4; part++) {
        if (part > 0) {
            if (*p != '.') return false;
            p++;
        }
        // "0" followed by a dot or the end passes, while "010" and "00" fail.
        if (p[0] == '0' && p[1] >= '0' && p[1] <= '9') return false;  // octal to inet_aton
        int digits = 0, value = 0;
        while (*p >= '0' && *p <= '9') {
            value = value * 10 + (*p - '0');
            digits++;
            p++;
            // Stopping at the fourth digit also keeps value from overflowing on long input.
            if (digits > 3) return false;
        }
        if (digits == 0 || value > 255) return false;
    }
    // Anything after the fourth number, such as a line end or "/24", fails here.
    return *p == '\0';
}

bool is_ip_address(const char *text) {
    if (!text) return false;
    if (is_ipv4_dotted(text)) return true;
    struct in6_addr a;
    // inet_pton's IPv6 form takes hex groups, colons and a dotted tail only.
    return strchr(text, ':') && inet_pton(AF_INET6, text, &a) == 1;
}

bool is_ifname(const char *text) {
    if (!text) return false;
    size_t n = strlen(text);
    if (n < 1 || n > 15) return false;
    if (strcmp(text, ".") == 0 || strcmp(text, "..") == 0 || text[0] == '-') return false;
    for (size_t i = 0; i < n; i++) {
        char c = text[i];
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                  c == '.' || c == '-' || c == '_';
        if (!ok) return false;
    }
    return true;
}

bool is_single_line(const char *text) {
    if (!text) return false;
    // Read as unsigned so that bytes from 0x80 up, as in UTF-8 text, pass; as signed chars they
    // would compare below 0x20.
    for (const unsigned char *p = reinterpret_cast<const unsigned char *>(text); *p; p++) {
        if (*p < 0x20 || *p == 0x7f) return false;
    }
    return true;
}
