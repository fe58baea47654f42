/*
 * Runs the text validators over tables of accepted and refused strings: dotted IPv4 addresses,
 * interface names, IP addresses of both families, single lines and printable UTF-8. Each table row
 * goes through one validator under a trace that names the row, so a failure can be found without
 * counting. The validators are called independently of each other, and each test also passes null,
 * which has to be refused. Empty text is where they differ: the address and interface checks
 * refuse it, the other two take it.
 */
#include <gtest/gtest.h>

#include <string>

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

TEST(Validate, InterfaceName) {
    // Fifteen characters pass and sixteen fail, because a Linux interface name has 16 bytes
    // including its NUL. A dash is refused only in front, where a command would read an option.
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

TEST(Validate, ResolverAddress) {
    // Leading zeros are refused here just as in the dotted-quad check. A zone suffix or a prefix
    // length is not part of an address, and a line end would let one value add a second nameserver
    // line.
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

TEST(Validate, SingleLine) {
    EXPECT_TRUE(is_single_line("8.8.8.8"));
    // Empty text has no line break and passes, so a caller that needs a value must check for that
    // separately.
    EXPECT_TRUE(is_single_line(""));
    EXPECT_FALSE(is_single_line("8.8.8.8\nnameserver 6.6.6.6"));
    EXPECT_FALSE(is_single_line("a\rb"));
    EXPECT_FALSE(is_single_line(nullptr));
}

// Device names and the like: UTF-8 text is taken (a name the front end shows
// may well hold "Küche" or "カメラ"), anything a terminal or log viewer would
// act on is not.
TEST(Validate, PrintableText) {
    const std::string at49(49, 'n');
    struct Case {
        // Some literals are split, as in "\xBC" "che", because a hex escape would otherwise
        // swallow the c as another digit. The row on bytes has 49 characters but 50 bytes, since
        // the ü takes two, and so it fails. Overlong forms are refused because C0 9B would decode
        // to 1B, the escape character.
        const char *name;
        std::string text;
        size_t max;
        bool ok;
    } cases[] = {
        {"plain name", "BC_IPC", 49, true},
        {"spaces and punctuation", "cam 1 (hall) #2 \"x\" \\", 49, true},
        {"empty", "", 49, true},
        {"exactly at the bound", at49, 49, true},
        {"one past the bound", at49 + "n", 49, false},
        {"the record's whole field (50 bytes, no room for its NUL)", std::string(50, 'n'), 49, false},
        {"bound counts bytes, not characters", "K\xC3\xBC" "che" + std::string(44, 'n'), 49, false},
        {"UTF-8 two bytes", "K\xC3\xBC" "che", 49, true},
        {"UTF-8 three bytes", "\xE3\x82\xAB\xE3\x83\xA1\xE3\x83\xA9", 49, true},
        {"UTF-8 four bytes", "cam \xF0\x9F\x93\xB7", 49, true},
        {"ESC sequence", "\x1b[2J\x1b[1;31mowned", 49, false},
        {"BEL", "a\x07", 49, false},
        {"line end", "cam\nnetswitch fake line", 49, false},
        {"carriage return", "cam\rx", 49, false},
        {"tab", "a\tb", 49, false},
        {"DEL", "a\x7f", 49, false},
        {"raw C1 CSI byte", "a\x9b" "2J", 49, false},
        {"C1 CSI as UTF-8 (U+009B)", "a\xC2\x9B" "2J", 49, false},
        {"Latin-1 byte, not UTF-8", "K\xFC" "che", 49, false},
        {"stray continuation byte", "a\x80", 49, false},
        {"cut sequence at the end", "a\xE3\x82", 49, false},
        {"overlong ESC (C0 9B)", "a\xC0\x9B", 49, false},
        {"overlong slash", "a\xE0\x80\xAF", 49, false},
        {"surrogate", "a\xED\xA0\x80", 49, false},
        {"past U+10FFFF", "a\xF4\x90\x80\x80", 49, false},
        {"five-byte lead", "a\xF8\x88\x80\x80\x80", 49, false},
        {"line separator U+2028", "a\xE2\x80\xA8" "b", 49, false},
        {"right-to-left override U+202E", "a\xE2\x80\xAE" "gpj.exe", 49, false},
        {"first isolate U+2068", "a\xE2\x81\xA8", 49, false},
        {"no-break space U+00A0 is printable", "a\xC2\xA0" "b", 49, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.ok, is_printable_text(c.text.c_str(), c.max));
    }
    EXPECT_FALSE(is_printable_text(nullptr, 49));
    // A text without a NUL within the bound is read no further than one byte past it.
    char unterminated[4] = {'a', 'b', 'c', 'd'};
    // With a bound of 2 the NUL may come at index 2 at the latest. That byte is 'c', so the text
    // is too long and 'd' need not be read.
    EXPECT_FALSE(is_printable_text(unterminated, 2));
}

}  // namespace
