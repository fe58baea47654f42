/*
 * Converts between the packed wire record and DevInfoMsg without casting: numbers are put together
 * byte by byte, and texts are found through one table of offsets and widths, devinfo_msg_field.
 * Decoding first copies the datagram into a zeroed record and reads only from that; the put
 * functions write straight into the caller's record.
 */
#include "devinfo_msg.h"

#include <string.h>

namespace {

uint32_t get_le32(const uint8_t *p) {
    // Each byte is widened before its shift, so the top byte cannot overflow a signed int. Bytes
    // 2D 00 00 00 give 45.
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

void put_le32(uint8_t *p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v >> 16);
    p[3] = static_cast<uint8_t>(v >> 24);
}

// Reads a field at most to its width; dst has width + 1 bytes.
void get_text(const uint8_t *rec, DevInfoField f, char *dst) {
    DevInfoFieldPos pos = devinfo_msg_field(f);
    const char *src = reinterpret_cast<const char *>(rec + pos.offset);
    size_t n = strnlen(src, pos.width);
    memcpy(dst, src, n);
    dst[n] = '\0';
}

}  // namespace

DevInfoFieldPos devinfo_msg_field(DevInfoField f) {
    switch (f) {
    case kFieldDevName: return {20, 50};
    case kFieldDns: return {70, 16};
    case kFieldNetmask: return {86, 16};
    case kFieldGateway: return {102, 16};
    case kFieldMac: return {122, 40};
    }
    return {0, 0};
}

int32_t devinfo_msg_type(const uint8_t rec[kDevInfoMsgSize]) {
    return static_cast<int32_t>(get_le32(rec + kDevInfoTypeOffset));
}

void devinfo_msg_decode(const uint8_t *buf, size_t len, DevInfoMsg *ret) {
    uint8_t rec[kDevInfoMsgSize] = {};
    // A short datagram leaves the tail zero: with 20 bytes the type is read, each text comes out
    // empty and the port is 0.
    if (len > 0) memcpy(rec, buf, len < sizeof rec ? len : sizeof rec);
    ret->type = devinfo_msg_type(rec);
    get_text(rec, kFieldDevName, ret->DEV_NAME);
    get_text(rec, kFieldDns, ret->dns);
    get_text(rec, kFieldNetmask, ret->WAN_STATIC_NETMASK);
    get_text(rec, kFieldGateway, ret->WAN_STATIC_GW);
    ret->HTTP_PORT = static_cast<int32_t>(get_le32(rec + kDevInfoPortOffset));
    get_text(rec, kFieldMac, ret->mac);
}

void devinfo_msg_put_text(uint8_t rec[kDevInfoMsgSize], DevInfoField f, const char *text) {
    DevInfoFieldPos pos = devinfo_msg_field(f);
    // One byte is kept for the terminator: a field 16 wide takes at most 15 characters, just
    // enough for 255.255.255.255.
    size_t n = strnlen(text, pos.width - 1);
    memcpy(rec + pos.offset, text, n);
    rec[pos.offset + n] = '\0';
}

void devinfo_msg_put_port(uint8_t rec[kDevInfoMsgSize], int32_t port) {
    put_le32(rec + kDevInfoPortOffset, static_cast<uint32_t>(port));
}

void devinfo_msg_set_reply(uint8_t out[kDevInfoSetReplySize], int32_t status) {
    put_le32(out, DEVICE_SET);
    put_le32(out + 4, status);
    put_le32(out + 8, 0);
}
