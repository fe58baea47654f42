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
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(c.ok, is_ipv4_dotted(c.text));
    }
    EXPECT_FALSE(is_ipv4_dotted(nullptr));
}

TEST(Validate, InterfaceName) {
    const struct {
        const char *text;
        bool ok;
    } cases[] = {
        {"usb0", true},      {"eth0.1", true},          {"wwan_0-a", true}, {"abcdefghijklmno", true},
        {"abcdefghijklmnop", false}, {"", false},       {"usb0 ", false},   {"usb0;reboot", false},
        {"-sfoo", true /* plain by the rule; callers pass it as one argument */},
        {"us b0", false},    {"usb0\n", false},         {"$(id)", false},   {"../x", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(c.ok, is_ifname(c.text));
    }
    EXPECT_FALSE(is_ifname(nullptr));
}

TEST(Validate, SingleLine) {
    EXPECT_TRUE(is_single_line("8.8.8.8"));
    EXPECT_TRUE(is_single_line(""));
    EXPECT_FALSE(is_single_line("8.8.8.8\nnameserver 6.6.6.6"));
    EXPECT_FALSE(is_single_line("a\rb"));
    EXPECT_FALSE(is_single_line(nullptr));
}

}  // namespace
