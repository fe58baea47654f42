/*
 * Scans the status text line by line for the completed state.
 */
#include "wpa_status.h"

#include <string.h>

int wpa_status_parse(const char *buf, size_t len) {
    bool completed = false;
    size_t pos = 0;
    while (pos < len) {
        const char *line = buf + pos;
        const void *nl = memchr(line, '\n', len - pos);
        // An unterminated last line may have been cut short by the reader.
        if (!nl) break;
        size_t n = static_cast<size_t>(static_cast<const char *>(nl) - line);
        pos += n + 1;
        // pos is already past the LF, so this shortens only the comparison: "wpa_state=COMPLETED"
        // with a CR drops from 20 bytes to 19 and matches.
        if (n > 0 && line[n - 1] == '\r') n--;
        static const char kState[] = "wpa_state=COMPLETED";
        if (n == sizeof kState - 1 && memcmp(line, kState, n) == 0) completed = true;
    }
    return completed ? kWifiConnected : kWifiNotConnected;
}
