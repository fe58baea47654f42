// The scan-result parsers: columns, flags, SSID escapes and field limits.
#include <gtest/gtest.h>

#include <string.h>

#include <string>

#include "scan_parse.h"

namespace {

struct LineCase {
    const char *name;
    std::string line;
    std::string bssid, ssid;
    uint32_t auth, key_mgmt, cipher;
    int freq, level;
};

TEST(WifiParseScanLine, Table) {
    const std::string b = "00:11:22:33:44:55";
    const LineCase cases[] = {
        {"wpa2", b + "\t2437\t-45\t[WPA2-PSK-CCMP][ESS]\tHome\n", b, "Home", 3, 2, 2, 2437, -45},
        {"mixed wpa/wpa2: first bracket decides",
         b + "\t2412\t-60\t[WPA-PSK-TKIP+CCMP][WPA2-PSK-TKIP+CCMP][ESS]\tMixed\n", b, "Mixed", 2, 2, 3,
         2412, -60},
        {"eap stops after key management", b + "\t5180\t-70\t[WPA2-EAP-CCMP][ESS]\tCorp\n", b, "Corp",
         3, 1, 0, 5180, -70},
        {"ess only", b + "\t2462\t-30\t[ESS]\tOpen\n", b, "Open", 0, 0, 0, 2462, -30},
        {"wep has no hyphen", b + "\t2462\t-30\t[WEP][ESS]\tOld\n", b, "Old", 0, 0, 0, 2462, -30},
        {"empty flags: open", b + "\t2412\t-50\t\tNoFlags\n", b, "NoFlags", 0, 1, 0, 2412, -50},
        {"unknown tokens", b + "\t2412\t-50\t[FOO-BAR-BAZ]\tX\n", b, "X", 2, 1, 0, 2412, -50},
        {"psk with unknown cipher", b + "\t2412\t-50\t[WPA2-PSK-GCMP][ESS]\tX\n", b, "X", 3, 2, 1,
         2412, -50},
        {"cipher token cut to 9", b + "\t2412\t-50\t[WPA2-PSK-TKIP+CCMPXX]\tX\n", b, "X", 3, 2, 3, 2412,
         -50},
        {"hidden network", b + "\t2412\t-50\t[ESS]\t\n", b, "", 0, 0, 0, 2412, -50},
        {"hex escapes decoded", b + "\t2412\t-50\t[ESS]\tcaf\\xc3\\xa9\n", b, "caf\xc3\xa9", 0, 0, 0,
         2412, -50},
        {"escaped line break", b + "\t2412\t-50\t[ESS]\ta\\x0ab\n", b, "a\nb", 0, 0, 0, 2412, -50},
        {"backslash without x kept", b + "\t2412\t-50\t[ESS]\ta\\b\\c\n", b, "a\\b\\c", 0, 0, 0, 2412,
         -50},
        {"group cut short dropped", b + "\t2412\t-50\t[ESS]\tab\\x4\n", b, "ab", 0, 0, 0, 2412, -50},
        {"no line end", b + "\t2412\t-50\t[ESS]\tLast", b, "Last", 0, 0, 0, 2412, -50},
        {"no tab at all", "garbage\n", "", "", 0, 1, 0, 0, 0},
        {"three tabs: the flags column has no tab after it", b + "\t2412\t-50\t[ESS]", b, "", 0, 1, 0, 2412, -50},
        {"numbers read like atoi", b + "\tabc\t-7dB\t[ESS]\tN\n", b, "N", 0, 0, 0, 0, -7},
        {"bssid cut to 39", std::string(50, 'b') + "\t1\t2\t[ESS]\tS\n", std::string(39, 'b'), "S", 0, 0,
         0, 1, 2},
        {"ssid cut to 39", b + "\t1\t2\t[ESS]\t" + std::string(45, 's') + "\n", b, std::string(39, 's'),
         0, 0, 0, 1, 2},
        {"frequency cut to 9 characters", b + "\t12345678901\t-1\t[ESS]\tS\n", b, "S", 0, 0, 0, 123456789,
         -1},
    };
    for (const LineCase &c : cases) {
        SCOPED_TRACE(c.name);
        WifiDevNode node;
        memset(&node, 0x5a, sizeof node);
        wifiParseScanLine(c.line.c_str(), &node);
        EXPECT_EQ(c.bssid, node.bssid);
        EXPECT_EQ(c.ssid, node.ssid);
        EXPECT_EQ(c.auth, node.auth_type);
        EXPECT_EQ(c.key_mgmt, node.key_mgmt_type);
        EXPECT_EQ(c.cipher, node.cipher_type);
        EXPECT_EQ(c.freq, node.frequency);
        EXPECT_EQ(c.level, node.signal_level);
    }
}

TEST(WifiParseScanLine, OverlongFlagsAreCut) {
    // 63 characters of flags are kept: the cipher's closing bracket lies beyond.
    std::string flags = "[WPA2-PSK-CCMP" + std::string(60, 'x') + "]";
    WifiDevNode node;
    wifiParseScanLine(("b\t1\t2\t" + flags + "\tS\n").c_str(), &node);
    EXPECT_EQ(3u, node.auth_type);
    EXPECT_EQ(2u, node.key_mgmt_type);
    EXPECT_EQ(0u, node.cipher_type);
}

TEST(WifiTokenMaps, NullAndUnknownGiveDefaults) {
    EXPECT_EQ(2u, wifiAuthType(nullptr));
    EXPECT_EQ(1u, wifiKeyMgmtType(nullptr));
    EXPECT_EQ(1u, wifiCipherType(nullptr));
    EXPECT_EQ(1u, wifiAuthType("WEP"));
    EXPECT_EQ(2u, wifiAuthType("wpa2"));  // case-sensitive
    EXPECT_EQ(4u, wifiKeyMgmtType("WEP"));
    EXPECT_EQ(1u, wifiCipherType("TKIP"));
}

TEST(WifiHasHexEscape, Positions) {
    EXPECT_EQ(1, wifiHasHexEscape("\\x41"));
    EXPECT_EQ(1, wifiHasHexEscape("ab\\x4"));
    EXPECT_EQ(0, wifiHasHexEscape("ab\\x"));  // the pair must come before the last two characters
    EXPECT_EQ(0, wifiHasHexEscape("\\x"));
    EXPECT_EQ(0, wifiHasHexEscape(""));
    EXPECT_EQ(0, wifiHasHexEscape("a\\b\\c"));
}

TEST(WifiDecodeSsid, GroupsAndLimits) {
    char out[8];
    wifiDecodeSsid("\\x41\\x42C", 9, out, sizeof out);
    EXPECT_STREQ("ABC", out);
    // A backslash group that is not hex reads as 0 and ends the text.
    wifiDecodeSsid("a\\\\bcd", 6, out, sizeof out);
    EXPECT_STREQ("a", out);
    // Output cut to its buffer.
    wifiDecodeSsid("abcdefghijkl", 12, out, sizeof out);
    EXPECT_STREQ("abcdefg", out);
}

std::string line(const std::string &ssid, int level) {
    return "00:00:00:00:00:01\t2412\t" + std::to_string(level) + "\t[WPA2-PSK-CCMP][ESS]\t" + ssid + "\n";
}

const char *const kHeader = "bssid / frequency / signal level / flags / ssid\n";

TEST(WifiParseScanOutput, HeaderOnly) {
    WifiDevList list;
    EXPECT_EQ(-99, wifiParseScanOutput(kHeader, &list));
    EXPECT_EQ(0, list.num);
    EXPECT_EQ(-99, wifiParseScanOutput("", &list));
    EXPECT_EQ(0, list.num);
}

TEST(WifiParseScanOutput, HighestLevelAndEmptyLines) {
    WifiDevList list;
    std::string out = std::string(kHeader) + line("a", -70) + "\n" + line("b", -40) + line("c", -55);
    EXPECT_EQ(-40, wifiParseScanOutput(out, &list));
    ASSERT_EQ(3, list.num);
    EXPECT_STREQ("a", list.dev_node[0].ssid);
    EXPECT_STREQ("c", list.dev_node[2].ssid);
}

TEST(WifiParseScanOutput, AllWeakerThanMinus99) {
    WifiDevList list;
    EXPECT_EQ(-99, wifiParseScanOutput(std::string(kHeader) + line("a", -100) + line("b", -120), &list));
    EXPECT_EQ(2, list.num);
}

TEST(WifiParseScanOutput, AtMostHundredNodes) {
    std::string out = kHeader;
    for (int i = 0; i < 105; i++) out += line("n" + std::to_string(i), i == 104 ? -10 : -50);
    WifiDevList list;
    EXPECT_EQ(-50, wifiParseScanOutput(out, &list));
    ASSERT_EQ(100, list.num);
    EXPECT_STREQ("n99", list.dev_node[99].ssid);
}

TEST(WifiParseScanOutput, OverlongLineIsCutNotSplit) {
    std::string longline = "00:00:00:00:00:02\t2412\t-30\t[ESS]\t" + std::string(200, 'z') + "\n";
    std::string out = std::string(kHeader) + longline + line("after", -60);
    WifiDevList list;
    EXPECT_EQ(-30, wifiParseScanOutput(out, &list));
    ASSERT_EQ(2, list.num);
    EXPECT_EQ(std::string(39, 'z'), list.dev_node[0].ssid);
    EXPECT_STREQ("after", list.dev_node[1].ssid);
}

TEST(WifiParseScanOutput, OverlongHeaderDropsOnlyItself) {
    std::string out = std::string(300, 'h') + "\n" + line("a", -20);
    WifiDevList list;
    EXPECT_EQ(-20, wifiParseScanOutput(out, &list));
    EXPECT_EQ(1, list.num);
}

}  // namespace
