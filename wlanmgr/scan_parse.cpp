#include "scan_parse.h"

#include <stdlib.h>
#include <string.h>

#include "hex.h"
#include "lines.h"

namespace {

// Copies at most max characters of [from, from+len) into a buffer of max+1 bytes.
void copy_cut(char *dst, size_t max, const char *from, size_t len) {
    if (len > max) len = max;
    memcpy(dst, from, len);
    dst[len] = '\0';
}

void copy_cut(char *dst, size_t max, const char *text) { copy_cut(dst, max, text, strlen(text)); }

// Numbers of the scan columns follow the settings' atoi rule.
int32_t column_int(const char *text) { return static_cast<int32_t>(atoi(text)); }

}  // namespace

uint32_t wifiAuthType(const char *token) {
    if (!token) return 2;
    if (strcmp(token, "WEP") == 0) return 1;
    if (strcmp(token, "WPA") == 0) return 2;
    // wpa_supplicant names the RSN element "WPA2" ("RSN" on mesh networks).
    if (strcmp(token, "WPA2") == 0 || strcmp(token, "RSN") == 0) return 3;
    return 2;
}

namespace {

// Names as wpa_supplicant's ctrl_iface.c prints them, longest first where one
// begins another, so "PSK-SHA256" is not read as "PSK" and a cipher "SHA256".
const struct {
    const char *name;
    uint32_t akm;
} kAkmNames[] = {
    {"FT/SAE-EXT-KEY", kWifiAkmOther}, {"SAE-EXT-KEY", kWifiAkmOther},
    {"EAP-SUITE-B-192", kWifiAkmOther}, {"EAP-SUITE-B", kWifiAkmOther},
    {"FT-FILS-SHA256", kWifiAkmOther}, {"FT-FILS-SHA384", kWifiAkmOther},
    {"FILS-SHA256", kWifiAkmOther},    {"FILS-SHA384", kWifiAkmOther},
    {"FT/EAP-SHA384", kWifiAkmOther},  {"EAP-SHA256", kWifiAkmOther},
    {"PSK-SHA256", kWifiAkmPskSha256}, {"FT/PSK", kWifiAkmFtPsk},
    {"FT/SAE", kWifiAkmFtSae},         {"FT/EAP", kWifiAkmOther},
    {"PSK", kWifiAkmPsk},              {"SAE", kWifiAkmSae},
    {"EAP", kWifiAkmOther},            {"OWE", kWifiAkmOther},
    {"DPP", kWifiAkmOther},            {"OSEN", kWifiAkmOther},
    {"None", 0},                       {"WEP", 0},
};
const char *const kCipherNames[] = {"CCMP-256", "GCMP-256", "CCMP", "GCMP", "TKIP", "NONE"};

bool ends_token(char c) { return c == '\0' || c == '+' || c == '-' || c == ']'; }

// Length of the known name at p (the longest), or 0.
template <typename T, size_t N, typename Name>
size_t match_name(const char *p, const T (&table)[N], Name name, size_t *index) {
    for (size_t i = 0; i < N; i++) {
        size_t n = strlen(name(table[i]));
        if (strncmp(p, name(table[i]), n) == 0 && ends_token(p[n])) {
            *index = i;
            return n;
        }
    }
    return 0;
}

// Length of an unknown token at p: up to the next separator.
size_t unknown_token(const char *p) { return strcspn(p, "+-]"); }

// The bracket whose security decides: RSN first, then WPA, then (old forms)
// the first bracket that holds a hyphen. Returns its text after "[" and sets
// *len to the length before "]" (or the end).
const char *choose_bracket(const char *flags, size_t *len) {
    const char *chosen = nullptr;
    int rank = 0;
    for (const char *p = strchr(flags, '['); p; p = strchr(p + 1, '[')) {
        const char *body = p + 1;
        size_t n = strcspn(body, "]");
        int r = 0;
        if (strncmp(body, "WPA2-", 5) == 0 || strncmp(body, "RSN-", 4) == 0)
            r = 3;
        else if (strncmp(body, "WPA-", 4) == 0)
            r = 2;
        else if (memchr(body, '-', n))
            r = 1;
        if (r > rank) {
            rank = r;
            chosen = body;
            *len = n;
        }
    }
    if (!chosen && flags[0] != '[' && strchr(flags, '-')) {
        // No bracket at all: the text as a whole, as older tools printed it.
        chosen = flags;
        *len = strlen(flags);
    }
    return chosen;
}

}  // namespace

void wifiParseFlags(const char *flags, WifiDevNode *node) {
    size_t len = 0;
    const char *body = choose_bracket(flags, &len);
    if (!body) return;
    std::string text(body, len);
    const char *p = text.c_str();

    char token[kWifiTokenMax + 1];
    size_t n = strcspn(p, "-");
    copy_cut(token, kWifiTokenMax, p, n);
    node->auth_type = wifiAuthType(token);
    if (p[n] != '-') return;
    p += n + 1;

    // Key management methods, up to the hyphen that starts the ciphers.
    uint32_t akm = 0;
    bool wep = false, any = false;
    for (;;) {
        size_t index = 0;
        size_t m = match_name(p, kAkmNames, [](const auto &e) { return e.name; }, &index);
        if (m) {
            akm |= kAkmNames[index].akm;
            wep = wep || strcmp(kAkmNames[index].name, "WEP") == 0;
        } else {
            m = unknown_token(p);
            if (m) akm |= kWifiAkmOther;
        }
        any = any || m > 0;
        p += m;
        if (*p != '+') break;
        p++;
    }
    node->akm = akm;
    if (akm & (kWifiAkmPsk | kWifiAkmPskSha256 | kWifiAkmFtPsk))
        node->key_mgmt_type = kWifiKeyMgmtPsk;
    else if (akm & (kWifiAkmSae | kWifiAkmFtSae))
        node->key_mgmt_type = kWifiKeyMgmtSae;
    else if (wep)
        node->key_mgmt_type = kWifiKeyMgmtWep;
    else if (any || *p == '-')
        node->key_mgmt_type = kWifiKeyMgmtOpen;
    if (node->key_mgmt_type == kWifiKeyMgmtOpen) return;
    if (*p != '-') return;
    p++;

    // Ciphers in either order ("CCMP+TKIP" now, "TKIP+CCMP" from older tools);
    // modifiers after them ("-preauth") do not matter here.
    bool tkip = false, ccmp = false;
    for (;;) {
        size_t index = 0;
        size_t m = match_name(p, kCipherNames, [](const char *e) { return e; }, &index);
        if (m) {
            tkip = tkip || strcmp(kCipherNames[index], "TKIP") == 0;
            ccmp = ccmp || strcmp(kCipherNames[index], "CCMP") == 0;
        } else {
            m = unknown_token(p);
            if (m) akm |= kWifiAkmOther;
        }
        p += m;
        if (*p != '+') break;
        p++;
    }
    node->cipher_type = tkip && ccmp ? 3 : ccmp ? 2 : tkip ? 1 : 0;
}

void wifiDecodeSsid(const char *text, size_t len, char *out, size_t size) {
    if (size == 0) return;
    size_t o = 0;
    size_t i = 0;
    // The inverse of wpa_supplicant's printf_encode(), as its printf_decode() reads it.
    while (i < len && text[i] != '\0' && o + 1 < size) {
        char c = text[i++];
        if (c != '\\' || i >= len || text[i] == '\0') {
            out[o++] = c;
            continue;
        }
        char e = text[i++];
        switch (e) {
        case 'n': out[o++] = '\n'; break;
        case 'r': out[o++] = '\r'; break;
        case 't': out[o++] = '\t'; break;
        case 'e': out[o++] = '\033'; break;
        case 'x': {
            int hi = i < len ? hex_digit_value(text[i]) : -1;
            if (hi < 0) {
                out[o++] = 'x';
                break;
            }
            int value = hi;
            i++;
            int lo = i < len ? hex_digit_value(text[i]) : -1;
            if (lo >= 0) {
                value = hi * 16 + lo;
                i++;
            }
            out[o++] = static_cast<char>(value);
            break;
        }
        default:
            if (e >= '0' && e <= '7') {
                int value = e - '0';
                for (int k = 0; k < 2 && i < len && text[i] >= '0' && text[i] <= '7'; k++)
                    value = value * 8 + (text[i++] - '0');
                out[o++] = static_cast<char>(value & 0xff);
            } else {
                out[o++] = e;  // \" \\ and anything else: the character itself
            }
            break;
        }
    }
    out[o] = '\0';
}

void wifiParseScanLine(const char *line, WifiDevNode *node) {
    memset(node, 0, sizeof *node);
    char freq[kWifiFreqMax + 1] = "";
    char level[kWifiLevelMax + 1] = "";
    char flags[kWifiFlagsMax + 1] = "";
    struct Column {
        char *dst;
        size_t max;
    } columns[4] = {{node->bssid, kWifiBssidMax},
                    {freq, kWifiFreqMax},
                    {level, kWifiLevelMax},
                    {flags, kWifiFlagsMax}};

    const char *rest = line;
    for (Column &c : columns) {
        const char *tab = rest ? strchr(rest, '\t') : nullptr;
        if (!tab) {
            // No tab: this column and everything after it stay empty.
            c.dst[0] = '\0';
            rest = nullptr;
            continue;
        }
        copy_cut(c.dst, c.max, rest, static_cast<size_t>(tab - rest));
        rest = tab + 1;
    }

    // The SSID is the rest without its line end.
    std::string ssid_text = rest ? rest : "";
    if (!ssid_text.empty() && ssid_text.back() == '\n') ssid_text.pop_back();
    // wpa_cli escapes every backslash it prints, so any backslash starts an escape.
    if (ssid_text.find('\\') != std::string::npos)
        wifiDecodeSsid(ssid_text.c_str(), ssid_text.size(), node->ssid, sizeof node->ssid);
    else
        copy_cut(node->ssid, kWifiBssidMax, ssid_text.c_str());

    node->frequency = column_int(freq);
    node->signal_level = column_int(level);
    if (flags[0] != '\0')
        wifiParseFlags(flags, node);
    else
        node->key_mgmt_type = 1;
}

int wifiParseScanOutput(const std::string &output, WifiDevList *list) {
    int max_level = -99;
    list->num = 0;
    size_t pos = 0;
    char line[kWifiScanLineMax + 1];
    bool header = true;
    while (true) {
        size_t start = pos;
        if (!next_line(output, &pos, line, sizeof line)) break;
        if (line[pos - start - 1] != '\n') {
            // An overlong line is cut: the rest of it is not a line of its own.
            size_t nl = output.find('\n', pos);
            pos = nl == std::string::npos ? output.size() : nl + 1;
        }
        if (header) {
            header = false;
            continue;
        }
        if (line[0] == '\0' || line[0] == '\n') continue;
        if (list->num >= kWifiMaxNodes) break;
        WifiDevNode *node = &list->dev_node[list->num];
        wifiParseScanLine(line, node);
        list->num++;
        if (node->signal_level > max_level) max_level = node->signal_level;
    }
    return max_level;
}
