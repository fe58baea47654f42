/*
 * Cuts text into C strings, with the caller's pos as the only state kept between calls.
 */
#include "lines.h"

#include <string.h>

bool next_line(const std::string &text, size_t *pos, char *buf, size_t size) {
    if (size == 0 || *pos >= text.size()) return false;
    size_t n = 0;
    // One byte stays free for the NUL: with size 4, "abcdef\n" arrives as "abc", "def", "\n".
    while (n + 1 < size && *pos < text.size()) {
        char c = text[(*pos)++];
        buf[n++] = c;
        if (c == '\n') break;
    }
    buf[n] = '\0';
    return true;
}
