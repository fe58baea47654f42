// Scan results as wpa_cli prints them: the whole output, and one line alone.
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <string>

#include "scan_parse.h"

namespace {

void check_node(const WifiDevNode &n) {
    if (strnlen(n.bssid, sizeof n.bssid) >= sizeof n.bssid) __builtin_trap();
    if (strnlen(n.ssid, sizeof n.ssid) >= sizeof n.ssid) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::string text(reinterpret_cast<const char *>(data), size);
    // Static, so nodes of an earlier input remain in the array, and only the first num are
    // checked.
    static WifiDevList list;
    int max_level = wifiParseScanOutput(text, &list);
    if (list.num < 0 || list.num > kWifiMaxNodes || max_level < -99) __builtin_trap();
    for (int i = 0; i < list.num; i++) check_node(list.dev_node[i]);

    // The whole input now serves as one line, cut at its first NUL by c_str(). The node must hold
    // terminated texts even when the line does not parse.
    WifiDevNode node;
    wifiParseScanLine(text.c_str(), &node);
    check_node(node);
    return 0;
}
