/*
 * Checks text byte by byte against what each kind of value may contain, keeping no state and
 * changing nothing. The checks that take a whole string refuse null. The address check tries the
 * dotted form first and leaves the rest to inet_pton, while the printable-text check advances by
 * the length printable_utf8_char reports and stops at its first 0.
 */
#include "validate.h"

#include <arpa/inet.h>
#include <stdint.h>
#include <string.h>

bool is_ipv4_dotted(const char *text) {
    if (!text) return false;
    const char *p = text;
    for (int part = 0; part < 4; part++) {
        if (part > 0) {
            if (*p != '.') return false;
            p++;
        }
        if (p[0] == '0' && p[1] >= '0' && p[1] <= '9') return false;  // octal to inet_aton
        int digits = 0, value = 0;
        while (*p >= '0' && *p <= '9') {
            value = value * 10 + (*p - '0');
            digits++;
            p++;
            // Leaving at the fourth digit keeps value at 9999 or less, so a long run of digits
            // cannot overflow it.
            if (digits > 3) return false;
        }
        if (digits == 0 || value > 255) return false;
    }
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
    // Read as unsigned: where char is signed, UTF-8 bytes from 0x80 up would be negative and fail
    // the test below 0x20.
    for (const unsigned char *p = reinterpret_cast<const unsigned char *>(text); *p; p++) {
        if (*p < 0x20 || *p == 0x7f) return false;
    }
    return true;
}

size_t printable_utf8_char(const unsigned char *p, size_t n) {
    if (n == 0) return 0;
    const unsigned c = p[0];
    if (c < 0x20 || c == 0x7f) return 0;
    if (c < 0x80) return 1;
    size_t len;
    uint32_t cp, min;
    if ((c & 0xE0) == 0xC0) {
        len = 2, cp = c & 0x1F, min = 0x80;
    } else if ((c & 0xF0) == 0xE0) {
        len = 3, cp = c & 0x0F, min = 0x800;
    } else if ((c & 0xF8) == 0xF0) {
        len = 4, cp = c & 0x07, min = 0x10000;
    } else {
        return 0;  // a continuation byte first, or no lead byte UTF-8 has
    }
    if (n < len) return 0;
    for (size_t i = 1; i < len; i++) {
        if ((p[i] & 0xC0) != 0x80) return 0;
        // Each continuation byte adds six bits: E2 80 A8 goes from 0x2 to 0x80 to 0x2028, a line
        // separator refused below.
        cp = (cp << 6) | (p[i] & 0x3F);
    }
    // min catches overlong forms: C0 AF decodes to 0x2F, under the 0x80 a two-byte sequence must
    // reach.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    if (cp <= 0x9F) return 0;                                     // C1 controls
    if (cp == 0x2028 || cp == 0x2029) return 0;                   // line breaks
    if ((cp >= 0x202A && cp <= 0x202E) || (cp >= 0x2066 && cp <= 0x2069)) return 0;  // bidi
    return len;
}

bool is_printable_text(const char *text, size_t max_bytes) {
    if (!text) return false;
    // One byte beyond the limit is enough to tell text that just fits from text that is too long.
    const size_t n = strnlen(text, max_bytes + 1);
    if (n > max_bytes) return false;
    const unsigned char *p = reinterpret_cast<const unsigned char *>(text);
    for (size_t i = 0; i < n;) {
        const size_t k = printable_utf8_char(p + i, n - i);
        if (k == 0) return false;
        i += k;
    }
    return true;
}
