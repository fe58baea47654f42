// The scan-result parsers: columns, flags, SSID escapes and field limits.
#include <gtest/gtest.h>

#include <string.h>

#include <string>

#include "scan_parse.h"

namespace {

// Feeds fixed text to the scan parsers, from one piece up to the whole: a single tab-separated
// line, its flags column alone, the token map, the SSID decoder, then full output into a
// WifiDevList. The table tests send each row through one parser call and compare what it left in a
// fresh node or buffer. The later tests join kHeader and line() into multi-line output and check
// both the list and the returned level. The tests share no mutable state, so their order does not
// matter.
struct LineCase {
    const char *name;
    std::string line;
    // The expected ssid is the decoded name, and the limit of 39 counts decoded bytes: 128 printed
    // characters that decode to 32 bytes come through uncut.
    std::string bssid, ssid;
    // A WPA2 bracket gives auth 3, a WPA or unknown one 2. Cipher adds 1 for TKIP and 2 for CCMP,
    // so TKIP+CCMP is 3. For key_mgmt, an empty or missing flags column gives 1 but [ESS] alone
    // gives 0.
    uint32_t auth, key_mgmt, cipher;
    // The frequency text is cut to nine characters before it is converted: 12345678901 becomes
    // 123456789, which fits an int where the full number would not.
    int freq, level;
};

TEST(WifiParseScanLine, Table) {
    const std::string b = "00:11:22:33:44:55";
    std::string utf8_text, utf8_bytes;  // 16 two-byte characters: 32 bytes, 128 characters printed
    for (int i = 0; i < 16; i++) {
        // The doubled backslashes put eight printed characters into utf8_text, while the next line
        // adds the two raw bytes they stand for.
        utf8_text += "\\xc3\\xa9";
        utf8_bytes += "\xc3\xa9";
    }
    const LineCase cases[] = {
        {"wpa2", b + "\t2437\t-45\t[WPA2-PSK-CCMP][ESS]\tHome\n", b, "Home", 3, 2, 2, 2437, -45},
        {"old mixed form: the WPA2 bracket decides",
         b + "\t2412\t-60\t[WPA-PSK-TKIP+CCMP][WPA2-PSK-TKIP+CCMP][ESS]\tMixed\n", b, "Mixed", 3, 2, 3,
         2412, -60},
        {"eap stops after key management", b + "\t5180\t-70\t[WPA2-EAP-CCMP][ESS]\tCorp\n", b, "Corp",
         3, 1, 0, 5180, -70},
        {"ess only", b + "\t2462\t-30\t[ESS]\tOpen\n", b, "Open", 0, 0, 0, 2462, -30},
        {"wep has no hyphen", b + "\t2462\t-30\t[WEP][ESS]\tOld\n", b, "Old", 0, 0, 0, 2462, -30},
        {"empty flags: open", b + "\t2412\t-50\t\tNoFlags\n", b, "NoFlags", 0, 1, 0, 2412, -50},
        {"unknown tokens", b + "\t2412\t-50\t[FOO-BAR-BAZ]\tX\n", b, "X", 2, 1, 0, 2412, -50},
        {"psk with a cipher the file cannot name", b + "\t2412\t-50\t[WPA2-PSK-GCMP][ESS]\tX\n", b, "X",
         3, 2, 0, 2412, -50},
        {"a cipher is a whole token", b + "\t2412\t-50\t[WPA2-PSK-TKIP+CCMPXX]\tX\n", b, "X", 3, 2, 1,
         2412, -50},
        {"hidden network", b + "\t2412\t-50\t[ESS]\t\n", b, "", 0, 0, 0, 2412, -50},
        {"hex escapes decoded", b + "\t2412\t-50\t[ESS]\tcaf\\xc3\\xa9\n", b, "caf\xc3\xa9", 0, 0, 0,
         2412, -50},
        {"an escape in the last two characters is decoded too", b + "\t2412\t-50\t[ESS]\tab\\x4\n", b,
         "ab\x04", 0, 0, 0, 2412, -50},
        {"no backslash: the name as printed", b + "\t2412\t-50\t[ESS]\tx41\n", b, "x41", 0, 0, 0, 2412,
         -50},
        {"escaped line break", b + "\t2412\t-50\t[ESS]\ta\\nb\n", b, "a\nb", 0, 0, 0, 2412, -50},
        {"escaped quotes and backslash", b + "\t2412\t-50\t[ESS]\tsay \\\"hi\\\" a\\\\b\n", b,
         "say \"hi\" a\\b", 0, 0, 0, 2412, -50},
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
        {"a 32-byte UTF-8 name makes a line longer than 127 characters",
         b + "\t2412\t-50\t[WPA2-PSK-CCMP][ESS]\t" + utf8_text + "\n", b, utf8_bytes, 3, 2, 2, 2412, -50},
    };
    for (const LineCase &c : cases) {
        // A failed EXPECT does not stop the loop, so the row's name is needed to tell which case
        // went wrong.
        SCOPED_TRACE(c.name);
        WifiDevNode node;
        // A non-zero fill exposes any compared field the parser leaves unset: even the line
        // without a tab must end with empty strings and its defaults written.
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
    // The whole output keeps such a line whole too.
    WifiDevList list;
    // This line has 176 characters before its line break, 48 of them ahead of the name. A splitter
    // that cut at 127 would keep only 79 characters of the escaped name, not even ten whole
    // characters of it.
    wifiParseScanOutput("header\n" + b + "\t2412\t-50\t[WPA2-PSK-CCMP][ESS]\t" + utf8_text + "\n", &list);
    ASSERT_EQ(1, list.num);
    EXPECT_EQ(utf8_bytes, list.dev_node[0].ssid);
}

// Flags as wpa_supplicant 2.10 prints them (ctrl_iface.c wpa_supplicant_ie_txt).
TEST(WifiParseFlags, RealForms) {
    const struct {
        const char *flags;
        // key_mgmt holds one value while akm is a bit set of the methods offered: PSK+SAE gives
        // kWifiKeyMgmtPsk with both akm bits, and SAE without PSK gives kWifiKeyMgmtSae. EAP and
        // OWE give kWifiAkmOther, with key_mgmt open and cipher 0.
        uint32_t auth, key_mgmt, cipher, akm;
    } cases[] = {
        {"[WPA2-PSK-CCMP][ESS]", 3, kWifiKeyMgmtPsk, 2, kWifiAkmPsk},
        {"[WPA-PSK-CCMP+TKIP][WPA2-PSK-CCMP+TKIP][ESS]", 3, kWifiKeyMgmtPsk, 3, kWifiAkmPsk},
        {"[WPA-PSK-TKIP][ESS]", 2, kWifiKeyMgmtPsk, 1, kWifiAkmPsk},
        {"[WPA2-PSK+SAE-CCMP][ESS]", 3, kWifiKeyMgmtPsk, 2, kWifiAkmPsk | kWifiAkmSae},
        {"[WPA2-PSK+PSK-SHA256-CCMP][ESS]", 3, kWifiKeyMgmtPsk, 2, kWifiAkmPsk | kWifiAkmPskSha256},
        {"[WPA2-PSK-SHA256-CCMP][ESS]", 3, kWifiKeyMgmtPsk, 2, kWifiAkmPskSha256},
        {"[WPA2-FT/PSK-CCMP][ESS]", 3, kWifiKeyMgmtPsk, 2, kWifiAkmFtPsk},
        {"[WPA2-PSK+FT/PSK-CCMP][ESS]", 3, kWifiKeyMgmtPsk, 2, kWifiAkmPsk | kWifiAkmFtPsk},
        {"[WPA2-PSK-CCMP-preauth][ESS]", 3, kWifiKeyMgmtPsk, 2, kWifiAkmPsk},
        {"[WPA2-PSK-CCMP+TKIP-preauth][WPS][ESS]", 3, kWifiKeyMgmtPsk, 3, kWifiAkmPsk},
        {"[WPA2-SAE-CCMP][ESS]", 3, kWifiKeyMgmtSae, 2, kWifiAkmSae},
        {"[WPA2-SAE+FT/SAE-CCMP][ESS]", 3, kWifiKeyMgmtSae, 2, kWifiAkmSae | kWifiAkmFtSae},
        {"[WPA2-EAP+FT/EAP-CCMP][ESS]", 3, kWifiKeyMgmtOpen, 0, kWifiAkmOther},
        {"[WPA2-EAP-SUITE-B-192-GCMP-256][ESS]", 3, kWifiKeyMgmtOpen, 0, kWifiAkmOther},
        {"[WPA2-OWE-CCMP][ESS]", 3, kWifiKeyMgmtOpen, 0, kWifiAkmOther},
        {"[WPA2-PSK-CCMP-256+CCMP][ESS]", 3, kWifiKeyMgmtPsk, 2, kWifiAkmPsk},
        // The RSN bracket wins wherever it stands.
        {"[ESS][WPA2-PSK-CCMP]", 3, kWifiKeyMgmtPsk, 2, kWifiAkmPsk},
        {"[WPA-PSK-TKIP][WPA2-SAE-CCMP][ESS]", 3, kWifiKeyMgmtSae, 2, kWifiAkmSae},
        {"[RSN-SAE-CCMP][MESH]", 3, kWifiKeyMgmtSae, 2, kWifiAkmSae},
        {"[WPA2-?][ESS]", 3, kWifiKeyMgmtOpen, 0, kWifiAkmOther},
        {"[WPS][ESS]", 0, 0, 0, 0},
        // Older tools' form: WEP as the method; its key length is no cipher the file names.
        {"[WEP-WEP-WEP40]", 1, kWifiKeyMgmtWep, 0, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.flags);
        WifiDevNode node;
        // Starting from zero lets the parser leave the fields alone for flags such as [WPS][ESS],
        // where 0 is expected throughout.
        memset(&node, 0, sizeof node);
        wifiParseFlags(c.flags, &node);
        EXPECT_EQ(c.auth, node.auth_type);
        EXPECT_EQ(c.key_mgmt, node.key_mgmt_type);
        EXPECT_EQ(c.cipher, node.cipher_type);
        EXPECT_EQ(c.akm, node.akm);
    }
}

TEST(WifiParseScanLine, LongFlagsKeepTheirRsnBracket) {
    // Longer than the 63 characters once kept: the RSN bracket comes last.
    std::string flags =
        "[WPA-EAP+FT/EAP+EAP-SHA256-CCMP+TKIP-preauth][WPA2-PSK+FT/PSK-CCMP+TKIP-preauth][WPS][ESS]";
    WifiDevNode node;
    wifiParseScanLine(("b\t1\t2\t" + flags + "\tS\n").c_str(), &node);
    EXPECT_EQ(3u, node.auth_type);
    // 2 is the PSK of the WPA2 bracket; the EAP bracket in front of it would give 1.
    EXPECT_EQ(2u, node.key_mgmt_type);
    // The first bracket takes 45 characters and the second 35, so a cut at 63 would end inside
    // "-CCMP" and lose both ciphers.
    EXPECT_EQ(3u, node.cipher_type);
    EXPECT_STREQ("S", node.ssid);
}

// What the map does not know falls back to 2, the same value the [FOO-BAR-BAZ] row expects; a WPA2
// bracket in its proper case parses to 3.
TEST(WifiTokenMaps, NullAndUnknownGiveDefaults) {
    EXPECT_EQ(2u, wifiAuthType(nullptr));
    EXPECT_EQ(1u, wifiAuthType("WEP"));
    EXPECT_EQ(2u, wifiAuthType("wpa2"));  // case-sensitive
}

// Every escape wpa_cli's printf_encode() writes, and what printf_decode() reads.
TEST(WifiDecodeSsid, EveryEscape) {
    const struct {
        // In the octal row, \101 is 64 + 1 = 65, the letter A, and \60 is 6 * 8 = 48, the digit 0.
        std::string text, bytes;
    } cases[] = {
        {"\\x41\\x42C", "ABC"},
        {"say \\\"hi\\\"", "say \"hi\""},
        {"a\\\\b", "a\\b"},
        {"\\e[0m", "\033[0m"},
        {"a\\nb\\rc\\td", "a\nb\rc\td"},
        {"caf\\xc3\\xa9", "caf\xc3\xa9"},
        {"\\x7f\\x01", "\x7f\x01"},
        {"ab\\x4", "ab\x04"},    // one hex digit
        {"ab\\xg", "abxg"},      // no hex digit: the x itself
        {"\\101\\60", "A0"},     // octal
        {"\\q", "q"},            // any other escaped character stands for itself
        {"end\\", "end\\"},      // a lone backslash at the end is kept
        {"a\\\\x41", "a\\x41"},  // an escaped backslash starts no hex escape
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        char out[64];
        wifiDecodeSsid(c.text.c_str(), c.text.size(), out, sizeof out);
        // The comparison reads out up to its first zero byte; no row decodes to one, so the whole
        // result is checked.
        EXPECT_EQ(c.bytes, out);
    }
    char small[8];
    // The size includes the terminator: 8 bytes leave room for seven characters, so the name ends
    // at g.
    wifiDecodeSsid("abcdefghijkl", 12, small, sizeof small);
    EXPECT_STREQ("abcdefg", small);
}

// The address is the same in every line, so the node counts below also require that entries are
// not merged by BSSID. The ssid goes in as given, without escaping.
std::string line(const std::string &ssid, int level) {
    return "00:00:00:00:00:01\t2412\t" + std::to_string(level) + "\t[WPA2-PSK-CCMP][ESS]\t" + ssid + "\n";
}

// The parser drops the first line whatever it says, so output built without a header would lose
// its first network.
const char *const kHeader = "bssid / frequency / signal level / flags / ssid\n";

TEST(WifiParseScanOutput, HeaderOnly) {
    WifiDevList list;
    // -99 is the result when no node raises the level.
    EXPECT_EQ(-99, wifiParseScanOutput(kHeader, &list));
    EXPECT_EQ(0, list.num);
    EXPECT_EQ(-99, wifiParseScanOutput("", &list));
    EXPECT_EQ(0, list.num);
}

TEST(WifiParseScanOutput, HighestLevelAndEmptyLines) {
    WifiDevList list;
    std::string out = std::string(kHeader) + line("a", -70) + "\n" + line("b", -40) + line("c", -55);
    // The strongest level stands in the middle, so returning the first or last one would fail.
    EXPECT_EQ(-40, wifiParseScanOutput(out, &list));
    ASSERT_EQ(3, list.num);
    EXPECT_STREQ("a", list.dev_node[0].ssid);
    // Had the empty line become a node, "c" would be at index 3.
    EXPECT_STREQ("c", list.dev_node[2].ssid);
}

TEST(WifiParseScanOutput, AllWeakerThanMinus99) {
    WifiDevList list;
    // Both levels lie below the floor of -99, so the floor is returned although two nodes are
    // stored. A result of -99 therefore does not mean an empty list; num tells that.
    EXPECT_EQ(-99, wifiParseScanOutput(std::string(kHeader) + line("a", -100) + line("b", -120), &list));
    EXPECT_EQ(2, list.num);
}

TEST(WifiParseScanOutput, AtMostHundredNodes) {
    std::string out = kHeader;
    // Lines n100 to n104 are past the limit, and the last has the strongest level. The expected
    // -50 shows that dropped lines do not count towards the maximum.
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
    // If the tail of the long line were read as a line of its own, there would be a third node and
    // "after" would move from index 1.
    ASSERT_EQ(2, list.num);
    EXPECT_EQ(std::string(39, 'z'), list.dev_node[0].ssid);
    EXPECT_STREQ("after", list.dev_node[1].ssid);
}

TEST(WifiParseScanOutput, OverlongHeaderDropsOnlyItself) {
    std::string out = std::string(300, 'h') + "\n" + line("a", -20);
    WifiDevList list;
    EXPECT_EQ(-20, wifiParseScanOutput(out, &list));
    // A leftover piece of the 300-character header, taken for a network line, would make this 2.
    EXPECT_EQ(1, list.num);
}

}  // namespace
