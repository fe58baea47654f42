/*
 * Feeds sample status texts to wpa_status_parse and checks which count as connected. The rows
 * establish that a complete line reading exactly wpa_state=COMPLETED decides the result, wherever
 * it stands and whether it ends in LF or CR LF. An address is neither required nor sufficient.
 */
#include "wpa_status.h"

#include <string>

#include <gtest/gtest.h>

namespace {

const char kConnected[] =
    "bssid=00:11:22:33:44:55\n"
    "freq=2437\n"
    "ssid=office\n"
    "id=0\n"
    "mode=station\n"
    "pairwise_cipher=CCMP\n"
    "group_cipher=CCMP\n"
    "key_mgmt=WPA2-PSK\n"
    "wpa_state=COMPLETED\n"
    "ip_address=192.168.1.23\n"
    "p2p_device_address=02:11:22:33:44:55\n"
    "address=00:11:22:33:44:66\n"
    "uuid=01234567-89ab-cdef-0123-456789abcdef\n";

// Kept as an array so that sizeof covers the bytes after the embedded NUL; a pointer or a plain
// string conversion would stop at COMPLETED.
const char kNulInState[] = "wpa_state=COMPLETED\0\nip_address=1.2.3.4\n";

// Several rows that must fail still carry an ip_address line, so a parser that looked only for an
// address would be caught. The cut-off row has the right state but no line end, and must not count
// because more characters could have followed, as in COMPLETED_X.
TEST(WpaStatusParse, Table) {
    struct {
        const char *name;
        std::string out;
        int want;
    } cases[] = {
        {"connected with address", kConnected, kWifiConnected},
        {"CR LF lines", "wpa_state=COMPLETED\r\nip_address=10.0.0.2\r\n", kWifiConnected},
        {"order does not matter", "ip_address=10.0.0.2\nwpa_state=COMPLETED\n", kWifiConnected},
        // Associated without a lease: linkmgr renews it when it activates Wi-Fi.
        {"no address", "wpa_state=COMPLETED\naddress=00:11:22:33:44:66\n", kWifiConnected},
        {"still associating", "wpa_state=ASSOCIATING\nip_address=10.0.0.2\n", kWifiNotConnected},
        {"scanning", "wpa_state=SCANNING\n", kWifiNotConnected},
        {"state with a suffix", "wpa_state=COMPLETED_X\nip_address=10.0.0.2\n",
         kWifiNotConnected},
        {"state inside another key", "p2p_wpa_state=COMPLETED\nip_address=10.0.0.2\n",
         kWifiNotConnected},
        {"leading blank", " wpa_state=COMPLETED\nip_address=10.0.0.2\n", kWifiNotConnected},
        {"last line cut off", "ip_address=10.0.0.2\nwpa_state=COMPLETED", kWifiNotConnected},
        {"wpa_cli failure text", "Failed to connect to non-global ctrl_ifname: wlan0\n",
         kWifiNotConnected},
        {"nothing", "", kWifiNotConnected},
        {"NUL inside the state", std::string(kNulInState, sizeof kNulInState - 1),
         kWifiNotConnected},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The explicit size lets the NUL row reach the parser whole.
        EXPECT_EQ(c.want, wpa_status_parse(c.out.data(), c.out.size()));
    }
}

}  // namespace
