/*
 * Runs tables of accepted and refused strings through the four text checks. The whole string has
 * to fit, so a valid start followed by a blank, a newline or a shell command is refused. Null is
 * refused by all four, while the empty string passes only as a single line.
 */
#include <gtest/gtest.h>

#include "validate.h"

namespace {

TEST(Validate, DottedQuad) {
    const struct {
        const char *text;
        bool ok;
    } cases[] = {
        {"192.168.1.1", true}, {"0.0.0.0", true}, {"255.255.255.255", true}, {"10.1.0.1", true},
        {"256.1.1.1", false},  {"1.2.3", false},  {"1.2.3.4.5", false},      {"1.2.3.4 ", false},
        {" 1.2.3.4", false},   {"1.2.3.4\n", false}, {"1..3.4", false},      {"a.b.c.d", false},
        {"1.2.3.0004", false}, {"", false},       {"1.2.3.4;reboot", false}, {"-1.2.3.4", false},
        // Leading zeros are octal to route and inet_aton: refused; 0 alone is a number.
        {"010.1.1.1", false},  {"1.2.3.00", false}, {"10.01.0.1", false},    {"0.10.100.0", true},
        {"009.1.1.1", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(c.ok, is_ipv4_dotted(c.text));
    }
    EXPECT_FALSE(is_ipv4_dotted(nullptr));
}

// The length limit is 15 characters, as Linux keeps names in 16 bytes with the NUL: the name
// ending in o passes, the one ending in p does not. A dash is refused only in front, where a
// command would take it for an option.
TEST(Validate, InterfaceName) {
    const struct {
        const char *text;
        bool ok;
    } cases[] = {
        {"usb0", true},      {"eth0.1", true},          {"wwan_0-a", true}, {"abcdefghijklmno", true},
        {"abcdefghijklmnop", false}, {"", false},       {"usb0 ", false},   {"usb0;reboot", false},
        {"us b0", false},    {"usb0\n", false},         {"$(id)", false},   {"../x", false},
        // Path steps and options: /tmp/<name>/resolv.conf, route ... dev <name>.
        {".", false},        {"..", false},             {"...", true},      {"-sfoo", false},
        {"-", false},        {"a-", true},              {"usb/0", false},   {"usb0:1", false},
        {"usb\t0", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(c.ok, is_ifname(c.text));
    }
    EXPECT_FALSE(is_ifname(nullptr));
}

// Both address families pass, but only as bare numeric addresses: a host name, a scope such as
// %eth0 or a prefix length is refused. Leading zeros are refused here as well.
TEST(Validate, ResolverAddress) {
    const struct {
        const char *text;
        bool ok;
    } cases[] = {
        {"8.8.8.8", true},       {"2001:db8::1", true},        {"::1", true},
        {"::ffff:1.2.3.4", true}, {"1.1.1.1 $(touch x)", false}, {"8.8.8.8\nnameserver 6.6.6.6", false},
        {"dns.example", false},  {"010.1.1.1", false},         {"fe80::1%eth0", false},
        {"2001:db8::/32", false}, {"", false},                 {"-1", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(c.ok, is_ip_address(c.text));
    }
    EXPECT_FALSE(is_ip_address(nullptr));
}

// A carriage return counts as a line break too. The content is not judged otherwise.
TEST(Validate, SingleLine) {
    EXPECT_TRUE(is_single_line("8.8.8.8"));
    EXPECT_TRUE(is_single_line(""));
    EXPECT_FALSE(is_single_line("8.8.8.8\nnameserver 6.6.6.6"));
    EXPECT_FALSE(is_single_line("a\rb"));
    EXPECT_FALSE(is_single_line(nullptr));
}

}  // namespace
