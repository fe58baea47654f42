#include "proc_signal.h"

#include <string.h>

#include "hex.h"

namespace {

// The value of the line "<key>\t<hex>" (the key with its colon), at the
// start of a line only.
int status_hex(const char *buf, size_t len, const char *key, uint64_t *ret) {
    size_t klen = strlen(key);
    size_t i = 0;
    while (i < len) {
        size_t eol = i;
        while (eol < len && buf[eol] != '\n') eol++;
        if (eol - i > klen && memcmp(buf + i, key, klen) == 0) {
            size_t p = i + klen;
            while (p < eol && (buf[p] == '\t' || buf[p] == ' ')) p++;
            uint64_t v = 0;
            size_t digits = 0;
            for (; p < eol; p++, digits++) {
                int h = hex_digit_value(buf[p]);
                if (h < 0 || digits == 16) return -1;
                v = v << 4 | (uint64_t)h;
            }
            if (digits == 0) return -1;
            *ret = v;
            return 0;
        }
        i = eol + 1;
    }
    return -1;
}

}  // namespace

int proc_status_pending(const char *buf, size_t len, uint64_t *ret_mask) {
    uint64_t task, shared;
    if (status_hex(buf, len, "SigPnd:", &task) != 0) return -1;
    if (status_hex(buf, len, "ShdPnd:", &shared) != 0) return -1;
    *ret_mask = task | shared;
    return 0;
}

int proc_stat_state(const char *buf, size_t len, char *ret_state) {
    const char *open = static_cast<const char *>(memchr(buf, '(', len));
    if (!open) return -1;
    size_t close = len;
    while (close > 0 && buf[close - 1] != ')') close--;
    // close is one past the last ')'; it must follow the '('.
    if (close == 0 || buf + close - 1 <= open) return -1;
    // For "12 (a) b) S 1" close is 9: buf[9] is the blank and buf[10] the state letter 'S'.
    if (close + 1 >= len || buf[close] != ' ') return -1;
    char s = buf[close + 1];
    if (!((s >= 'A' && s <= 'Z') || (s >= 'a' && s <= 'z'))) return -1;
    if (close + 2 < len && buf[close + 2] != ' ' && buf[close + 2] != '\n') return -1;
    *ret_state = s;
    return 0;
}
