// The device-info record on the wire: 162 bytes, packed, little-endian (the
// device's own order, sent as is). Encoding and decoding are pure functions
// over bytes so the service logic never casts a packed struct.
//
//   off  size  field
//     0     4  type (44 DEVICE_QRY, 45 DEVICE_SET)
//     4    16  header rest, echoed in a query reply
//    20    50  DEV_NAME            "DevName"
//    70    16  dns                 "pri_dns" / "wire_pri_dns"
//    86    16  WAN_STATIC_NETMASK  "wan_static_netmask"
//   102    16  WAN_STATIC_GW       "wan_static_gw"
//   118     4  HTTP_PORT           "http_port" (unaligned)
//   122    40  mac                 "wired_mac"
#pragma once

#include <stddef.h>
#include <stdint.h>

enum { DEVICE_QRY = 44, DEVICE_SET = 45 };

constexpr size_t kDevInfoMsgSize = 162;
constexpr size_t kDevInfoSetReplySize = 12;

enum DevInfoField {
    kFieldDevName,
    kFieldDns,
    kFieldNetmask,
    kFieldGateway,
    kFieldMac,
};

// Offset and width of a text field in the record.
struct DevInfoFieldPos {
    size_t offset;
    size_t width;
};
DevInfoFieldPos devinfo_msg_field(DevInfoField f);

constexpr size_t kDevInfoTypeOffset = 0;
constexpr size_t kDevInfoPortOffset = 118;

// A decoded record. Each text holds at most its field's width of bytes (a
// field without a NUL inside its width is taken whole) and is NUL-terminated.
struct DevInfoMsg {
    int32_t type;
    char DEV_NAME[50 + 1];
    char dns[16 + 1];
    char WAN_STATIC_NETMASK[16 + 1];
    char WAN_STATIC_GW[16 + 1];
    int32_t HTTP_PORT;
    char mac[40 + 1];
};

// Decodes the first len bytes of a datagram; bytes past len (up to the
// record's size) count as zero, bytes past the record are ignored.
void devinfo_msg_decode(const uint8_t *buf, size_t len, DevInfoMsg *ret);

// Type word of a record (the first four bytes, little-endian).
int32_t devinfo_msg_type(const uint8_t rec[kDevInfoMsgSize]);

// Stores text NUL-terminated at the start of its field; a text longer than
// the field leaves room for the terminator and is cut. Bytes after the
// terminator keep what they held.
void devinfo_msg_put_text(uint8_t rec[kDevInfoMsgSize], DevInfoField f, const char *text);
void devinfo_msg_put_port(uint8_t rec[kDevInfoMsgSize], int32_t port);

// Second word of the set reply: done, or refused (nothing written).
enum { kDevInfoSetDone = 0, kDevInfoSetRefused = 1 };
// The set reply: three int32 values 45, status, 0.
void devinfo_msg_set_reply(uint8_t out[kDevInfoSetReplySize], int32_t status = kDevInfoSetDone);
