#include "reach_config.h"

#include <arpa/inet.h>
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "settings.h"
#include "validate.h"

namespace {

constexpr const char *kTargetKeys[kReachUplinks] = {"wan_track_ip", "wifi_track_ip", "modem_track_ip"};

struct NumberKey {
    const char *key;
    long def, lo, hi;
    const char *unit;
};
constexpr NumberKey kInterval = {"track_interval", 5, 1, 3600, "seconds"};
constexpr NumberKey kTimeout = {"track_timeout_ms", 1000, 100, 10000, "ms"};
constexpr NumberKey kDown = {"track_down_count", 3, 1, 100, "lost rounds"};
constexpr NumberKey kUp = {"track_up_count", 3, 1, 100, "answered rounds"};

long read_number(const NumberKey &k, void (*note)(const std::string &)) {
    const char *v = settings_get(k.key);
    long n;
    if (!v || !v[0]) return k.def;
    if (reach_parse_number(v, k.lo, k.hi, &n) == 0) return n;
    if (note) {
        char msg[256];
        snprintf(msg, sizeof msg, "linkmgr: %s refused (%ld to %ld %s); %ld used", k.key, k.lo,
                 k.hi, k.unit, k.def);
        // The value goes last and only when printable, so no setting can forge a line.
        std::string m = msg;
        if (is_printable_text(v, 64)) m += std::string(": \"") + v + "\"";
        note(m);
    }
    return k.def;
}

bool usable_target(uint32_t a) {
    const unsigned first = a & 0xff;  // memory order: the first octet
    return a != 0 && a != 0xffffffffu && !(first >= 224 && first <= 239);
}

}  // namespace

const char *reach_targets_key(int uplink) {
    return uplink >= 0 && uplink < kReachUplinks ? kTargetKeys[uplink] : "";
}

int reach_parse_targets(const char *text, uint32_t out[kReachTargetsMax], int *n) {
    *n = 0;
    if (!text) return 0;
    int count = 0;
    const char *p = text;
    for (;;) {
        while (*p == ' ' || *p == '\t' || *p == ',') p++;
        if (!*p) break;
        const char *end = p;
        while (*end && *end != ' ' && *end != '\t' && *end != ',') end++;
        char word[16];
        size_t len = static_cast<size_t>(end - p);
        if (len >= sizeof word || count == kReachTargetsMax) return -1;
        memcpy(word, p, len);
        word[len] = '\0';
        struct in_addr a;
        if (!is_ipv4_dotted(word) || inet_aton(word, &a) == 0 || !usable_target(a.s_addr)) return -1;
        bool seen = false;
        for (int i = 0; i < count; i++) seen = seen || out[i] == a.s_addr;
        // Named twice is one target: one request per target and round.
        if (!seen) out[count++] = a.s_addr;
        p = end;
    }
    *n = count;
    return 0;
}

int reach_parse_number(const char *text, long lo, long hi, long *v) {
    if (!text || text[0] < '0' || text[0] > '9' || strlen(text) > 9) return -1;
    char *end = nullptr;
    errno = 0;
    long n = strtol(text, &end, 10);
    if (errno != 0 || *end != '\0' || n < lo || n > hi) return -1;
    *v = n;
    return 0;
}

void reach_read_config(ReachConfig *c, void (*note)(const std::string &)) {
    for (int u = 0; u < kReachUplinks; u++) {
        const char *v = settings_get(kTargetKeys[u]);
        if (reach_parse_targets(v, c->targets[u], &c->ntargets[u]) != 0 && note) {
            std::string m = std::string("linkmgr: ") + kTargetKeys[u] +
                            " refused (up to 4 IPv4 addresses, blanks or commas between); "
                            "not tracked";
            if (is_printable_text(v, 128)) m += std::string(": \"") + v + "\"";
            note(m);
        }
    }
    c->interval_ms = static_cast<unsigned>(read_number(kInterval, note)) * 1000u;
    c->timeout_ms = static_cast<unsigned>(read_number(kTimeout, note));
    // An answer after the next request left would be counted for neither.
    if (c->timeout_ms > c->interval_ms) c->timeout_ms = c->interval_ms;
    c->down_after = static_cast<int>(read_number(kDown, note));
    c->up_after = static_cast<int>(read_number(kUp, note));
}
