/*
 * Runs tables of raw request bytes through request_parse and of strings through relay_log_quote,
 * comparing results with exact expected values. Each request row goes in as pointer and length,
 * and the kind is checked both as returned and as stored in the Request, along with the fault and
 * the text. The tests share no state, so rows can be added or reordered freely.
 */
#include "request_parse.h"

#include <string.h>

#include <string>

#include <gtest/gtest.h>

#include "relay_log.h"

namespace {

struct Case {
    const char *name;
    // A std::string rather than a C string, so a row can carry a NUL and still give its full size
    // to the parser.
    std::string bytes;
    RequestKind kind;
    RequestFault fault;
    const char *text;  // REQUEST_COMMAND only
};

std::string repeat(char c, size_t n) { return std::string(n, c); }

// The length rows pin the limit from both sides. 125 characters plus CR LF make 127 bytes and
// pass, while 126 plus CR LF are refused. Without CR LF, 126 bytes are still incomplete, and a
// 127th byte makes the request too long even if it is a CR.
TEST(RequestParse, Table) {
    const Case cases[] = {
        {"command", "route del default\r\n", REQUEST_COMMAND, REQUEST_OK, "route del default"},
        {"query", "GET_WIFI_STAT\r\n", REQUEST_WIFI_STAT, REQUEST_OK, ""},
        {"query is exact", "GET_WIFI_STAT \r\n", REQUEST_COMMAND, REQUEST_OK, "GET_WIFI_STAT "},
        {"query case", "get_wifi_stat\r\n", REQUEST_COMMAND, REQUEST_OK, "get_wifi_stat"},
        {"query prefix", "GET_WIFI_STA\r\n", REQUEST_COMMAND, REQUEST_OK, "GET_WIFI_STA"},
        {"nothing yet", "", REQUEST_INCOMPLETE, REQUEST_OK, ""},
        {"partial", "route del", REQUEST_INCOMPLETE, REQUEST_OK, ""},
        {"CR only so far", "true\r", REQUEST_INCOMPLETE, REQUEST_OK, ""},
        {"LF alone ends nothing", "true\n", REQUEST_INCOMPLETE, REQUEST_OK, ""},
        {"LF CR is not CR LF", "true\n\r", REQUEST_INCOMPLETE, REQUEST_OK, ""},
        {"first line only", "true\r\nrm -rf /x\r\n", REQUEST_COMMAND, REQUEST_OK, "true"},
        {"bare LF inside is shell text", "a\nb\r\n", REQUEST_COMMAND, REQUEST_OK, "a\nb"},
        {"empty", "\r\n", REQUEST_MALFORMED, REQUEST_EMPTY, ""},
        {"NUL would cut the command", std::string("true\0; x\r\n", 10), REQUEST_MALFORMED,
         REQUEST_NUL, ""},
        {"125 characters fit", repeat('a', 125) + "\r\n", REQUEST_COMMAND, REQUEST_OK, nullptr},
        {"126 characters do not", repeat('a', 126) + "\r\n", REQUEST_MALFORMED, REQUEST_TOO_LONG,
         ""},
        {"127 bytes without CR LF", repeat('a', 127), REQUEST_MALFORMED, REQUEST_TOO_LONG, ""},
        {"126 bytes may still end", repeat('a', 126), REQUEST_INCOMPLETE, REQUEST_OK, ""},
        {"client cut: 126 chars and CR", repeat('a', 126) + "\r", REQUEST_MALFORMED,
         REQUEST_TOO_LONG, ""},
        {"200 bytes", repeat('x', 200), REQUEST_MALFORMED, REQUEST_TOO_LONG, ""},
        {"CR LF past the limit", repeat('x', 130) + "\r\n", REQUEST_MALFORMED, REQUEST_TOO_LONG,
         ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Request req;
        // Filling with a nonzero pattern exposes any field the parser leaves unset, on the
        // incomplete and malformed paths too.
        memset(&req, 0x55, sizeof req);
        EXPECT_EQ(c.kind, request_parse(c.bytes.data(), c.bytes.size(), &req));
        EXPECT_EQ(c.kind, req.kind);
        EXPECT_EQ(c.fault, req.fault);
        if (c.kind == REQUEST_COMMAND) {
            // A null text stands for the 125-character row, whose expected string is built at run
            // time and could not be kept in a const char pointer.
            std::string want = c.text ? c.text : repeat('a', 125);
            EXPECT_EQ(want, req.text);
        } else {
            EXPECT_STREQ("", req.text);
        }
    }
}

// The size counts the terminator: 4 leaves room for "abc". In "a\nb" the escape needs four
// characters after the "a", so output stops there and the "b" is dropped too. Backslash is itself
// escaped, which keeps a literal \x0a in the input distinct from an escaped line feed.
TEST(RelayLogQuote, ControlBytesCannotSplitLines) {
    struct {
        const char *in;
        size_t size;
        const char *out;
    } cases[] = {
        {"route del default", 64, "route del default"},
        {"a\nb\r", 64, "a\\x0ab\\x0d"},
        {"back\\slash", 64, "back\\x5cslash"},
        {"\xff", 64, "\\xff"},
        {"abcdef", 4, "abc"},
        {"a\nb", 4, "a"},  // an escape is never cut in half
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.in);
        // No size in the table may exceed this buffer's 64 bytes.
        char out[64];
        relay_log_quote(c.in, out, c.size);
        EXPECT_STREQ(c.out, out);
    }
}

}  // namespace
