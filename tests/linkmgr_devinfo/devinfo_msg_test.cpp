// The 162-byte device-info record: layout, byte order, padding and cutting.
#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

#include "devinfo_msg.h"

namespace {

// Test-side writer with the offsets spelled out, independent of the code.
void put(std::vector<uint8_t> &rec, size_t off, const std::string &text) {
    // No NUL is copied, so the bytes already in rec decide where the text ends. The caller keeps
    // off plus the length inside rec.
    memcpy(rec.data() + off, text.data(), text.size());
}

// Takes exactly n bytes, NULs included, so a comparison also sees the terminator and what lies
// after it.
std::string at(const uint8_t *rec, size_t off, size_t n) {
    return std::string(reinterpret_cast<const char *>(rec + off), n);
}

}  // namespace

TEST(DevInfoMsg, DecodesEveryFieldAtItsOffset) {
    std::vector<uint8_t> rec(kDevInfoMsgSize, 0);
    rec[0] = 45;
    put(rec, 20, "cam-7");
    put(rec, 70, "1.1.1.1");
    put(rec, 86, "255.255.0.0");
    put(rec, 102, "10.0.0.1");
    rec[118] = 0x90;  // 8080 little-endian at the unaligned offset
    rec[119] = 0x1f;
    put(rec, 122, "02:00:00:00:00:01");
    DevInfoMsg m;
    devinfo_msg_decode(rec.data(), rec.size(), &m);
    EXPECT_EQ(DEVICE_SET, m.type);
    EXPECT_STREQ("cam-7", m.DEV_NAME);
    EXPECT_STREQ("1.1.1.1", m.dns);
    EXPECT_STREQ("255.255.0.0", m.WAN_STATIC_NETMASK);
    EXPECT_STREQ("10.0.0.1", m.WAN_STATIC_GW);
    EXPECT_EQ(8080, m.HTTP_PORT);
    EXPECT_STREQ("02:00:00:00:00:01", m.mac);
}

TEST(DevInfoMsg, DecodeEdgeCases) {
    struct Case {
        const char *name;
        std::vector<uint8_t> bytes;
        int32_t type;
        std::string dev_name, dns, mac;
        int32_t port;
    };
    std::vector<uint8_t> full_name(kDevInfoMsgSize, 0);
    memset(full_name.data() + 20, 'N', 50);  // no NUL inside the field
    put(full_name, 70, "8.8.4.4");
    // The mac field starts at 122 and is 40 wide, so it ends with the record at 162. Clearing the
    // first 20 bytes makes the type 0.
    std::vector<uint8_t> full_mac(kDevInfoMsgSize, 'M');  // no NUL anywhere
    memset(full_mac.data(), 0, 20);
    std::vector<uint8_t> long_dgram(1024, 0);
    long_dgram[0] = 44;
    memset(long_dgram.data() + 162, 'x', 1024 - 162);
    std::vector<uint8_t> neg_port(kDevInfoMsgSize, 0);
    // Four 0xff bytes are -1 as a signed 32-bit number, so the port must keep its sign.
    memset(neg_port.data() + 118, 0xff, 4);

    // Short inputs must decode as if padded with zeros. In the 300 case the bytes 0x2c, 0x01 read
    // as 0x012c, which a reader of the first byte alone would take for 44.
    const Case cases[] = {
        {"type word only: the rest reads as zeros", {44}, DEVICE_QRY, "", "", "", 0},
        {"four bytes", {45, 0, 0, 0}, DEVICE_SET, "", "", "", 0},
        {"type is a 32-bit little-endian word", {0x2c, 0x01, 0, 0}, 300, "", "", "", 0},
        {"empty datagram", {}, 0, "", "", "", 0},
        {"name without NUL is read to its width only", full_name, 0, std::string(50, 'N'),
         "8.8.4.4", "", 0},
        {"mac without NUL ends at the record's end", full_mac, 0, std::string(50, 'M'),
         std::string(16, 'M'), std::string(40, 'M'), 0x4d4d4d4d},
        {"bytes past the record are ignored", long_dgram, DEVICE_QRY, "", "", "", 0},
        {"port -1", neg_port, 0, "", "", "", -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        DevInfoMsg m;
        // The 0x55 fill exposes a field that decoding leaves unset: even the empty datagram must
        // give zeros and empty texts.
        memset(&m, 0x55, sizeof m);
        devinfo_msg_decode(c.bytes.data(), c.bytes.size(), &m);
        EXPECT_EQ(c.type, m.type);
        EXPECT_EQ(c.dev_name, m.DEV_NAME);
        EXPECT_EQ(c.dns, m.dns);
        EXPECT_EQ(c.mac, m.mac);
        EXPECT_EQ(c.port, m.HTTP_PORT);
    }
}

TEST(DevInfoMsg, PutTextCutsToTheFieldAndKeepsTheBytesAfterTheTerminator) {
    uint8_t rec[kDevInfoMsgSize];
    // A filler other than zero shows which bytes each put writes.
    memset(rec, '#', sizeof rec);
    devinfo_msg_put_text(rec, kFieldDevName, std::string(60, 'a').c_str());
    // Of 60 letters 49 fit, and the NUL takes the last of the 50 bytes, at offset 69.
    EXPECT_EQ(std::string(49, 'a') + '\0', at(rec, 20, 50));
    EXPECT_EQ('#', rec[19]);
    EXPECT_EQ('#', rec[70]);  // the next field is untouched

    devinfo_msg_put_text(rec, kFieldDns, "9.9.9.9");
    // Seven characters and the NUL use 8 of the 16 bytes, and the other 8 keep their filler. The
    // length is passed because the literal has a NUL inside.
    EXPECT_EQ(std::string("9.9.9.9\0########", 16), at(rec, 70, 16));
    devinfo_msg_put_text(rec, kFieldNetmask, "255.255.255.255");  // 15: fits exactly
    EXPECT_EQ(std::string("255.255.255.255\0", 16), at(rec, 86, 16));
    devinfo_msg_put_text(rec, kFieldGateway, "192.168.100.1000");  // 16: cut
    EXPECT_EQ(std::string("192.168.100.100\0", 16), at(rec, 102, 16));
    devinfo_msg_put_text(rec, kFieldMac, std::string(45, 'm').c_str());
    EXPECT_EQ(std::string(39, 'm') + '\0', at(rec, 122, 40));
    // An empty text writes just the NUL, so the second 'm' of the previous put is still there.
    devinfo_msg_put_text(rec, kFieldMac, "");
    EXPECT_EQ('\0', rec[122]);
    EXPECT_EQ('m', rec[123]);
}

TEST(DevInfoMsg, PortIsLittleEndianAtOffset118) {
    uint8_t rec[kDevInfoMsgSize] = {};
    // Four different bytes, so a swapped order cannot pass.
    devinfo_msg_put_port(rec, 0x01020304);
    EXPECT_EQ(0x04, rec[118]);
    EXPECT_EQ(0x03, rec[119]);
    EXPECT_EQ(0x02, rec[120]);
    EXPECT_EQ(0x01, rec[121]);
    // Bytes 117 and 122 are the last of the gateway field and the first of the mac; a port write
    // must leave both alone.
    EXPECT_EQ(0, rec[117]);
    EXPECT_EQ(0, rec[122]);
    DevInfoMsg m;
    devinfo_msg_decode(rec, sizeof rec, &m);
    EXPECT_EQ(0x01020304, m.HTTP_PORT);
}

TEST(DevInfoMsg, SetReplyIs45ThenTwoZeros) {
    uint8_t out[kDevInfoSetReplySize];
    // Filled with 0xee so that the zeros expected below must come from the call itself.
    memset(out, 0xee, sizeof out);
    devinfo_msg_set_reply(out);
    const uint8_t want[12] = {45, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(0, memcmp(want, out, sizeof want));
}
