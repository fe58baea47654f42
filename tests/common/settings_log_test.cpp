/*
 * Checks how stored settings turn into numbers and how the print_log_en setting gates messages.
 * The fake supplies the store and records the output in order.
 */
#include <gtest/gtest.h>

#include "log.h"
#include "os_fake.h"
#include "settings.h"

namespace {

TEST(Settings, IntegersReadLikeAtoi) {
    OsFake fake;
    const struct {
        const char *value;
        int number;
    } cases[] = {{"12", 12}, {"12abc", 12}, {"abc", 0}, {"", 0}, {" 5", 5}, {"-1", -1}, {"+3", 3}, {"0x10", 0}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.value);
        fake.settings["k"] = c.value;
        // The default "7" counts only when the key is absent: an empty or non-numeric value is
        // present and gives 0.
        EXPECT_EQ(c.number, settings_int("k", "7"));
    }
    fake.settings.erase("k");
    EXPECT_EQ(7, settings_int("k", "7"));
    EXPECT_STREQ("dflt", settings_get_default("k", "dflt"));
    EXPECT_EQ(nullptr, settings_get("k"));
}

TEST(Log, GateIsReadAnewForEveryMessage) {
    OsFake fake;
    log_gated("one %d\n", 1);
    fake.settings["print_log_en"] = "1";
    log_gated("two %d\n", 2);
    print_gated("three");
    fake.settings["print_log_en"] = "0";
    log_gated("four\n");
    print_gated("five");
    log_always("six\n");
    // "one" came before the setting existed, so an absent setting keeps the gate shut.
    EXPECT_EQ((std::vector<std::string>{"syslog: two 2\n", "out: three", "syslog: six\n"}), fake.take());
}

}  // namespace
