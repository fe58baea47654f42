/*
 * Splits text with repeated next_line calls, which move a shared position forward, and compares
 * the pieces with what fgets would return.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lines.h"

namespace {

std::vector<std::string> pieces(const std::string &text, size_t size) {
    std::vector<std::string> v;
    size_t pos = 0;
    // Limits the size a test may pass to 64.
    char buf[64];
    while (next_line(text, &pos, buf, size)) v.emplace_back(buf);
    return v;
}

TEST(Lines, BehavesLikeFgets) {
    EXPECT_EQ((std::vector<std::string>{"a\n", "bc\n", "d"}), pieces("a\nbc\nd", 64));
    // A size of 4 leaves 3 characters beside the NUL, so "abcde\n" comes as "abc" and "de\n".
    EXPECT_EQ((std::vector<std::string>{"abc", "de\n", "\n"}), pieces("abcde\n\n", 4));
    EXPECT_TRUE(pieces("", 64).empty());
    EXPECT_EQ((std::vector<std::string>{"x\n"}), pieces("x\n", 3));
}

}  // namespace
