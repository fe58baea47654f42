#include "scan_parse.h"

#include <stdlib.h>
#include <string.h>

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
    if (strcmp(token, "WPA2") == 0) return 3;
    return 2;
}

uint32_t wifiKeyMgmtType(const char *token) {
    if (!token) return 1;
    if (strcmp(token, "PSK") == 0) return 2;
    if (strcmp(token, "WEP") == 0) return 4;
    return 1;
}

uint32_t wifiCipherType(const char *token) {
    if (!token) return 1;
    if (strcmp(token, "TKIP") == 0) return 1;
    if (strcmp(token, "CCMP") == 0) return 2;
    if (strcmp(token, "TKIP+CCMP") == 0) return 3;
    return 1;
}

void wifiParseFlags(const char *flags, WifiDevNode *node) {
    char token[kWifiTokenMax + 1];
    const char *rest = "";
    const char *hyphen = strchr(flags, '-');
    if (hyphen) {
        // The first bracket's protocol: from after "[" up to the first hyphen.
        const char *start = flags[0] ? flags + 1 : flags;
        size_t len = hyphen > start ? static_cast<size_t>(hyphen - start) : 0;
        copy_cut(token, kWifiTokenMax, start, len);
        node->auth_type = wifiAuthType(token);
        rest = hyphen + 1;
    }
    hyphen = strchr(rest, '-');
    if (hyphen) {
        copy_cut(token, kWifiTokenMax, rest, static_cast<size_t>(hyphen - rest));
        node->key_mgmt_type = wifiKeyMgmtType(token);
        rest = hyphen + 1;
    }
    if (node->key_mgmt_type == 1) return;
    const char *close = strchr(rest, ']');
    if (close) {
        copy_cut(token, kWifiTokenMax, rest, static_cast<size_t>(close - rest));
        node->cipher_type = wifiCipherType(token);
    }
}

int wifiHasHexEscape(const char *text) {
    size_t len = strlen(text);
    for (size_t i = 0; i + 2 < len; i++) {
        if (text[i] == '\\' && text[i + 1] == 'x') return 1;
    }
    return 0;
}

void wifiDecodeSsid(const char *text, size_t len, char *out, size_t size) {
    if (size == 0) return;
    size_t o = 0;
    size_t i = 0;
    while (i < len && text[i] != '\0' && o + 1 < size) {
        if (text[i] != '\\') {
            out[o++] = text[i++];
            continue;
        }
        if (i + 4 > len) break;  // a group cut short by the end is dropped
        // The group with its backslash read as the digit 0: "\x41" is 0x41.
        char group[5] = {'0', text[i + 1], text[i + 2], text[i + 3], '\0'};
        unsigned long value = strtoul(group, nullptr, 16);
        out[o++] = static_cast<char>(value & 0xff);
        i += 4;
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
    if (wifiHasHexEscape(ssid_text.c_str()))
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
