// Names of the uplink codes, as logs and views show them.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "uplink_code.h"

namespace {

TEST(UplinkCode, EveryCodeHasItsOwnName) {
    const struct {
        int code;
        const char *name;
    } cases[] = {
        {kUplinkNone, "none"},
        {kUplinkWired, "wired"},
        {kUplinkWifi, "wifi"},
        {kUplinkCellular, "cellular"},
    };
    std::set<std::string> seen;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_STREQ(c.name, uplink_code_to_string(c.code));
        EXPECT_TRUE(seen.insert(uplink_code_to_string(c.code)).second);
    }
    // The codes are the settings' numbers: "net_priority1".."3" and "cur_net_policy".
    EXPECT_EQ(-1, kUplinkNone);
    EXPECT_EQ(0, kUplinkWired);
    EXPECT_EQ(1, kUplinkWifi);
    EXPECT_EQ(2, kUplinkCellular);
}

TEST(UplinkCode, ValuesASettingMayHoldOutsideTheCodes) {
    for (int code : {-2, 3, 9, 1 << 20}) {
        SCOPED_TRACE(code);
        EXPECT_STREQ("unknown", uplink_code_to_string(code));
    }
}

}  // namespace
